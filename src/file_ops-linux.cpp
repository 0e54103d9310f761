// Linux: unnamed temporaries, no-replace renames, preallocation, splice and
// write-back of ranges.
#include "file_ops.h"

#include "kernel_version.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

int open_unnamed_file(const char* dir)
{
    const int fd = retry_on_eintr([&] { return open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
    if (fd < 0) {
        // Kernels or file systems without O_TMPFILE say so in several ways.
        if (errno == EISDIR || errno == EINVAL || errno == ENOTSUP)
            errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

namespace {

constexpr char PROC_FD[] = "/proc/self/fd/";

// Sets `path` to the name of the open file `fd` under /proc, through which
// an unnamed file is linked.
void proc_path_of(int fd, char (&path)[32])
{
    std::copy(PROC_FD, PROC_FD + sizeof PROC_FD - 1, path);
    *std::to_chars(path + sizeof PROC_FD - 1, path + sizeof path - 1, fd).ptr = '\0';
}

}  // namespace

bool can_link_unnamed_file(int fd)
{
    // Publishing goes through /proc; without it the file could never be named.
    char proc_path[32];
    proc_path_of(fd, proc_path);
    return retry_on_eintr([&] { return access(proc_path, F_OK); }) == 0;
}

int link_unnamed_file(int fd, const char* path)
{
    char proc_path[32];
    proc_path_of(fd, proc_path);
    return retry_on_eintr([&] { return linkat(AT_FDCWD, proc_path, AT_FDCWD, path, AT_SYMLINK_FOLLOW); });
}

int rename_no_replace(const char* from, const char* to)
{
    if (retry_on_eintr([&] { return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); }) == 0)
        return 0;
    if (errno == EINVAL || errno == ENOSYS)
        errno = EOPNOTSUPP;
    return -1;
}

int create_empty_file(const char* path)
{
    // A regular file by mknod is the same creation as an exclusive open,
    // without a descriptor.
    if (retry_on_eintr([&] { return mknod(path, S_IFREG | 0666, 0); }) == 0)
        return 0;
    if (errno == EPERM || errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
        errno = EOPNOTSUPP;
    return -1;
}

void reserve_space(int fd, std::int64_t size)
{
    if (size > 0)
        retry_on_eintr([&] { return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); });
}

void advise_sequential(int fd)
{
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int write_back(int fd, std::int64_t offset, std::int64_t size, bool wait)
{
    const unsigned flags = wait
        ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
        : SYNC_FILE_RANGE_WRITE;
    if (retry_on_eintr([&] { return sync_file_range(fd, offset, size, flags); }) == 0)
        return 0;
    if (errno == ENOSYS)
        errno = EOPNOTSUPP;
    return -1;
}

namespace {

// The first number in the file `path` after `key` (the whole file when `key`
// is empty), or -1.
std::int64_t number_in_file(const char* path, std::string_view key)
{
    const int fd = retry_on_eintr([&] { return open(path, O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return -1;
    char text[4096];
    std::size_t length = 0;
    for (;;) {
        const ssize_t n = retry_on_eintr([&] { return read(fd, text + length, sizeof text - length); });
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
        if (length == sizeof text)
            break;
    }
    close(fd);
    std::string_view view(text, length);
    if (!key.empty()) {
        const std::size_t at = view.find(key);
        if (at == std::string_view::npos)
            return -1;
        view.remove_prefix(at + key.size());
    }
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
        view.remove_prefix(1);
    std::int64_t value = -1;
    if (std::from_chars(view.data(), view.data() + view.size(), value).ec != std::errc())
        return -1;
    return value;
}

}  // namespace

std::int64_t dirty_limit()
{
    const std::int64_t bytes = number_in_file("/proc/sys/vm/dirty_bytes", "");
    if (bytes > 0)
        return bytes;
    const std::int64_t ratio = number_in_file("/proc/sys/vm/dirty_ratio", "");
    const std::int64_t available_kib = number_in_file("/proc/meminfo", "MemAvailable:");
    if (ratio < 0 || available_kib < 0)
        return -1;
    return available_kib / 100 * ratio * 1024;
}

int flush_data(int fd)
{
    return retry_on_eintr([&] { return fdatasync(fd); });
}

namespace {

// Whether the running kernel is at least `major`.`minor`.
bool kernel_at_least(int major, int minor)
{
    struct utsname name {};
    return uname(&name) == 0 && kernel_version_at_least(name.release, major, minor);
}

}  // namespace

bool can_flush_file_system(int fd)
{
    // syncfs() reports the file system's write errors from Linux 5.8 on;
    // before, it said nothing of them. And only some file systems are known
    // to flush the disk's own cache behind the data once it is written
    // (their journal's or log's commit, or a flush of the disk where there
    // is none): ext4 (and ext2 and ext3 through it), XFS and Btrfs. Other
    // file systems, FAT and exFAT among them, flush each file.
    if (!kernel_at_least(5, 8))
        return false;
    struct statfs fs {};
    if (retry_on_eintr([&] { return fstatfs(fd, &fs); }) != 0)
        return false;
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

int flush_file_system(int fd)
{
    return retry_on_eintr([&] { return syncfs(fd); });
}

int open_pipe(int fds[2], std::int64_t size)
{
    if (retry_on_eintr([&] { return pipe2(fds, O_CLOEXEC); }) != 0)
        return -1;
    // Larger pipes mean fewer calls; the system caps what it grants.
    fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size));
    return 0;
}

std::int64_t splice_move(int from, int to, std::int64_t size)
{
    return retry_on_eintr(
        [&] { return splice(from, nullptr, to, nullptr, static_cast<size_t>(size), SPLICE_F_MOVE); });
}
