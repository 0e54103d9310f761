// The signal guard of the output's named files on POSIX hosts.
//
// A signal handler can only reach state outside any function, so this is the
// program's one piece of it: the guarded files (name and identity, prepared
// while the ending signals are blocked, so that the handler never sees half
// of it), and the dispositions to put back once nothing is guarded. No other
// code touches it.
#include "signal_guard-posix.h"

#include "eintr.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

#ifdef PATH_MAX
constexpr std::size_t GUARDED_PATH_MAX = PATH_MAX;
#else
constexpr std::size_t GUARDED_PATH_MAX = 4096;
#endif

// Every signal whose default action ends the process and that can be caught.
// The crash signals are among them: the handler removes the files and the
// signal then ends the process as it would have, with its core dump.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,  SIGABRT, SIGSYS,  SIGTRAP,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};
// Room for those and the real-time signals, which end the process too.
constexpr std::size_t MAX_SIGNALS = 128;

struct GuardedName {
    char path[GUARDED_PATH_MAX];
    struct stat identity;  // as made
    bool unchanged;        // nothing writes to it (the placeholder)
    volatile sig_atomic_t armed;
};

struct SignalGuard {
    GuardedName files[2];
    // The signals whose handler is installed, and what they had before.
    int caught[MAX_SIGNALS];
    struct sigaction previous[MAX_SIGNALS];
    std::size_t caught_count;
    bool installed;
};
SignalGuard signal_guard;

// Whether two times of a file are the same: to the nanosecond where the
// system keeps the fraction (st_mtim and st_ctim, as POSIX names them),
// else to the second.
template <typename Stat>
bool same_times(const Stat& a, const Stat& b)
{
    if constexpr (requires { a.st_mtim.tv_nsec + a.st_ctim.tv_nsec; })
        return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
            && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    else
        return a.st_mtime == b.st_mtime && a.st_ctime == b.st_ctime;
}

// Removes `path` if the entry it names now passes `still_ours`. Returns 0,
// also when there is no such entry or it is not ours, or -1.
// Async-signal-safe.
template <typename StillOurs>
int remove_entry_if(const char* path, StillOurs still_ours)
{
    struct stat now {};
    if (retry_on_eintr([&] { return lstat(path, &now); }) != 0)
        return errno == ENOENT ? 0 : -1;
    if (!still_ours(now))
        return 0;
    if (retry_on_eintr([&] { return unlink(path); }) != 0 && errno != ENOENT)
        return -1;
    return 0;
}

// Removes the guarded `file` if its name still names it: the same file and,
// for the placeholder, unchanged since it was made.
int remove_guarded(const GuardedName& file)
{
    if (file.unchanged)
        return remove_entry_if(
            file.path, [&](const struct stat& now) { return unchanged_since_made(now, file.identity); });
    return remove_if_same_file(file.path, file.identity.st_dev, file.identity.st_ino);
}

extern "C" void remove_guarded_and_end(int signal_number)
{
    // Async-signal-safe calls only. SA_RESETHAND has put back the default
    // action, and the signal stays blocked until the handler returns, when it
    // ends the process as it would have without the handler.
    const int saved_errno = errno;
    for (const GuardedName& file : signal_guard.files) {
        if (file.armed != 0)
            remove_guarded(file);
    }
    raise(signal_number);
    errno = saved_errno;
}

// The ending signals of this host, real-time ones included; returns how many.
std::size_t ending_signals(int (&signals)[MAX_SIGNALS])
{
    std::size_t count = 0;
    for (int s : ENDING_SIGNALS)
        signals[count++] = s;
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX && count < MAX_SIGNALS; ++s)
        signals[count++] = s;
#endif
    return count;
}

// Blocks every ending signal; `previous_mask` receives the mask to restore.
void block_ending_signals(sigset_t& previous_mask)
{
    int signals[MAX_SIGNALS];
    const std::size_t count = ending_signals(signals);
    sigset_t set;
    sigemptyset(&set);
    for (std::size_t i = 0; i < count; ++i)
        sigaddset(&set, signals[i]);
    sigprocmask(SIG_BLOCK, &set, &previous_mask);
}

