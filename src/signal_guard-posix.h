// The named files of an output that a signal must not leave behind.
//
// While the output is a hidden temporary, or while its final name is held by
// an empty placeholder of ours, every signal that would end the program and
// can be caught removes them first, then ends the process by that same
// signal with its default action (the exit status and any core dump are what
// they would have been without the guard). Signals ignored when the program
// started stay ignored. Only SIGKILL, which no program can catch, and a
// power cut can leave a guarded file behind.
#ifndef UNFCD_SIGNAL_GUARD_POSIX_H_
#define UNFCD_SIGNAL_GUARD_POSIX_H_

#include <sys/stat.h>

// The files guarded at one time: at most one of each.
enum GuardedFile {
    GUARDED_TEMPORARY,    // the hidden temporary the image is written into
    GUARDED_PLACEHOLDER,  // the final name, claimed before the rename
};

// Creates `path` for writing, never over an existing entry and never through
// a symbolic link, and guards it as `which` from the moment it exists: the
// ending signals wait while it is made. Returns the descriptor, or -1 with
// errno set (EEXIST when something stands under `path`).
int create_guarded_file(GuardedFile which, const char* path);

// Removes the file guarded as `which` if its name still names that very
// file, and stops guarding it. Returns 0, or -1 when the removal failed.
int remove_guarded_file(GuardedFile which);

// Stops guarding `which`, whose name is no longer ours to remove (the file
// was published, or its name now holds the published image).
void release_guarded_file(GuardedFile which);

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
