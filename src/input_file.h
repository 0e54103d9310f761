// The FCD file being converted: opened for reading only, never changed.
#ifndef UNFCD_INPUT_FILE_H_
#define UNFCD_INPUT_FILE_H_

#include <cstdint>

struct InputFile {
    int fd = -1;
    std::int64_t size = 0;  // length in bytes, taken when it was opened

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
};

// Opens `path` for reading, without blocking, and accepts it only if it is a
// regular file (not a directory, FIFO, device or socket). Returns 0 or -1.
int input_open(InputFile& input, const char* path);

// Sets the read position to `offset` bytes from the start. Returns 0 or -1.
int input_seek(InputFile& input, std::int64_t offset);

#endif  // UNFCD_INPUT_FILE_H_
