// The copy on Windows: read() and write() through the one work buffer.
#include "copy.h"

#include "input_file.h"
#include "output_file.h"

#include <io.h>

#include <new>
#include <span>

// No pipes here: the copy goes through the work buffer alone.
CopyPipe::~CopyPipe() = default;

Copy::~Copy() = default;

int copy_open(Copy& copy, InputFile&, CopyPipe&, std::int64_t chunk_size)
{
    // Not zero-filled: every byte is written by a read before it is used.
    copy.buffer.reset(new (std::nothrow) std::byte[static_cast<std::size_t>(chunk_size)]);
    if (!copy.buffer)
        return -1;
    copy.capacity = chunk_size;
    return 0;
}

std::int64_t copy_chunk(Copy& copy, InputFile& input, OutputFile& output, std::int64_t size)
{
    const std::span<std::byte> buffer(copy.buffer.get(),
                                      static_cast<std::size_t>(size < copy.capacity ? size : copy.capacity));
    const int n = _read(input.fd, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0)
        return COPY_READ_FAILED;
    if (output_write(output, buffer.first(static_cast<std::size_t>(n))) != OUTPUT_OK)
        return COPY_WRITE_FAILED;
    return n;
}
