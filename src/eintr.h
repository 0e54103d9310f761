// Calls interrupted by a signal, on hosts whose calls report that (EINTR).
#ifndef UNFCD_EINTR_H_
#define UNFCD_EINTR_H_

#include <cerrno>

// Calls `call` again for as long as it fails with EINTR, and returns its
// last result. Every system call of the program that can fail with EINTR
// goes through this (or, where failure is not -1, as for fdopendir(),
// through a loop of the same kind), so that a signal that is caught (or a
// call that reports EINTR for any other reason) never counts as a failure;
// tests/cli/eintr.sh interrupts each call of a run once. The one exception
// is close(), which must not be repeated: after an EINTR the descriptor may
// be released already, and its number another file's.
template <typename Call>
auto retry_on_eintr(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

#endif  // UNFCD_EINTR_H_
