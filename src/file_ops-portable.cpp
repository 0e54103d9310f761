// Hosts with plain POSIX only (macOS, the BSDs, or a Linux build that is told
// to behave like them): every call here says that it is not offered.
#include "file_ops.h"

#include <cerrno>

int open_unnamed_file(const char*)
{
    errno = EOPNOTSUPP;
    return -1;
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

void reserve_space(int, std::int64_t) {}

void advise_sequential(int) {}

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
