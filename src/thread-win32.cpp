// Threads on Windows: none are used. Whether publishing outputs beside the
// copy pays there (FlushFileBuffers in place of fdatasync and the folder's
// fsync) has not been measured on Windows, so every output is published in
// its turn, as in a run without threads.
#include "thread.h"

int thread_start(Thread& thread, void (*body)(void*), void* arg)
{
    thread.body = body;
    thread.arg = arg;
    return -1;
}

void thread_join(Thread&) {}
