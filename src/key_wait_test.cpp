// When the program waits for a key press at its end.
#include "key_wait.h"

#include <gtest/gtest.h>

namespace {

struct WaitCase {
    const char* what;
    ConsoleFacts facts;
    bool waits;
};

const WaitCase WAIT_CASES[] = {
    // Dropped on the program, or started from Explorer: a console of its own.
    {"own console", {1, true, true}, true},
    // Started from cmd, PowerShell or a batch file: the console is theirs too.
    {"shared with cmd", {2, true, true}, false},
    {"shared with a batch file and cmd", {3, true, true}, false},
    // Redirected: the transcript goes to a file or a pipe, the console or not.
    {"own console, output redirected", {1, false, true}, false},
    {"shared console, output redirected", {2, false, true}, false},
    // No console at all (a service, or started detached).
    {"no console", {0, false, false}, false},
    // A console whose input cannot be read: no key could end the wait.
    {"own console, no input", {1, true, false}, false},
};

TEST(KeyWait, DecidedByTheConsole)
{
    for (const WaitCase& c : WAIT_CASES)
        EXPECT_EQ(waits_for_key(c.facts), c.waits) << c.what;
}

}  // namespace
