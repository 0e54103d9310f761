/*
 * Opens regular files read-only on POSIX and positions reads in them. The descriptor passes from
 * the open helper to an InputFile, whose destructor closes it, so input_seek() needs a successful
 * input_open() first.
 */
#include "input_file.h"

#include "eintr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::intptr_t open_regular_file(const char* path, FileIdentity& id, std::int64_t& size)
{
    // Non-blocking, so that a FIFO or a device cannot stall the open; it is
    // refused right after, and a regular file reads as it would otherwise.
    const int fd = retry_on_eintr([&] { return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0)
        return -1;
    struct stat st {};
    int flags = -1;
    // The type is checked on the open descriptor, not the path, so the file examined is the one
    // later read.
    if (retry_on_eintr([&] { return fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode)
        || (flags = retry_on_eintr([&] { return fcntl(fd, F_GETFL); })) < 0
        || retry_on_eintr([&] { return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); }) != 0) {
        close(fd);
        return -1;
    }
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    size = st.st_size;
    return fd;
}

InputFile::~InputFile()
{
    if (fd >= 0)
        close(fd);
}

int input_open(InputFile& input, const char* path)
{
    // `input` must not hold a descriptor yet: the old one would be overwritten unclosed.
    FileIdentity id;
    const std::intptr_t fd = open_regular_file(path, id, input.size);
    if (fd < 0)
        return -1;
    input.fd = static_cast<int>(fd);
    return 0;
}

int input_seek(InputFile& input, std::int64_t offset)
{
    const off_t position = retry_on_eintr(
        [&] { return lseek(input.fd, static_cast<off_t>(offset), SEEK_SET); });
    // Where off_t has 32 bits, offset 4294967301 is cast to 5; the comparison turns that into -1.
    return position == offset ? 0 : -1;
}
