// The files the program reads: the FCD file being converted, and the
// argument files. Opened for reading only, never changed.
#ifndef UNFCD_INPUT_FILE_H_
#define UNFCD_INPUT_FILE_H_

#include <compare>
#include <cstdint>

// Tells two files apart (on POSIX: device and inode).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// Opens `path` for reading and accepts it only if it is a regular file (not
// a directory, FIFO, device or socket), without ever waiting for one of
// those to open. Sets `id`, and `size` to the length in bytes at the time of
// opening. Returns the host's handle of the open file (POSIX: a descriptor;
// Windows: a HANDLE), or -1 when it cannot be opened or is not a regular
// file. Implemented per host; the one way both kinds of file are opened.
std::intptr_t open_regular_file(const char* path, FileIdentity& id, std::int64_t& size);

struct InputFile {
    int fd = -1;
    std::int64_t size = 0;  // length in bytes, taken when it was opened

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
};

// Opens the FCD file `path` with open_regular_file(). Returns 0 or -1.
int input_open(InputFile& input, const char* path);

// Sets the read position to `offset` bytes from the start. Returns 0 or -1.
int input_seek(InputFile& input, std::int64_t offset);

#endif  // UNFCD_INPUT_FILE_H_
