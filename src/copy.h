// Moving the image from the input to the output, a chunk at a time.
#ifndef UNFCD_COPY_H_
#define UNFCD_COPY_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "unfcd.h"

struct InputFile;
struct OutputFile;

// How much one call moves at most: many units of progress at once, so the
// copy runs at the speed of the disk, yet few enough that the dots on a slow
// disk still come several times a second. A multiple of the page size, and
// small enough for a pipe of 1 MiB.
inline constexpr std::int64_t COPY_CHUNK_SIZE = 51 * COPY_BUFFER_SIZE;

inline constexpr std::int64_t COPY_READ_FAILED = -1;
inline constexpr std::int64_t COPY_WRITE_FAILED = -2;

struct Copy {
    std::unique_ptr<std::byte[]> buffer;  // the one work buffer
    int pipe_fds[2] = {-1, -1};           // for copies inside the kernel
    bool zero_copy = true;                // still worth trying

    Copy() = default;
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    ~Copy();
};

// Readies a copy from `input`, whose next bytes are the image. Returns 0, or
// -1 when there is no memory for the work buffer.
int copy_open(Copy& copy, InputFile& input);

// Moves the next chunk from `input` to the end of `output`. Returns the
// number of bytes moved, 0 at the end of the input, or COPY_READ_FAILED /
// COPY_WRITE_FAILED.
std::int64_t copy_chunk(Copy& copy, InputFile& input, OutputFile& output);

#endif  // UNFCD_COPY_H_
