// The transcript on POSIX hosts.
#include "console.h"

#include "eintr.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>

namespace {

constexpr int SCREEN_COLUMNS = 80;

// ECMA-48: cursor to the top-left corner, then erase the whole display.
constexpr std::string_view CLEAR_AND_HOME = "\x1b[H\x1b[2J";

bool locale_is_utf8()
{
    if (std::setlocale(LC_CTYPE, "") == nullptr)
        return false;
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

int terminal_columns(int fd)
{
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

}  // namespace

void console_open(Console& console)
{
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    console_attach(console, STDOUT_FILENO, terminal, locale_is_utf8());
    if (terminal && terminal_columns(STDOUT_FILENO) > SCREEN_COLUMNS)
        console.wrap_column = SCREEN_COLUMNS;
}

void console_clear_screen(const Console&)
{
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0)
        return;
    // The controlling terminal itself, so that a redirected standard output
    // never holds the escape sequence.
    const int fd = retry_on_eintr(
        [] { return open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0)
        return;
    // Only a program in the terminal's foreground clears it: one started as
    // a background job (`unfcd *.fcd > log &`) leaves alone the screen that
    // the user goes on typing in.
    if (tcgetpgrp(fd) == getpgrp())
        console_write(fd, CLEAR_AND_HOME.data(), CLEAR_AND_HOME.size());
    close(fd);
}

std::size_t console_character(std::string_view text, bool& shown)
{
    // In the locale that console_open() set, whose idea of a control
    // character holds (in UTF-8 also the line and paragraph separators). A
    // fresh state for each character: the encodings of locales (UTF-8, the
    // single-byte sets, EUC, GB18030) carry none from one to the next.
    std::mbstate_t state{};
    wchar_t c = 0;
    const std::size_t length = std::mbrtowc(&c, text.data(), text.size(), &state);
    // 0 is a NUL; (size_t)-1 a byte that begins no character, (size_t)-2 a
    // character cut short by the end of the name.
    if (length == 0 || length > text.size()) {
        shown = false;
        return 1;
    }
    shown = std::iswcntrl(static_cast<wint_t>(c)) == 0;
    return length;
}

int console_write(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            // A descriptor in non-blocking mode (shared with whoever set it
            // so): wait until it takes more, rather than drop the text.
            pollfd ready{fd, POLLOUT, 0};
            if (retry_on_eintr([&] { return poll(&ready, 1, -1); }) < 0)
                return -1;
            continue;
        }
        if (n == 0)
            return -1;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}
