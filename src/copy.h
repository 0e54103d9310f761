// Moving the image from the input to the output, a chunk at a time: the work
// buffer, and on hosts that have it the in-kernel path with its fallbacks.
#ifndef UNFCD_COPY_H_
#define UNFCD_COPY_H_

#include <cstddef>
#include <cstdint>
#include <memory>

struct InputFile;
struct OutputFile;

inline constexpr std::int64_t COPY_READ_FAILED = -1;
inline constexpr std::int64_t COPY_WRITE_FAILED = -2;

// The pipe that copies inside the kernel go through, one for the whole run:
// made by the first copy that needs it, and empty between copies (a copy
// that fails with data in it closes it, and the next one makes a new one).
struct CopyPipe {
    int fds[2] = {-1, -1};

    CopyPipe() = default;
    CopyPipe(const CopyPipe&) = delete;
    CopyPipe& operator=(const CopyPipe&) = delete;
    ~CopyPipe();
};

struct Copy {
    std::unique_ptr<std::byte[]> buffer;  // the one work buffer
    std::int64_t capacity = 0;            // its size: the most one chunk may hold
    std::int64_t moved = 0;               // bytes that have reached the output
    CopyPipe* pipe = nullptr;             // for copies inside the kernel
    std::int64_t in_pipe = 0;             // bytes that are in the pipe now
    bool splice_in = true;                // input to pipe inside the kernel: still worth trying
    bool splice_out = true;               // pipe to output inside the kernel: still worth trying

    Copy() = default;
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    ~Copy();
};

// Readies a copy from `input`, whose next bytes are the image, in chunks of
// up to `chunk_size` bytes, through `pipe` where the host copies inside the
// kernel. Returns 0, or -1 when there is no memory for the work buffer.
int copy_open(Copy& copy, InputFile& input, CopyPipe& pipe, std::int64_t chunk_size);

// Moves the next chunk of at most `size` bytes (1 to the chunk size) from
// `input` to the end of `output`. Returns the number of bytes moved, 0 at the
// end of the input, or COPY_READ_FAILED / COPY_WRITE_FAILED.
std::int64_t copy_chunk(Copy& copy, InputFile& input, OutputFile& output, std::int64_t size);

#endif  // UNFCD_COPY_H_
