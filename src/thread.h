// Threads, where the host gives them: the publication of a run's outputs
// goes on beside the copy of the next ones on them (publishing.h).
#ifndef UNFCD_THREAD_H_
#define UNFCD_THREAD_H_

#include <cstdint>

struct Thread {
    void (*body)(void*) = nullptr;  // what it runs, on `arg`
    void* arg = nullptr;
    std::uintptr_t handle = 0;  // the host's, once `started`
    bool started = false;

    Thread() = default;
    Thread(const Thread&) = delete;  // the thread reads it where it is
    Thread& operator=(const Thread&) = delete;
};

// Starts `body(arg)` on a new thread, which blocks the signals that come
// from outside it (those that end the program, where the host has them):
// they are left to the thread that started it. A fault on the new thread
// is its own. `thread` stays where it is until
// thread_join(). Returns 0, or -1 when the host gives no thread (none at all,
// or none now); the caller then does the work itself.
int thread_start(Thread& thread, void (*body)(void*), void* arg);

// Waits for a started thread to end.
void thread_join(Thread& thread);

#endif  // UNFCD_THREAD_H_
