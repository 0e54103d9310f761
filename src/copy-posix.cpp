// The copy on POSIX hosts: through a pipe with splice() where the system has
// it (the data never enters this process), else read() and write().
#include "copy.h"

#include "file_ops.h"
#include "input_file.h"
#include "output_file.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <span>

Copy::~Copy()
{
    for (int& fd : pipe_fds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

int copy_open(Copy& copy, InputFile& input)
{
    // Not zero-filled: every byte is written by a read before it is used.
    copy.buffer.reset(new (std::nothrow) std::byte[COPY_CHUNK_SIZE]);
    if (!copy.buffer)
        return -1;
    advise_sequential(input.fd);
    copy.zero_copy = open_pipe(copy.pipe_fds, COPY_CHUNK_SIZE) == 0;
    return 0;
}

namespace {

std::int64_t copy_through_buffer(Copy& copy, InputFile& input, OutputFile& output)
{
    const std::span<std::byte> buffer(copy.buffer.get(), COPY_CHUNK_SIZE);
    ssize_t n;
    do
        n = read(input.fd, buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return COPY_READ_FAILED;
    if (output_write(output, buffer.first(static_cast<std::size_t>(n))) != OUTPUT_OK)
        return COPY_WRITE_FAILED;
    return n;
}

}  // namespace

std::int64_t copy_chunk(Copy& copy, InputFile& input, OutputFile& output)
{
    if (copy.zero_copy) {
        const std::int64_t n = splice_move(input.fd, copy.pipe_fds[1], COPY_CHUNK_SIZE);
        if (n >= 0) {
            const std::span<std::byte> buffer(copy.buffer.get(), COPY_CHUNK_SIZE);
            if (output_write_from_pipe(output, copy.pipe_fds[0], n, buffer) != OUTPUT_OK)
                return COPY_WRITE_FAILED;
            return n;
        }
        if (errno != EOPNOTSUPP)
            return COPY_READ_FAILED;
        copy.zero_copy = false;  // nothing has moved: carry on with read()
    }
    return copy_through_buffer(copy, input, output);
}
