// Threads on POSIX hosts: pthreads, whose refusal is an answer rather than
// an exception.
#include "thread.h"

#include "signal_guard-posix.h"

#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <cstring>

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a thread's handle fits");

// A thread's stack: the publication's calls go a few frames deep, and a run
// has dozens of such threads, so each gets far less than the default of
// several MiB of address space.
constexpr std::size_t THREAD_STACK_SIZE = 256 << 10;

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
    // The new thread inherits the mask: the signals from outside blocked
    // from its first instruction on.
    sigset_t previous;
    block_asynchronous_signals(previous);
    pthread_attr_t attributes;
    pthread_attr_t* const attr = pthread_attr_init(&attributes) == 0 ? &attributes : nullptr;
    // A size the system does not take leaves its default.
    if (attr != nullptr)
        pthread_attr_setstacksize(attr, THREAD_STACK_SIZE);
    pthread_t id{};
    const int created = pthread_create(&id, attr, run_thread, &thread);
    if (attr != nullptr)
        pthread_attr_destroy(attr);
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
