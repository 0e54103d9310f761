// The yardstick of the benchmark: the conversion as it was first designed,
// on buffered C streams. It opens the input, measures it, probes for the
// output, creates it, seeks past the 10102-byte header and copies in
// 20480-byte reads and writes, with one dot on standard output per read,
// the last (empty) read included. Only the copy is of interest here, so it
// takes the output's name as its second argument instead of deriving it.
//
//   reference INPUT.FCD OUTPUT.ISO
#include <cstdio>

namespace {

constexpr long FCD_HEADER_SIZE = 10102;
constexpr std::size_t COPY_BUFFER_SIZE = 20480;
constexpr long ISO_SECTOR_SIZE = 2048;

long stream_length(std::FILE* f)
{
    const long here = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    const long length = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return length;
}

int convert(const char* input_name, const char* output_name)
{
    unsigned char buffer[COPY_BUFFER_SIZE];

    std::FILE* in = std::fopen(input_name, "rb");
    if (in == nullptr) {
        std::printf("\nCan't open file\n");
        return 1;
    }
    std::printf(".");
    if (stream_length(in) <= FCD_HEADER_SIZE) {
        std::printf("\nFile too short\n");
        std::fclose(in);
        return 1;
    }
    std::printf(".");
    std::printf(".");  // the output's name is given, so there is no name to check
    if (std::FILE* probe = std::fopen(output_name, "rb")) {
        std::printf("\nResulting file already exist, delete it if you want me to convert the file\n");
        std::fclose(probe);
        std::fclose(in);
        return 1;
    }
    std::printf(".");
    std::FILE* out = std::fopen(output_name, "wb");
    if (out == nullptr) {
        std::printf("\nCan't create %s\n", output_name);
        std::fclose(in);
        return 1;
    }
    std::printf(".");

    std::fseek(in, FCD_HEADER_SIZE, SEEK_SET);
    std::size_t n;
    do {
        n = std::fread(buffer, 1, sizeof buffer, in);
        std::fwrite(buffer, 1, n, out);
        std::printf(".");
    } while (n > 0);

    if ((stream_length(out) & (ISO_SECTOR_SIZE - 1)) != 0)
        std::printf("\nResulting ISO 'may' be corrupted\n");
    else
        std::printf(". ");
    std::fclose(in);
    std::fclose(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: reference INPUT.FCD OUTPUT.ISO\n");
        return 2;
    }
    const int result = convert(argv[1], argv[2]);
    std::fputs(result == 0 ? "success\n" : " ERROR, not converted\n", stdout);
    return result;
}
