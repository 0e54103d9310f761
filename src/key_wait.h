// Whether the program waits for a key press at its end, before its console
// window closes: plain logic, built and tested on every host, which the
// Windows entry asks (console-win32.h).
//
// Files dropped on the program in Explorer start it in a console of its
// own, which closes the moment the program ends, before the user has read
// which files failed. It waits then, and only then: when it is the one
// process attached to its console and its transcript goes to that console,
// and a key press can be read there. Never when the console is shared with
// the program that started it (cmd, PowerShell, a batch file), whose window
// stays open, nor when standard output is redirected, whose transcript
// stays byte for byte what it is without the wait.
#ifndef UNFCD_KEY_WAIT_H_
#define UNFCD_KEY_WAIT_H_

#include <string_view>

// What the host tells of the console at the end of the run.
struct ConsoleFacts {
    unsigned processes = 0;          // processes attached to the console, 0 without one
    bool output_is_console = false;  // standard output is the console's screen
    bool input_is_console = false;   // a key press can be read from the console
};

bool waits_for_key(const ConsoleFacts& facts);

// What the console gives the wait to read.
enum class KeyInput {
    closing_key,  // a key press that ends the wait
    other,        // anything else: the release of a key, a modifier alone, a mouse move
    none,         // nothing can come any more (the input has failed)
};

// The console as the wait reaches it (the Windows console, or a test's).
struct KeyWaitConsole {
    void* context = nullptr;
    void (*show_line)(void* context) = nullptr;       // KEY_WAIT_LINE, on the screen
    void (*discard_typed)(void* context) = nullptr;   // drops whatever input is waiting to be read
    KeyInput (*read_input)(void* context) = nullptr;  // the next input, waited for
};

// Waits for a key pressed once the line is on the screen: the keys typed
// during the run (which the console has kept, unread) are dropped before the
// line appears, so that none of them closes the window before the user has
// read the transcript.
void wait_for_key(const KeyWaitConsole& console);

// The line shown while it waits, after the credits.
inline constexpr std::string_view KEY_WAIT_LINE = "Press any key to close this window.";

#endif  // UNFCD_KEY_WAIT_H_
