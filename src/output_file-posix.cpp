// Output publication on POSIX hosts.
//
// Preferred: an unnamed temporary in the output's directory, linked under
// its final name once complete and flushed (nothing is ever left behind, even
// by a crash). Where the file system has none: a hidden temporary created
// exclusively in the same directory, renamed without replacing anything, and
// removed on every failure path and by the signals that end the program.
// These are the system calls beneath output_file.cpp.
#include "output_file_host.h"

#include "file_ops.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

// The hidden temporary and the signals that end the program.
//
// While a named temporary exists, the signals that end the program from
// outside (Ctrl+C, kill, a closed terminal, a transcript reader that went
// away, a file size limit) would leave it behind. A handler removes it and
// then ends the process by the same signal, with its default action. A
// signal handler can only reach state outside any function, so this is the
// program's one piece of it: the temporary's name, prepared before the file
// is made, and the dispositions to restore once it is gone. No other code
// touches it; there is at most one temporary at a time.
#ifdef PATH_MAX
constexpr std::size_t TEMP_PATH_MAX = PATH_MAX;
#else
constexpr std::size_t TEMP_PATH_MAX = 4096;
#endif
constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGXFSZ};

struct TemporaryGuard {
    char path[TEMP_PATH_MAX];
    volatile sig_atomic_t armed;
    bool caught[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]];
    struct sigaction previous[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]];
};
TemporaryGuard temporary_guard;

extern "C" void remove_temporary_and_end(int signal_number)
{
    // Async-signal-safe calls only. SA_RESETHAND has put back the default
    // action, and the signal stays blocked until the handler returns, when it
    // ends the process as it would have without the handler.
    const int saved_errno = errno;
    if (temporary_guard.armed != 0)
        unlink(temporary_guard.path);
    raise(signal_number);
    errno = saved_errno;
}

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : ENDING_SIGNALS)
        sigaddset(&set, s);
    return set;
}

// Installs the handler for every ending signal that is not ignored (a
// signal ignored when the program started, such as SIGXFSZ under
// `trap '' XFSZ`, stays ignored). The signals stay blocked; the caller
// unblocks them with `previous_mask` once the temporary exists, or failed to.
void guard_temporary(const std::string& temp, sigset_t& previous_mask)
{
    const sigset_t set = ending_signal_set();
    sigprocmask(SIG_BLOCK, &set, &previous_mask);
    std::memcpy(temporary_guard.path, temp.c_str(), temp.size() + 1);
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    action.sa_mask = set;
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i) {
        struct sigaction& previous = temporary_guard.previous[i];
        temporary_guard.caught[i] = sigaction(ENDING_SIGNALS[i], nullptr, &previous) == 0
            && previous.sa_handler != SIG_IGN && sigaction(ENDING_SIGNALS[i], &action, nullptr) == 0;
    }
}

