// The named files of an output that a signal must not leave behind.
//
// While the output is a hidden temporary, or while its final name is held by
// an empty placeholder of ours, every signal that would end the program and
// can be caught removes them first, then ends the process by that same
// signal with its default action (the exit status and any core dump are what
// they would have been without the guard). Signals ignored when the program
// started stay ignored. What can leave guarded files behind, one for each
// output under way: SIGKILL, which no program can catch; the real-time
// signals that the C library keeps for itself (32 and 33 with glibc), which
// it cannot catch either; a fault in the moments when the faulting thread
// has the ending signals blocked; and a power cut.
//
// Files are guarded from any thread. The handler runs on the thread that
// takes the signal: the main thread for a signal from outside (the threads
// that publish outputs block those, block_asynchronous_signals()), the
// faulting thread for a fault. It waits, asleep, for a file that another
// thread is making at that moment, and for a naming under way, so that it
// never misses one.
#ifndef UNFCD_SIGNAL_GUARD_POSIX_H_
#define UNFCD_SIGNAL_GUARD_POSIX_H_

#include <signal.h>
#include <sys/stat.h>

#include <cstddef>

// The kinds of guarded file.
enum GuardedFile {
    GUARDED_TEMPORARY,    // a hidden temporary an image is written into
    GUARDED_PLACEHOLDER,  // a final name, claimed before the rename
};

// How many files can be guarded at once: a temporary and a placeholder for
// each output of a run that is under way at the same time (LINES_MAX of
// them), and a few to spare.
inline constexpr std::size_t GUARDED_FILES_MAX = 136;

// Creates `path` for writing, never over an existing entry and never through
// a symbolic link, and guards it from the moment it exists: the ending
// signals wait while it is made. Returns the descriptor and sets `guard` to
// what the calls below take, or returns -1 with errno set (EEXIST when
// something stands under `path`, EMFILE when GUARDED_FILES_MAX files are
// guarded already).
int create_guarded_file(GuardedFile kind, const char* path, int& guard);

// Creates `path` as an empty placeholder, as create_guarded_file() does, but
// without keeping it open: where the process has no descriptor left for it,
// it is made without one where the host can (Linux), so that a thread that
// publishes never fails for want of one. Returns 0, or -1 with errno set as
// create_guarded_file() does.
int create_guarded_placeholder(const char* path, int& guard);

// Removes the file `guard` if its name still names that very file, and stops
// guarding it. Returns 0, or -1 when the removal failed. A `guard` of -1 is
// nothing.
int remove_guarded_file(int guard);

// Stops guarding `guard`, whose name is no longer ours to remove (the file
// was published, or its name now holds the published image).
void release_guarded_file(int guard);

// The naming of an output, which an ending signal must not overtake: from
// the moment a handler has begun to end the program no naming begins (the
// output stays a temporary, and is removed), and a naming already begun is
// waited for. The handler may then find the output's files still guarded,
// as the thread had no time to release them: it removes a file only while
// its name still names that very file (the temporary's name is gone, and
// the placeholder's now holds the image), so a naming that is done is left
// alone. The ending signals are blocked in this thread for as long as it
// lives, so that the handler never waits for its own thread. Make no other
// guarded change's wait inside one but the guard's own calls.
struct NamingStep {
    sigset_t previous_mask;
    bool may_go_on;  // false: the program is ending; name nothing

    NamingStep();
    NamingStep(const NamingStep&) = delete;
    NamingStep& operator=(const NamingStep&) = delete;
    ~NamingStep();
};

// Blocks in the calling thread the ending signals that come from outside it,
// not the faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP) that its
// own instructions raise in it; `previous_mask` receives the mask to
// restore. A thread started meanwhile inherits the mask.
void block_asynchronous_signals(sigset_t& previous_mask);

// Removes `path` if it still names the file `device` and `inode`. Returns 0,
// also when the name no longer names that file, or -1. Safe inside a signal
// handler.
int remove_if_same_file(const char* path, dev_t device, ino_t inode);

// Whether `now`, what a name holds at present, is the file `as_made` and
// unchanged since: the same device, inode number, size, and modification
// and change times, to the nanosecond where the system keeps them. A file
// that nothing writes to (the placeholder) is told apart so from one that
// someone made in its place after it was removed, which may have been given
// its inode number. Safe inside a signal handler.
bool unchanged_since_made(const struct stat& now, const struct stat& as_made);

#endif  // UNFCD_SIGNAL_GUARD_POSIX_H_
