// When the program waits for a key press at its end.
#include "key_wait.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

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

// A console whose input holds the keys typed during the run, and gets the
// user's keys once the wait has nothing left to read.
struct TypedKeys {
    std::deque<KeyInput> input;        // waiting to be read
    std::vector<KeyInput> after_line;  // typed once the line shows
    std::string steps;                 // 'l': the line shown, 'd': input dropped, 'r': an input read

    static TypedKeys& of(void* context) { return *static_cast<TypedKeys*>(context); }
    static void show_line(void* context) { of(context).steps += 'l'; }
    static void discard_typed(void* context)
    {
        of(context).steps += 'd';
        of(context).input.clear();
    }
    static KeyInput read_input(void* context)
    {
        TypedKeys& keys = of(context);
        keys.steps += 'r';
        if (keys.input.empty() && keys.steps.find('l') != std::string::npos) {
            keys.input.assign(keys.after_line.begin(), keys.after_line.end());
            keys.after_line.clear();
        }
        if (keys.input.empty())
            return KeyInput::none;
        const KeyInput next = keys.input.front();
        keys.input.pop_front();
        return next;
    }
};

TEST(KeyWait, KeysTypedDuringTheRunDoNotEndIt)
{
    // Typed during the run: a key press and its release. Typed once the
    // line shows: a release, a Shift alone, then the key that ends the wait,
    // and one more, which stays unread.
    TypedKeys keys;
    keys.input = {KeyInput::closing_key, KeyInput::other};
    keys.after_line = {KeyInput::other, KeyInput::other, KeyInput::closing_key, KeyInput::closing_key};
    const KeyWaitConsole console{&keys, TypedKeys::show_line, TypedKeys::discard_typed,
                                 TypedKeys::read_input};
    wait_for_key(console);
    EXPECT_EQ(keys.steps, "dlrrr");
    EXPECT_EQ(keys.input.size(), 1u);

    // Input that fails ends the wait.
    keys = TypedKeys{};
    keys.input = {KeyInput::closing_key};
    wait_for_key(console);
    EXPECT_EQ(keys.steps, "dlr");
}

}  // namespace