// Puts back the dispositions once the temporary is gone (published,
// discarded, or never made).
void unguard_temporary()
{
    const sigset_t set = ending_signal_set();
    sigset_t previous_mask;
    sigprocmask(SIG_BLOCK, &set, &previous_mask);
    temporary_guard.armed = 0;
    for (std::size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i) {
        if (temporary_guard.caught[i])
            sigaction(ENDING_SIGNALS[i], &temporary_guard.previous[i], nullptr);
        temporary_guard.caught[i] = false;
    }
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

// Removes `path` if it still names the file with the device and file
// numbers given. Returns 0 when the name no longer names that file.
int remove_if_same(const char* path, std::uint64_t device, std::uint64_t file_number)
{
    struct stat now {};
    if (retry_on_eintr([&] { return lstat(path, &now); }) != 0)
        return errno == ENOENT ? 0 : -1;
    if (static_cast<std::uint64_t>(now.st_dev) != device
        || static_cast<std::uint64_t>(now.st_ino) != file_number)
        return 0;
    if (retry_on_eintr([&] { return unlink(path); }) != 0 && errno != ENOENT)
        return -1;
    return 0;
}

// Removes `path` if it still names the file `ours`. Returns 0 when the name
// no longer names that file.
int remove_if_ours(const char* path, const struct stat& ours)
{
    return remove_if_same(path, static_cast<std::uint64_t>(ours.st_dev),
                          static_cast<std::uint64_t>(ours.st_ino));
}

// A close whose EINTR is not a failure: the descriptor is released either
// way, and what was written is still on its way to the disk.
int close_output(int fd)
{
    return close(fd) == 0 || errno == EINTR ? 0 : -1;
}

// Whether `name` fits the directory's file system at all; the unnamed
// temporary would not find out until it is published. The limit is asked
// once for each directory in turn.
bool name_fits(OutputRun& run, const std::string& dir, std::string_view name)
{
    if (!run.name_limit_known || run.limit_directory != dir) {
        errno = 0;
        const long name_max = retry_on_eintr([&] { return pathconf(dir.c_str(), _PC_NAME_MAX); });
        if (name_max < 0 && errno != 0)
            return false;
        run.name_limit_known = true;
        run.limit_directory = dir;
        run.name_max = name_max;
    }
    if (run.name_max >= 0 && name.size() > static_cast<std::size_t>(run.name_max)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// The directory the output goes into.
std::string directory_of(const std::string& path, std::size_t name_start)
{
    return name_start == 0 ? std::string(".") : path.substr(0, name_start);
}

// The unnamed file has to be linked while it is still open; a close that
// fails afterwards takes the new name away again, but only if it still names
// this very file.
OutputResult publish_unnamed_file(OutputFile& output)
{
    if (link_unnamed_file(output.fd, output.path.c_str()) != 0)
        return errno == EEXIST ? OUTPUT_TAKEN : OUTPUT_FAILED;
    const int closed = close_output(output.fd);
    output.fd = -1;
    if (closed != 0) {
        withdraw_output(output);
        return OUTPUT_WRITE_FAILED;
    }
    return OUTPUT_OK;
}

// Gives the closed hidden temporary its final name without replacing
// anything: an atomic no-replace rename where the system has one, else a
// hard link, else (file systems without links) a rename after checking that
// the name is free. That last way leaves a moment between the check and the
// rename in which a name made by someone else would be replaced.
OutputResult publish_hidden_file(OutputFile& output)
{
    const char* from = output.temp_path.c_str();
    const char* to = output.path.c_str();
    if (rename_no_replace(from, to) == 0)
        return OUTPUT_OK;
    if (errno == EEXIST)
        return OUTPUT_TAKEN;
    if (errno != EOPNOTSUPP)
        return OUTPUT_FAILED;
    if (retry_on_eintr([&] { return link(from, to); }) == 0) {
        if (retry_on_eintr([&] { return unlink(from); }) == 0)
            return OUTPUT_OK;
        // Both names hold the image: take back the new one rather than
        // leave the temporary behind.
        struct stat ours {};
        if (retry_on_eintr([&] { return lstat(from, &ours); }) == 0)
            remove_if_ours(to, ours);
        return OUTPUT_FAILED;
    }
    if (errno == EEXIST)
        return OUTPUT_TAKEN;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
        return OUTPUT_FAILED;
    // Checked again here, immediately before the rename, which goes ahead only
    // when the name is free for certain.
    switch (output_name_state(to)) {
    case NAME_FREE:
        break;
    case NAME_TAKEN:
        return OUTPUT_TAKEN;
    case NAME_UNKNOWN:
        return OUTPUT_FAILED;
    }
    return retry_on_eintr([&] { return rename(from, to); }) == 0 ? OUTPUT_OK : OUTPUT_FAILED;
}

}  // namespace

OutputNameState output_name_state(const char* path)
{
    struct stat st {};
    if (retry_on_eintr([&] { return lstat(path, &st); }) == 0)
        return NAME_TAKEN;
    // Only "no such entry" makes the name free.
    return errno == ENOENT ? NAME_FREE : NAME_UNKNOWN;
}

bool output_name_usable(OutputRun& run, const OutputName& name)
{
    return name_fits(run, directory_of(name.path, name.name_start),
                     std::string_view(name.path).substr(name.name_start));
}

OutputResult open_unnamed_output(OutputFile& output, OutputRun& run, const OutputName& name)
{
    if (run.unnamed_linkable == 0) {
        errno = EOPNOTSUPP;
        return OUTPUT_FAILED;
    }
    const int fd = open_unnamed_file(directory_of(name.path, name.name_start).c_str());
    if (fd < 0)
        return OUTPUT_FAILED;
    if (run.unnamed_linkable < 0)
        run.unnamed_linkable = can_link_unnamed_file(fd) ? 1 : 0;
    if (run.unnamed_linkable == 0) {
        close(fd);
        errno = EOPNOTSUPP;
        return OUTPUT_FAILED;
    }
    output.fd = fd;
    return OUTPUT_OK;
}

std::uint64_t output_process_id()
{
    return static_cast<std::uint64_t>(getpid());
}

OutputResult open_hidden_output(OutputFile& output, const std::string& temp)
{
    if (temp.size() >= TEMP_PATH_MAX) {
        errno = ENAMETOOLONG;
        return OUTPUT_FAILED;
    }
    // The name is ready for the handler before the file exists, and the
    // signals wait until it knows whether the file was made.
    sigset_t previous_mask;
    guard_temporary(temp, previous_mask);
    const int fd = retry_on_eintr(
        [&] { return open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
    const int open_errno = errno;
    if (fd >= 0)
        temporary_guard.armed = 1;
    sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
    if (fd >= 0) {
        output.fd = fd;
        return OUTPUT_OK;
    }
    unguard_temporary();
    errno = open_errno;
    return open_errno == EEXIST ? OUTPUT_TAKEN : OUTPUT_FAILED;
}

void reserve_output_space(OutputFile& output, std::int64_t size)
{
    reserve_space(output.fd, size);
}

std::int64_t write_output(OutputFile& output, std::span<const std::byte> data)
{
    return retry_on_eintr([&] { return write(output.fd, data.data(), data.size()); });
}

int write_back_output(OutputFile& output, std::int64_t offset, std::int64_t size, bool wait)
{
    return write_back(output.fd, offset, size, wait);
}

int flush_output_data(OutputFile& output)
{
    return flush_data(output.fd);
}

std::int64_t output_length(OutputFile& output)
{
    struct stat st {};
    if (retry_on_eintr([&] { return fstat(output.fd, &st); }) != 0)
        return -1;
    output.identified = true;
    output.device = static_cast<std::uint64_t>(st.st_dev);
    output.file_number = static_cast<std::uint64_t>(st.st_ino);
    return st.st_size;
}

OutputResult publish_output(OutputFile& output)
{
    // Which file it is, for taking its name back should a step after the
    // naming fail.
    if (!output.identified && output_length(output) < 0)
        return OUTPUT_WRITE_FAILED;
    if (output.temp_path.empty())
        return publish_unnamed_file(output);
    const int closed = close_output(output.fd);
    output.fd = -1;
    if (closed != 0)
        return OUTPUT_WRITE_FAILED;
    const OutputResult result = publish_hidden_file(output);
    if (result == OUTPUT_OK)
        unguard_temporary();
    return result;
}

int flush_output_directory(const OutputFile& output)
{
    const std::string dir = directory_of(output.path, output.name_start);
    const int fd = retry_on_eintr([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        // A directory that the user may write to but not read (mode -wx)
        // cannot be opened to be flushed: like a file system without the
        // call, it counts as flushed.
        if (errno == EACCES)
            errno = EOPNOTSUPP;
        return -1;
    }
    const int flushed = retry_on_eintr([&] { return fsync(fd); });
    const int flush_errno = errno;
    close(fd);
    errno = flush_errno;
    return flushed;
}

void withdraw_output(OutputFile& output)
{
    if (output.identified)
        remove_if_same(output.path.c_str(), output.device, output.file_number);
}

void discard_output(OutputFile& output)
{
    // An unnamed temporary goes with its descriptor.
    if (output.fd >= 0)
        close(output.fd);
    if (!output.temp_path.empty()) {
        retry_on_eintr([&] { return unlink(output.temp_path.c_str()); });
        unguard_temporary();
    }
}