// Installs the handler for every ending signal that is not ignored (a signal
// ignored when the program started, such as SIGXFSZ under `trap '' XFSZ`,
// stays ignored). Called with the ending signals blocked.
void install_handlers()
{
    if (signal_guard.installed)
        return;
    int signals[MAX_SIGNALS];
    const std::size_t count = ending_signals(signals);
    struct sigaction action {};
    action.sa_handler = remove_guarded_and_end;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < count; ++i)
        sigaddset(&action.sa_mask, signals[i]);
    // (A flag that some C libraries define as an unsigned constant.)
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    signal_guard.caught_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        struct sigaction& previous = signal_guard.previous[signal_guard.caught_count];
        if (sigaction(signals[i], nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN
            && sigaction(signals[i], &action, nullptr) == 0)
            signal_guard.caught[signal_guard.caught_count++] = signals[i];
    }
    signal_guard.installed = true;
}

// Puts back the dispositions once nothing is guarded. Called with the ending
// signals blocked.
void restore_handlers_if_idle()
{
    for (const GuardedName& file : signal_guard.files) {
        if (file.armed != 0)
            return;
    }
    if (!signal_guard.installed)
        return;
    for (std::size_t i = 0; i < signal_guard.caught_count; ++i)
        sigaction(signal_guard.caught[i], &signal_guard.previous[i], nullptr);
    signal_guard.caught_count = 0;
    signal_guard.installed = false;
}

// The ending signals blocked for as long as it lives, while the guard's state
// changes. On the way out the dispositions are put back if nothing is guarded
// any longer, then the signal mask, and errno is kept as it was.
struct GuardChange {
    sigset_t previous_mask;
    GuardChange() { block_ending_signals(previous_mask); }
    GuardChange(const GuardChange&) = delete;
    GuardChange& operator=(const GuardChange&) = delete;
    ~GuardChange()
    {
        const int saved_errno = errno;
        restore_handlers_if_idle();
        sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
        errno = saved_errno;
    }
};

}  // namespace

bool unchanged_since_made(const struct stat& now, const struct stat& as_made)
{
    return now.st_dev == as_made.st_dev && now.st_ino == as_made.st_ino && now.st_size == as_made.st_size
        && same_times(now, as_made);
}

int remove_if_same_file(const char* path, dev_t device, ino_t inode)
{
    return remove_entry_if(
        path, [&](const struct stat& now) { return now.st_dev == device && now.st_ino == inode; });
}

int create_guarded_file(GuardedFile which, const char* path)
{
    const std::size_t length = std::strlen(path);
    if (length >= GUARDED_PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // The name is ready for the handler before the file exists, and the
    // signals wait until it is known whether the file was made.
    const GuardChange change;
    GuardedName& file = signal_guard.files[which];
    std::memcpy(file.path, path, length + 1);
    file.unchanged = which == GUARDED_PLACEHOLDER;
    install_handlers();
    int fd = retry_on_eintr(
        [&] { return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
    if (fd >= 0 && retry_on_eintr([&] { return fstat(fd, &file.identity); }) != 0) {
        // Made a moment ago, exclusively, but it could not be told apart
        // from another file later: not kept.
        const int fstat_errno = errno;
        close(fd);
        retry_on_eintr([&] { return unlink(path); });
        errno = fstat_errno;
        fd = -1;
    }
    if (fd >= 0)
        file.armed = 1;
    return fd;
}

int remove_guarded_file(GuardedFile which)
{
    const GuardChange change;
    GuardedName& file = signal_guard.files[which];
    int result = 0;
    if (file.armed != 0) {
        result = remove_guarded(file);
        file.armed = 0;
    }
    return result;
}

void release_guarded_file(GuardedFile which)
{
    const GuardChange change;
    signal_guard.files[which].armed = 0;
}
