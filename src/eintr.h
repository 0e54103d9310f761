// Calls interrupted by a signal, on hosts whose calls report that (EINTR).
#ifndef UNFCD_EINTR_H_
#define UNFCD_EINTR_H_

#include <cerrno>

// Calls `call` again for as long as it fails with EINTR, and returns its
// last result. Every system call of the program goes through this, so that
// a signal that is caught (or a call that reports EINTR for any other
// reason) never counts as a failure.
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
