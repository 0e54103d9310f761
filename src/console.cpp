// Formatting and buffering of the transcript; the host-specific parts (what
// the terminal is, how bytes reach it) live in console-<host>.cpp.
#include "console.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view UTF8_BULLET = "\xE2\x96\xA0";  // U+25A0 BLACK SQUARE

void flush_buffer(Console& console)
{
    if (console.used == 0)
        return;
    // A transcript that cannot be written is not worth stopping a conversion
    // for; the bytes are dropped. (A pipe whose reader has gone ends the
    // program through SIGPIPE, as it does any filter.)
    console_write(console.fd, console.buffer.data(), console.used);
    console.used = 0;
}

// Makes room in a full buffer. A UTF-8 sequence that the buffer holds only
// the start of stays for the next write, so that a host which re-encodes
// the text (Windows) gets whole characters in every write.
void flush_full_buffer(Console& console)
{
    std::size_t keep = 0;
    for (std::size_t back = 1; back <= 3 && back <= console.used; ++back) {
        const auto c = static_cast<unsigned char>(console.buffer[console.used - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back)
            keep = back;
        break;
    }
    const std::size_t whole = console.used - keep;
    console_write(console.fd, console.buffer.data(), whole);
    std::copy_n(console.buffer.data() + whole, keep, console.buffer.data());
    console.used = keep;
}

void put_bytes(Console& console, std::string_view bytes)
{
    while (!bytes.empty()) {
        if (console.used == console.buffer.size())
            flush_full_buffer(console);
        const std::size_t n = std::min(bytes.size(), console.buffer.size() - console.used);
        std::copy_n(bytes.data(), n, console.buffer.data() + console.used);
        console.used += n;
        bytes.remove_prefix(n);
    }
}

void put_newline(Console& console)
{
    put_bytes(console, console.crlf ? std::string_view("\r\n") : std::string_view("\n"));
    console.column = 0;
    console.text_row = true;
}

// A byte of the program's own text.
void put_text_byte(Console& console, char c)
{
    if (c == '\n') {
        put_newline(console);
        return;
    }
    // The texts were laid out for an 80-column screen, which starts a new row
    // by itself after the 80th character (the rules are exactly that wide); a
    // wider terminal needs the break written out. Rows that hold file names
    // or dots are left to the terminal.
    if (console.wrap_column > 0 && console.text_row && console.column == console.wrap_column)
        put_newline(console);
    if (c == CONSOLE_BULLET && console.utf8)
        put_bytes(console, UTF8_BULLET);
    else
        put_bytes(console, std::string_view(&c, 1));
    ++console.column;
}

// An argument (a file name) on a terminal: every character that the
// terminal would not just show is a '?' (see console.h).
void put_argument_shown(Console& console, std::string_view arg)
{
    while (!arg.empty()) {
        bool shown = false;
        const std::size_t length = console_character(arg, shown);
        put_bytes(console, shown ? arg.substr(0, length) : std::string_view("?"));
        arg.remove_prefix(length);
        console.text_row = false;
        ++console.column;
    }
}

// An argument (a file name): bytes go out unchanged, unless they reach a
// terminal.
void put_argument(Console& console, std::string_view arg)
{
    if (console.interactive) {
        put_argument_shown(console, arg);
        return;
    }
    for (char c : arg) {
        if (c == '\n') {
            put_newline(console);
            continue;
        }
        put_bytes(console, std::string_view(&c, 1));
        console.text_row = false;
        // UTF-8 continuation bytes do not take a column of their own.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++console.column;
    }
}

void end_print(Console& console)
{
    if (console.interactive)
        flush_buffer(console);
}

}  // namespace

void console_attach(Console& console, int fd, bool interactive, bool utf8)
{
    console.fd = fd;
    console.interactive = interactive;
    console.utf8 = utf8;
    console.crlf = false;
    console.wrap_column = 0;
    console.column = 0;
    console.text_row = true;
    console.used = 0;
}

void console_print(Console& console, std::string_view text, std::string_view arg)
{
    if (console.held != nullptr) {
        console.held->push_back(HeldPrint{std::string(text), std::string(arg), 0});
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            put_argument(console, arg);
            ++i;
            continue;
        }
        put_text_byte(console, text[i]);
    }
    end_print(console);
}

void console_dots(Console& console, std::int64_t count)
{
    constexpr std::string_view DOTS = "................................................................";
    if (console.held != nullptr) {
        if (console.held->empty() || !console.held->back().text.empty())
            console.held->push_back(HeldPrint{});
        console.held->back().dots += count;
        return;
    }
    while (count > 0) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(count, static_cast<std::int64_t>(DOTS.size())));
        put_bytes(console, DOTS.substr(0, n));
        console.text_row = false;
        console.column += static_cast<int>(n);
        count -= static_cast<std::int64_t>(n);
    }
    end_print(console);
}

void console_replay(Console& console, std::vector<HeldPrint>& prints)
{
    std::vector<HeldPrint>* const held = console.held;
    console.held = nullptr;
    for (const HeldPrint& print : prints) {
        if (print.text.empty())
            console_dots(console, print.dots);
        else
            console_print(console, print.text, print.arg);
    }
    console.held = held;
    prints.clear();
}

void console_flush(Console& console)
{
    flush_buffer(console);
}
