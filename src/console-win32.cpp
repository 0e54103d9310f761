// The transcript on Windows.
//
// Standard output is written in binary mode, with "\n" sent as CR LF by the
// console module, so that no other byte is translated. The text is UTF-8
// inside the program. On the console itself it goes out as UTF-16 through
// WriteConsoleW, which shows the bullet as U+25A0 and file names in full
// whatever the console's code page (each control character of a name as
// '?', see console.h). Redirected, it is written in the console's output
// code page (the OEM code page when there is no console), as every console
// program's output is read: in code page 437 or 850 the bullet is the byte
// 0xFE, in UTF-8 (65001) it is U+25A0, and a character the code page lacks
// becomes '?'.
#include "console-win32.h"

#include "key_wait.h"
#include "wide-win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int SCREEN_COLUMNS = 80;
constexpr int STDOUT_FD = 1;

// The console's screen buffer behind `fd`, or nullptr when `fd` is not a
// console.
HANDLE console_behind(int fd)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

// Whether the code page holds characters beyond the Basic Multilingual
// Plane: UTF-8, UTF-7 and GB18030 do, and no other.
bool holds_every_plane(UINT code_page)
{
    return code_page == CP_UTF8 || code_page == CP_UTF7 || code_page == 54936;
}

// `text` (UTF-8) in the code page `code_page`, each character it lacks as
// '?' (no "best fit" look-alikes; in UTF-8 a lone surrogate of a name
// becomes U+FFFD); empty when the code page is unusable.
std::string encode_for_code_page(std::string_view text, UINT code_page)
{
    std::wstring wide = wide_from_utf8(text);
    if (!holds_every_plane(code_page)) {
        // A character beyond the BMP, two UTF-16 units, would give a '?'
        // for each; as U+FFFD, which no such code page holds either, it
        // gives one.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < wide.size(); ++i, ++kept) {
            const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size()
                && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
            wide[kept] = pair ? L'\xFFFD' : wide[i];
            i += pair ? 1 : 0;
        }
        wide.resize(kept);
    }
    if (wide.empty() || wide.size() > INT_MAX)
        return {};
    const int units = static_cast<int>(wide.size());
    // UTF-8 and some other code pages take no flags.
    DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(code_page, flags, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (n == 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        n = WideCharToMultiByte(code_page, flags, wide.data(), units, nullptr, 0, nullptr, nullptr);
    }
    if (n <= 0)
        return {};
    std::string bytes(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(code_page, flags, wide.data(), units, bytes.data(), n, nullptr, nullptr) != n)
        return {};
    return bytes;
}

struct CloseHandleOf {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// Whether `key` is a key press that ends the wait: not the release of a key,
// nor a modifier or lock key pressed alone.
bool ends_wait(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return false;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return false;
    default:
        return true;
    }
}

int write_bytes(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const auto want = static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
        const int n = _write(fd, data, want);
        if (n <= 0)
            return -1;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int write_console(HANDLE console, const char* data, std::size_t size)
{
    const std::wstring text = wide_from_utf8(std::string_view(data, size));
    const wchar_t* rest = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // Kept well below the limit of what one call accepts.
        const auto want = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
        DWORD written = 0;
        if (!WriteConsoleW(console, rest, want, &written, nullptr) || written == 0)
            return -1;
        rest += written;
        left -= written;
    }
    return 0;
}

}  // namespace

void console_open(Console& console)
{
    _setmode(STDOUT_FD, _O_BINARY);
    HANDLE screen = console_behind(STDOUT_FD);
    // The bullet goes out as U+25A0 in the UTF-8 that console_write() turns
    // into UTF-16 for the console or into the code page otherwise.
    console_attach(console, STDOUT_FD, screen != nullptr, true);
    console.crlf = true;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen != nullptr && GetConsoleScreenBufferInfo(screen, &info) && info.dwSize.X > SCREEN_COLUMNS)
        console.wrap_column = SCREEN_COLUMNS;
}

void console_clear_screen(const Console&)
{
    // The console the program runs in, whatever standard output is.
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE)
        return;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen, &info)) {
        // The visible window becomes blanks in the current colours, and the
        // cursor goes to its top-left corner.
        const SMALL_RECT window = info.srWindow;
        const auto width = static_cast<DWORD>(window.Right - window.Left + 1);
        for (SHORT row = window.Top; row <= window.Bottom; ++row) {
            const COORD start{window.Left, row};
            DWORD done = 0;
            FillConsoleOutputCharacterW(screen, L' ', width, start, &done);
            FillConsoleOutputAttribute(screen, info.wAttributes, width, start, &done);
        }
        SetConsoleCursorPosition(screen, COORD{window.Left, window.Top});
    }
    CloseHandle(screen);
}

std::size_t console_character(std::string_view text, bool& shown)
{
    // A console that acts on escape sequences takes them in the C0 form
    // (ESC) and in the C1 one alike.
    char32_t c = 0;
    const std::size_t length = utf8_decode(text, c);
    if (length == 0) {
        shown = false;
        return 1;
    }
    shown = c >= 0x20 && (c < 0x7F || c > 0x9F);
    return length;
}

int console_write(int fd, const char* data, std::size_t size)
{
    if (HANDLE screen = console_behind(fd); screen != nullptr)
        return write_console(screen, data, size);
    // Other descriptors than standard output (the unit tests' files) take
    // the bytes as they are.
    if (fd != STDOUT_FD || size == 0)
        return write_bytes(fd, data, size);
    const std::string text = encode_for_code_page(std::string_view(data, size), console_code_page());
    // Should the code page be unusable, the text goes out in UTF-8.
    if (text.empty())
        return write_bytes(fd, data, size);
    return write_bytes(fd, text.data(), text.size());
}

void console_wait_for_key(Console& console)
{
    ConsoleFacts facts;
    // Asked for room for two: enough to tell one process from more (a
    // larger count comes back when the list does not fit).
    DWORD ids[2] = {};
    facts.processes = GetConsoleProcessList(ids, 2);
    facts.output_is_console = console_behind(STDOUT_FD) != nullptr;
    HANDLE opened = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    const std::unique_ptr<void, CloseHandleOf> input(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    DWORD mode = 0;
    facts.input_is_console = input != nullptr && GetConsoleMode(input.get(), &mode);
    if (!waits_for_key(facts))
        return;
    struct Wait {
        Console& console;
        HANDLE input;
    } wait{console, input.get()};
    const KeyWaitConsole keys{
        .context = &wait,
        .show_line =
            [](void* context) {
        Console& shown = static_cast<Wait*>(context)->console;
        console_print(shown, KEY_WAIT_LINE);
        console_flush(shown);
        },
        .discard_typed = [](void* context) { FlushConsoleInputBuffer(static_cast<Wait*>(context)->input); },
        .read_input =
            [](void* context) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(static_cast<Wait*>(context)->input, &record, 1, &read) || read == 0)
            return KeyInput::none;
        return ends_wait(record) ? KeyInput::closing_key : KeyInput::other;
        },
        };
    wait_for_key(keys);
}
