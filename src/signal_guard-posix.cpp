// The signal guard of the output's named files on POSIX hosts.
//
// A signal handler can only reach state outside any function, so this is the
// program's one piece of it: the guarded files (name and identity, written
// before a file is marked as guarded, so that the handler never sees half of
// it), and the dispositions to put back once nothing is guarded. No other
// code touches it.
//
// Several threads may guard files at once. Their changes are made one at a
// time, under a lock and with the ending signals blocked in the thread that
// makes them; the handler takes no lock (it could be the lock's holder's own
// thread otherwise, were the signals not blocked there). It marks the process
// as ending, waits until no thread is between making a file and marking it
// guarded, and only then removes what is marked: a thread that begins to make
// one after the mark sees it and makes nothing.
#include "signal_guard-posix.h"

#include "eintr.h"
#include "file_ops.h"
#include "publishing.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

static_assert(GUARDED_FILES_MAX >= 2 * ALONE_MAX,
              "a temporary and a placeholder for every output flushed on its own");

namespace {

#ifdef PATH_MAX
constexpr std::size_t GUARDED_PATH_MAX = PATH_MAX;
#else
constexpr std::size_t GUARDED_PATH_MAX = 4096;
#endif

// Every signal whose default action ends the process and that can be caught,
// but SIGXFSZ, which the program ignores (main.cpp): the handler removes the
// files and the signal then ends the process as it would have, with its
// core dump. The faults (FAULT_SIGNALS) are among them, on every thread but
// in the moments when the thread has the ending signals blocked (while it
// changes the guard or names an output), where a fault takes the default
// action at once and leaves what is guarded. The real-time signals that the
// C library keeps for itself (32 and 33 with glibc, below SIGRTMIN) cannot be
// caught by the program: they end it and leave what is guarded.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU,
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
// The ending signals that a thread's own fault raises in it, rather than
// another process: the threads that publish outputs leave them unblocked,
// so that a fault there is cleaned up as on the main thread.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP};

// Room for those and the real-time signals, which end the process too.
constexpr std::size_t MAX_SIGNALS = 128;

// A guarded file's state: FREE for the taking, TAKEN while a thread makes
// the file (the handler leaves it alone), ARMED once it exists and the
// handler is to remove it.
enum : int { FREE, TAKEN, ARMED };

struct GuardedName {
    char path[GUARDED_PATH_MAX];
    struct stat identity;  // as made
    bool unchanged;        // nothing writes to it (the placeholder)
    std::atomic<int> state;
};

struct SignalGuard {
    GuardedName files[GUARDED_FILES_MAX];
    // Set by the handler: no file is to be made any more.
    std::atomic<int> ending;
    // Threads between making a file and arming it, or in the middle of
    // naming an output (NamingStep); the handler waits for them.
    std::atomic<int> making;
    std::mutex lock;  // over every change but the handler's
    // The signals whose handler is installed, and what they had before.
    int caught[MAX_SIGNALS];
    struct sigaction previous[MAX_SIGNALS];
    std::size_t caught_count;
    bool installed;
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the state without a lock");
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
    signal_guard.ending.store(1);
    while (signal_guard.making.load() != 0) {
        // Another thread is in the middle of making a guarded file, which it
        // arms or gives up, or of naming an output. A call that hangs (a
        // network or FUSE mount that does not answer) is waited for asleep,
        // a millisecond at a time, for as long as it lasts.
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    for (const GuardedName& file : signal_guard.files) {
        if (file.state.load() == ARMED)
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

// The ending signals of this host, as a set.
sigset_t ending_signal_set()
{
    int signals[MAX_SIGNALS];
    const std::size_t count = ending_signals(signals);
    sigset_t set;
    sigemptyset(&set);
    for (std::size_t i = 0; i < count; ++i)
        sigaddset(&set, signals[i]);
    return set;
}

// Blocks every ending signal; `previous_mask` receives the mask to restore.
void block_ending_signals(sigset_t& previous_mask)
{
    const sigset_t set = ending_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_mask);
}

// Installs the handler for every ending signal that is not ignored (a signal
// ignored when the program started, such as SIGHUP under `nohup`, stays
// ignored). Called with the ending signals blocked.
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
        if (file.state.load() != FREE)
            return;
    }
    if (!signal_guard.installed)
        return;
    for (std::size_t i = 0; i < signal_guard.caught_count; ++i)
        sigaction(signal_guard.caught[i], &signal_guard.previous[i], nullptr);
    signal_guard.caught_count = 0;
    signal_guard.installed = false;
}

// The ending signals blocked in this thread and the guard's lock held for as
// long as it lives, while the guard's state changes. On the way out the
// dispositions are put back if nothing is guarded any longer, then the lock
// is let go and the signal mask put back, and errno is kept as it was.
struct GuardChange {
    sigset_t previous_mask;
    GuardChange()
    {
        block_ending_signals(previous_mask);
        signal_guard.lock.lock();
    }
    GuardChange(const GuardChange&) = delete;
    GuardChange& operator=(const GuardChange&) = delete;
    ~GuardChange()
    {
        const int saved_errno = errno;
        restore_handlers_if_idle();
        signal_guard.lock.unlock();
        pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
        errno = saved_errno;
    }
};

// The guarded file `guard`, or null for none.
GuardedName* guarded(int guard)
{
    if (guard < 0 || static_cast<std::size_t>(guard) >= GUARDED_FILES_MAX)
        return nullptr;
    return &signal_guard.files[guard];
}

// Whether an ending signal is waiting to be taken, by this thread or by the
// process: one sent before a naming began ends the program before it.
bool ending_signal_pending()
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    int signals[MAX_SIGNALS];
    const std::size_t count = ending_signals(signals);
    for (std::size_t i = 0; i < count; ++i) {
        if (sigismember(&pending, signals[i]) == 1)
            return true;
    }
    return false;
}

}  // namespace

