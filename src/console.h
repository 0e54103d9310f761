// The transcript: standard output, plus the terminal the user typed the
// command in.
//
// Every print is flushed at once when standard output is a terminal, so the
// progress dots appear as the copy runs; otherwise the transcript is written
// out in blocks of CONSOLE_BUFFER_SIZE bytes and at console_flush(), which
// the run's lines call as each file's line ends (publishing.h).
//
// A file name that reaches a terminal is shown as `ls` shows it there: each
// control character and each byte that begins no character of the
// terminal's encoding becomes '?', so that no name can move the cursor,
// clear the screen or retitle the window. Redirected, names go out byte for
// byte. The program's own texts go out as they are in both cases.
#ifndef UNFCD_CONSOLE_H_
#define UNFCD_CONSOLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t CONSOLE_BUFFER_SIZE = 16384;

// The byte that the program's texts use for their bullet (a black square in
// the old PC code page).
inline constexpr char CONSOLE_BULLET = '\xFE';

// A print held back while its line waits its turn (Console::held): a text
// with its argument, or a number of dots.
struct HeldPrint {
    std::string text;  // empty for dots
    std::string arg;
    std::int64_t dots = 0;
};

struct Console {
    int fd = 1;                // where the transcript goes
    bool interactive = false;  // standard output is a terminal: flush every print, show names safely
    bool utf8 = false;         // show the bullet as U+25A0 in UTF-8
    bool crlf = false;         // "\n" goes out as CR LF (text-mode hosts)
    int wrap_column = 0;       // emulate an 80-column screen's wrap; 0 = never
    int column = 0;            // current column of the transcript
    bool text_row = true;      // the row so far holds only the program's own text
    // Where prints go instead while the line they belong to waits for the
    // lines before it (console_replay() prints them in their turn); null: out.
    std::vector<HeldPrint>* held = nullptr;
    std::size_t used = 0;  // bytes waiting in buffer
    std::array<char, CONSOLE_BUFFER_SIZE> buffer;

    Console() = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
};

// Sets `console` up for the process's standard output: whether it is a
// terminal, its width, and whether the locale's character set is UTF-8.
void console_open(Console& console);

// Sets `console` up to write to `fd` with the given modes (tests use this).
void console_attach(Console& console, int fd, bool interactive, bool utf8);

// Clears the terminal the program was started from and homes its cursor,
// without writing anything to standard output. Does nothing when there is no
// such terminal.
void console_clear_screen(const Console& console);

// Prints `text`, in which the one "%s" (if any) stands for `arg`. The
// bullet byte of `text` is translated for the terminal; `arg` goes out as
// it is, or shown safely on a terminal.
void console_print(Console& console, std::string_view text, std::string_view arg = {});

// Prints `count` progress dots in one go.
void console_dots(Console& console, std::int64_t count);

// Prints what was held in `prints`, in order, and empties it.
void console_replay(Console& console, std::vector<HeldPrint>& prints);

// Writes out whatever is buffered.
void console_flush(Console& console);

// Reads the character that `text` (not empty) begins with in the terminal's
// encoding: returns its length in bytes, and sets `shown` to whether a
// terminal can show it as it is, which a control character (C0, DEL, C1)
// cannot. A first byte that begins no character is a length of 1, not shown.
// Implemented per host: the locale's encoding on POSIX, UTF-8 on Windows
// (which the console receives as UTF-16).
std::size_t console_character(std::string_view text, bool& shown);

// Writes `size` bytes to `fd` in full, retrying partial writes and EINTR, and
// waiting while a non-blocking `fd` is full.
// Returns 0, or -1 on an error. Implemented per host.
int console_write(int fd, const char* data, std::size_t size);

#endif  // UNFCD_CONSOLE_H_
