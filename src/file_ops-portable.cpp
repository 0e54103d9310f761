// Hosts with plain POSIX only (macOS, the BSDs, or a Linux build that is told
// to behave like them): every call here but the flush says that it is not
// offered.
#include "file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int open_unnamed_file(const char*)
{
    errno = EOPNOTSUPP;
    return -1;
}

bool can_link_unnamed_file(int)
{
    return false;
}

int link_unnamed_file(int, const char*)
{
    errno = EOPNOTSUPP;
    return -1;
}

int rename_no_replace(const char*, const char*)
{
    errno = EOPNOTSUPP;
    return -1;
}

int create_empty_file(const char*)
{
    // POSIX leaves a regular file made by mknod to each system.
    errno = EOPNOTSUPP;
    return -1;
}

void reserve_space(int, std::int64_t) {}

void advise_sequential(int) {}

int write_back(int, std::int64_t, std::int64_t, bool)
{
    errno = EOPNOTSUPP;
    return -1;
}

std::int64_t dirty_limit()
{
    return -1;
}

bool can_flush_file_system(int)
{
    return false;
}

int flush_file_system(int)
{
    errno = EOPNOTSUPP;
    return -1;
}

int flush_data(int fd)
{
#ifdef F_FULLFSYNC
    // macOS: fsync() leaves the data in the drive's own cache; this does not.
    // File systems that cannot do it fall back to fsync().
    if (retry_on_eintr([&] { return fcntl(fd, F_FULLFSYNC); }) == 0)
        return 0;
#endif
    // fdatasync() is optional in POSIX and missing on some of these hosts;
    // fsync() flushes a little more, and is everywhere.
    return retry_on_eintr([&] { return fsync(fd); });
}

int open_pipe(int[2], std::int64_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

std::int64_t splice_move(int, int, std::int64_t)
{
    errno = EOPNOTSUPP;
    return -1;
}
