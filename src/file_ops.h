// File-system calls that only some POSIX hosts have. Each host gets a file of
// its own (file_ops-linux.cpp, file_ops-portable.cpp); a call the host does
// not offer fails with errno set to EOPNOTSUPP, and the caller falls back to
// the portable way.
#ifndef UNFCD_FILE_OPS_H_
#define UNFCD_FILE_OPS_H_

#include "eintr.h"

#include <cstdint>

// Opens an unnamed regular file for writing in directory `dir`, which
// disappears when closed unless it is linked. Returns the descriptor or -1.
int open_unnamed_file(const char* dir);

// Whether the unnamed file `fd` can be linked at all: the link goes through
// /proc, which is the same for every file of a run.
bool can_link_unnamed_file(int fd);

// Gives the unnamed file `fd` the name `path`, failing with EEXIST when the
// name is taken. Returns 0 or -1.
int link_unnamed_file(int fd, const char* path);

// Renames `from` to `to`, failing with EEXIST when `to` exists. Returns 0
// or -1.
int rename_no_replace(const char* from, const char* to);

// Creates the empty regular file `path` without a descriptor, never over an
// existing entry and never through a symbolic link, with mode 0666 less the
// umask. Returns 0, or -1 with errno set (EEXIST when something stands
// under `path`; EOPNOTSUPP where the host or the file system cannot).
int create_empty_file(const char* path);

// Reserves `size` bytes of disk for `fd` without changing its length. A
// hint: failures are ignored.
void reserve_space(int fd, std::int64_t size);

// Tells the system that `fd` will be read once from start to end. A hint.
void advise_sequential(int fd);

// Starts writing the `size` bytes of `fd` at `offset` to the disk and, with
// `wait`, waits until they are there. Returns 0 or -1 with errno set
// (EOPNOTSUPP where the host has no such call; EINVAL or ESPIPE where the
// file system has none).
int write_back(int fd, std::int64_t offset, std::int64_t size, bool wait);

// The system's limit on dirty page-cache memory in bytes, as the kernel sets
// it (an absolute limit, else a share of the memory available), or -1 where
// it cannot be told.
std::int64_t dirty_limit();

// Flushes the data of `fd` (what its contents need, not every time stamp) to
// stable storage. Returns 0 or -1 with errno set.
int flush_data(int fd);

// Whether flush_file_system() can stand in for a flush of each of the
// files of the file system that holds `fd`: it puts every file's data and
// metadata on stable storage and reports every write error on that file
// system since `fd` was opened. Asked once for each file system.
bool can_flush_file_system(int fd);

// Flushes every file of the file system that holds `fd` to stable storage,
// other programs' files too. Returns 0, or -1 with errno set (EOPNOTSUPP
// where the host has no such call); also -1 for a write error on that file
// system since `fd` was opened, where can_flush_file_system() says it is
// reported.
int flush_file_system(int fd);

// Creates a pipe for splice_move() that holds at least `size` bytes where
// the host allows. Returns 0 or -1.
int open_pipe(int fds[2], std::int64_t size);

// Moves up to `size` bytes from `from` to `to` (one of them a pipe) inside
// the kernel, at the current positions. Returns the bytes moved, 0 at the end
// of `from`, or -1 with errno set (EOPNOTSUPP where the host has no such
// call).
std::int64_t splice_move(int from, int to, std::int64_t size);

#endif  // UNFCD_FILE_OPS_H_
