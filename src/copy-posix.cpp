// The copy on POSIX hosts: through a pipe with splice() where the system has
// it (the data never enters this process), else read() and write().
//
// Whatever refuses the in-kernel path (a file system without splice, a
// sandbox that forbids the call, an old kernel) refuses it before the first
// byte has moved, so any error there falls back to read() and write(), which
// then meet a real read or write error for what it is. Once bytes have moved
// that way, an error is a real one.
#include "copy.h"

#include "file_ops.h"
#include "input_file.h"
#include "output_file.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <span>

namespace {

void close_pipe(CopyPipe& pipe)
{
    for (int& fd : pipe.fds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

}  // namespace

CopyPipe::~CopyPipe()
{
    close_pipe(*this);
}

Copy::~Copy()
{
    // Data left in the pipe by a failed copy would go into the next output.
    if (pipe != nullptr && in_pipe != 0)
        close_pipe(*pipe);
}

int copy_open(Copy& copy, InputFile& input, CopyPipe& pipe, std::int64_t chunk_size)
{
    // Not zero-filled: every byte is written by a read before it is used.
    copy.buffer.reset(new (std::nothrow) std::byte[static_cast<std::size_t>(chunk_size)]);
    if (!copy.buffer)
        return -1;
    copy.capacity = chunk_size;
    copy.moved = 0;
    copy.pipe = &pipe;
    copy.in_pipe = 0;
    advise_sequential(input.fd);
    copy.splice_in = pipe.fds[0] >= 0 || open_pipe(pipe.fds, chunk_size) == 0;
    copy.splice_out = copy.splice_in;
    return 0;
}

namespace {

std::span<std::byte> work_buffer(const Copy& copy, std::int64_t size)
{
    return {copy.buffer.get(), static_cast<std::size_t>(size < copy.capacity ? size : copy.capacity)};
}

// Moves exactly `size` bytes, which are waiting in the pipe, into the output:
// inside the kernel while that works, else through the work buffer. Returns
// whether all of them got there.
bool write_from_pipe(Copy& copy, OutputFile& output, std::int64_t size)
{
    while (size > 0 && copy.splice_out) {
        const std::int64_t n = splice_move(copy.pipe->fds[0], output.fd, size);
        if (n > 0) {
            size -= n;
            copy.in_pipe -= n;
            copy.moved += n;
            continue;
        }
        if (n == 0 || copy.moved > 0)
            return false;
        copy.splice_out = false;  // nothing has reached the output: go on with write()
    }
    while (size > 0) {
        const std::span<std::byte> buffer = work_buffer(copy, size);
        const ssize_t n = retry_on_eintr(
            [&] { return read(copy.pipe->fds[0], buffer.data(), buffer.size()); });
        if (n <= 0)
            return false;
        copy.in_pipe -= n;
        if (output_write(output, buffer.first(static_cast<std::size_t>(n))) != OUTPUT_OK)
            return false;
        size -= n;
        copy.moved += n;
    }
    return true;
}

std::int64_t copy_through_buffer(Copy& copy, InputFile& input, OutputFile& output, std::int64_t size)
{
    const std::span<std::byte> buffer = work_buffer(copy, size);
    const ssize_t n = retry_on_eintr([&] { return read(input.fd, buffer.data(), buffer.size()); });
    if (n < 0)
        return COPY_READ_FAILED;
    if (output_write(output, buffer.first(static_cast<std::size_t>(n))) != OUTPUT_OK)
        return COPY_WRITE_FAILED;
    copy.moved += n;
    return n;
}

}  // namespace

std::int64_t copy_chunk(Copy& copy, InputFile& input, OutputFile& output, std::int64_t size)
{
    if (copy.splice_in) {
        const std::int64_t n = splice_move(input.fd, copy.pipe->fds[1], size);
        if (n >= 0) {
            copy.in_pipe = n;
            if (!write_from_pipe(copy, output, n))
                return COPY_WRITE_FAILED;
            return n;
        }
        if (copy.moved > 0)
            return COPY_READ_FAILED;
        copy.splice_in = false;  // nothing has moved: carry on with read()
    }
    return copy_through_buffer(copy, input, output, size);
}
