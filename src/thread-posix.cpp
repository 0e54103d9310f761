// Threads on POSIX hosts: pthreads, whose refusal is an answer rather than
// an exception.
#include "thread.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a thread's handle fits");

extern "C" void* run_thread(void* thread)
{
    const Thread& t = *static_cast<Thread*>(thread);
    t.body(t.arg);
    return nullptr;
}

}  // namespace

int thread_start(Thread& thread, void (*body)(void*), void* arg)
{
    thread.body = body;
    thread.arg = arg;
    // The new thread inherits the mask: every signal blocked from its first
    // instruction on.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t id{};
    const int created = pthread_create(&id, nullptr, run_thread, &thread);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (created != 0)
        return -1;
    std::memcpy(&thread.handle, &id, sizeof id);
    thread.started = true;
    return 0;
}

void thread_join(Thread& thread)
{
    if (!thread.started)
        return;
    pthread_t id{};
    std::memcpy(&id, &thread.handle, sizeof id);
    pthread_join(id, nullptr);
    thread.started = false;
}
