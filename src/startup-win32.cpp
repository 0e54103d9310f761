// The start-up on Windows: the command line is split here (see
// windows_command_line.h) and its masks are expanded by the rules of
// argument files; files and directories are reached through the Win32
// calls, with UTF-16 names there and UTF-8 ones everywhere else.
#include "startup-win32.h"

#include "argument_file.h"
#include "input_file.h"
#include "mask.h"
#include "startup_host.h"
#include "windows_command_line.h"
#include "windows_path.h"

#include "wide-win32.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace {

std::intptr_t open_argument_file(void*, const std::string& path, FileIdentity& id, std::int64_t& size)
{
    return open_regular_file(path.c_str(), id, size);
}

std::int64_t read_argument_file(void*, std::intptr_t handle, std::int64_t offset, char* buffer,
                                std::size_t count)
{
    // A read at an offset of its own, on a handle opened for synchronous use.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, std::numeric_limits<DWORD>::max()));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, want, &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

void close_argument_file(void*, std::intptr_t handle)
{
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// The code pages that an argument file without a byte-order mark that is
// not UTF-8 is read in.
struct CodePages {
    // That of the transcript, in which `dir /b > list.txt` writes.
    UINT console = CP_UTF8;
    // The ANSI code page, in which Notepad ("ANSI") and PowerShell's
    // Set-Content write, where it is another.
    UINT ansi = CP_UTF8;
};

// Appends `text`, in the code page `code_page`, to `out` in UTF-8.
void decode(UINT code_page, std::string_view text, std::string& out)
{
    // In UTF-8 itself the text (which is not UTF-8) stays as it is, and each
    // byte of it that is not part of a sequence reaches the Win32 calls as
    // a U+FFFD of its own; so does all of it when the code page is unusable.
    if (code_page == CP_UTF8 || text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        out.append(text);
        return;
    }
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(units, 0)), L'\0');
    if (units <= 0 || MultiByteToWideChar(code_page, 0, text.data(), length, wide.data(), units) != units) {
        out.append(text);
        return;
    }
    out += utf8_from_wide(wide);
}

void decode_console(void* context, std::string_view text, std::string& out)
{
    decode(static_cast<const CodePages*>(context)->console, text, out);
}

void decode_ansi(void* context, std::string_view text, std::string& out)
{
    decode(static_cast<const CodePages*>(context)->ansi, text, out);
}

struct CloseSearch {
    void operator()(HANDLE handle) const { FindClose(handle); }
};

bool list_matches(void*, const std::string& path, const ComponentMask& mask, std::vector<std::string>& names)
{
    // Every entry of the directory is listed ("dir\*", or "C:*" for the
    // current directory of a drive) and matched here, by the start-up's
    // rules rather than by those of FindFirstFile (which knows no sets and
    // matches short names too).
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':')
        pattern.push_back('\\');
    pattern.push_back('*');
    const std::wstring wide = wide_from_utf8(pattern);
    WIN32_FIND_DATAW entry{};
    HANDLE first = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    const std::unique_ptr<void, CloseSearch> search(first);
    do {
        // Hidden entries are left out, as are names that begin with '.'
        // ("." and ".." among them), which the matcher never takes.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0)
            continue;
        std::string name = utf8_from_wide(entry.cFileName);
        if (component_matches(mask, name))
            names.push_back(std::move(name));
    } while (FindNextFileW(search.get(), &entry));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

bool entry_exists(void*, const std::string& path)
{
    return GetFileAttributesW(wide_from_utf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool names_entry(void* context, const std::string& path)
{
    // Win32 drops the blanks and dots at the end of a path's last
    // component, and so would name "x.fcd" by "x.fcd ": such a path names
    // no entry as written. Nor does one with a character that no name
    // holds, which the call could take for a wildcard.
    const std::size_t last = path.find_last_of("\\/:");
    const std::string_view name = std::string_view(path).substr(last == std::string::npos ? 0 : last + 1);
    if (name.empty() || (name != "." && name != ".." && (name.ends_with(' ') || name.ends_with('.')))
        || path.find_first_of("*?<>|\"") != std::string::npos)
        return false;
    return entry_exists(context, path);
}

}  // namespace

void build_arguments(Arguments& args, std::wstring_view command_line)
{
    CodePages code_pages{.console = console_code_page(), .ansi = GetACP()};
    const StartupHost host{.context = &code_pages,
                           .separators = "\\/",
                           .root_length = windows_root_length,
                           .open_file = open_argument_file,
                           .read_file = read_argument_file,
                           .close_file = close_argument_file,
                           .decode_code_page = decode_console,
                           .decode_other_code_page = code_pages.ansi != code_pages.console ? decode_ansi
                                                                                           : nullptr,
                           .list_matches = list_matches,
                           .exists = entry_exists,
                           .names_entry = names_entry};

    std::string program;
    std::vector<Word> words;
    split_command_line(utf8_from_wide(command_line), program, words);
    expand_arguments(args, program.empty() ? "unfcd" : program, std::move(words), host);
}
