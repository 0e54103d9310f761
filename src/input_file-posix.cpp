#include "input_file.h"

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
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    input.fd = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return -1;
    input.size = st.st_size;
    return 0;
}

int input_seek(InputFile& input, std::int64_t offset)
{
    return lseek(input.fd, static_cast<off_t>(offset), SEEK_SET) == offset ? 0 : -1;
}
