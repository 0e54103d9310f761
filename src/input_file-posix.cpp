#include "input_file.h"

#include "file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputFile::~InputFile()
{
    if (fd >= 0)
        close(fd);
}

int input_open(InputFile& input, const char* path)
{
    // Non-blocking, so that a FIFO or a device cannot stall the open; it is
    // refused right after.
    const int fd = retry_on_eintr([&] { return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0)
        return -1;
    input.fd = fd;
    struct stat st {};
    if (retry_on_eintr([&] { return fstat(fd, &st); }) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int flags = retry_on_eintr([&] { return fcntl(fd, F_GETFL); });
    if (flags < 0 || retry_on_eintr([&] { return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); }) != 0)
        return -1;
    input.size = st.st_size;
    return 0;
}

int input_seek(InputFile& input, std::int64_t offset)
{
    const off_t position = retry_on_eintr(
        [&] { return lseek(input.fd, static_cast<off_t>(offset), SEEK_SET); });
    return position == offset ? 0 : -1;
}
