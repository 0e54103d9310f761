// The copy on POSIX hosts: inside the kernel with copy_file_range() where the
// system has it (the data never enters this process, and a network file
// system may copy on the server), else read() and write().
//
// Whatever refuses the in-kernel path (a file system without the call, two
// file systems that it cannot copy between, a sandbox that forbids the call,
// an old kernel) refuses it before the first byte has moved, so any error
// there falls back to read() and write(), which then meet a real read or
// write error for what it is; so does an end of the input on the first call,
// which some file systems report for data they cannot copy that way. Once
// bytes have moved inside the kernel, an error is a real one.
#include "copy.h"

#include "file_ops.h"
#include "input_file.h"
#include "output_file.h"

#include <unistd.h>

#include <new>
#include <span>

int copy_open(Copy& copy, InputFile& input, std::int64_t chunk_size)
{
    // Not zero-filled: every byte is written by a read before it is used.
    copy.buffer.reset(new (std::nothrow) std::byte[static_cast<std::size_t>(chunk_size)]);
    if (!copy.buffer)
        return -1;
    copy.capacity = chunk_size;
    copy.moved = 0;
    copy.in_kernel = true;
    advise_sequential(input.fd);
    return 0;
}

namespace {

std::int64_t copy_through_buffer(Copy& copy, InputFile& input, OutputFile& output, std::int64_t size)
{
    const std::span<std::byte> buffer(copy.buffer.get(),
                                      static_cast<std::size_t>(size < copy.capacity ? size : copy.capacity));
    const ssize_t n = retry_on_eintr([&] { return read(input.fd, buffer.data(), buffer.size()); });
    if (n < 0)
        return COPY_READ_FAILED;
    if (output_write(output, buffer.first(static_cast<std::size_t>(n))) != OUTPUT_OK)
        return COPY_WRITE_FAILED;
    copy.moved += n;
    return n;
}

// After the in-kernel copy failed for real, which of the two files it was:
// the call does not say, so the input is read where the copy stopped. An
// input that reads is not the one at fault.
std::int64_t failed_side(Copy& copy, InputFile& input, std::int64_t size)
{
    const std::span<std::byte> buffer(copy.buffer.get(),
                                      static_cast<std::size_t>(size < copy.capacity ? size : copy.capacity));
    const ssize_t n = retry_on_eintr([&] { return read(input.fd, buffer.data(), buffer.size()); });
    return n < 0 ? COPY_READ_FAILED : COPY_WRITE_FAILED;
}

}  // namespace

std::int64_t copy_chunk(Copy& copy, InputFile& input, OutputFile& output, std::int64_t size)
{
    if (copy.in_kernel) {
        const std::int64_t n = copy_range(input.fd, output.fd, size);
        if (n > 0 || (n == 0 && copy.moved > 0)) {
            copy.moved += n;
            return n;
        }
        if (n < 0 && copy.moved > 0)
            return failed_side(copy, input, size);
        copy.in_kernel = false;  // nothing has moved: carry on with read()
    }
    return copy_through_buffer(copy, input, output, size);
}