void block_asynchronous_signals(sigset_t& previous_mask)
{
    sigset_t set = ending_signal_set();
    for (int s : FAULT_SIGNALS)
        sigdelset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &previous_mask);
}

NamingStep::NamingStep()
{
    block_ending_signals(previous_mask);
    signal_guard.making.fetch_add(1);
    may_go_on = signal_guard.ending.load() == 0 && !ending_signal_pending();
}

NamingStep::~NamingStep()
{
    const int saved_errno = errno;
    signal_guard.making.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    errno = saved_errno;
}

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

namespace {

// Guards the file `path` of `kind` while `make(file)` makes it: `make` sets
// `file.identity` and returns what it made (a descriptor, or 0), or -1 with
// errno set. Returns `make`'s result, setting `guard` where it succeeded.
template <typename Make>
int guard_while_made(GuardedFile kind, const char* path, int& guard, Make make)
{
    guard = -1;
    const std::size_t length = std::strlen(path);
    if (length >= GUARDED_PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const GuardChange change;
    int index = 0;
    while (static_cast<std::size_t>(index) < GUARDED_FILES_MAX
           && signal_guard.files[index].state.load() != FREE)
        ++index;
    if (static_cast<std::size_t>(index) == GUARDED_FILES_MAX) {
        errno = EMFILE;
        return -1;
    }
    // From here until the file is armed or given up, the handler waits; once
    // it has begun, nothing more is made.
    signal_guard.making.fetch_add(1);
    if (signal_guard.ending.load() != 0) {
        signal_guard.making.fetch_sub(1);
        errno = EINTR;
        return -1;
    }
    GuardedName& file = signal_guard.files[index];
    file.state.store(TAKEN);
    std::memcpy(file.path, path, length + 1);
    file.unchanged = kind == GUARDED_PLACEHOLDER;
    install_handlers();
    const int made = make(file);
    file.state.store(made >= 0 ? ARMED : FREE);
    signal_guard.making.fetch_sub(1);
    if (made >= 0)
        guard = index;
    return made;
}

// Opens `path` exclusively, as a new file, and takes which file it is.
// Returns the descriptor, or -1 with errno set.
int open_new_file(const char* path, struct stat& identity)
{
    const int fd = retry_on_eintr(
        [&] { return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
    if (fd >= 0 && retry_on_eintr([&] { return fstat(fd, &identity); }) != 0) {
        // Made a moment ago, exclusively, but it could not be told apart
        // from another file later: not kept.
        const int fstat_errno = errno;
        close(fd);
        retry_on_eintr([&] { return unlink(path); });
        errno = fstat_errno;
        return -1;
    }
    return fd;
}

// Creates the empty file `path` exclusively and takes which file it is:
// opened and closed again, or, where the process has no descriptor left for
// it, made without one where the host can. Returns 0, or -1 with errno set.
int make_empty_file(const char* path, struct stat& identity)
{
    const int fd = open_new_file(path, identity);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    const int open_errno = errno;
    if ((open_errno != EMFILE && open_errno != ENFILE) || create_empty_file(path) != 0) {
        if (errno == EOPNOTSUPP)
            errno = open_errno;
        return -1;
    }
    // Made a moment ago, exclusively: what stands there now is that file,
    // unless another program replaced it in the instant between (as it can
    // between the placeholder and the rename, see output_file-posix.cpp).
    if (retry_on_eintr([&] { return lstat(path, &identity); }) != 0) {
        const int lstat_errno = errno;
        retry_on_eintr([&] { return unlink(path); });
        errno = lstat_errno;
        return -1;
    }
    // Anything but a regular file is another program's, and stays.
    if (!S_ISREG(identity.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    return 0;
}

}  // namespace

int create_guarded_file(GuardedFile kind, const char* path, int& guard)
{
    return guard_while_made(kind, path, guard,
                            [&](GuardedName& file) { return open_new_file(path, file.identity); });
}

int create_guarded_placeholder(const char* path, int& guard)
{
    return guard_while_made(GUARDED_PLACEHOLDER, path, guard,
                            [&](GuardedName& file) { return make_empty_file(path, file.identity); });
}

int remove_guarded_file(int guard)
{
    GuardedName* file = guarded(guard);
    if (file == nullptr)
        return 0;
    const GuardChange change;
    int result = 0;
    if (file->state.load() == ARMED) {
        result = remove_guarded(*file);
        file->state.store(FREE);
    }
    return result;
}

void release_guarded_file(int guard)
{
    GuardedName* file = guarded(guard);
    if (file == nullptr)
        return;
    const GuardChange change;
    file->state.store(FREE);
}
