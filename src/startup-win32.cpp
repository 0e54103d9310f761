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

// Appends `text`, in the code page `*context`, to `out` in UTF-8.
void decode_code_page(void* context, std::string_view text, std::string& out)
{
    const UINT code_page = *static_cast<const UINT*>(context);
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

}  // namespace

void build_arguments(Arguments& args, std::wstring_view command_line)
{
    // An argument file that is not UTF-8 (and has no byte-order mark) is in
    // the code page of the transcript, in which `dir /b > list.txt` writes.
    UINT code_page = console_code_page();
    const StartupHost host{.context = &code_page,
                           .separators = "\\/",
                           .root_length = windows_root_length,
                           .open_file = open_argument_file,
                           .read_file = read_argument_file,
                           .close_file = close_argument_file,
                           .decode_code_page = decode_code_page,
                           .list_matches = list_matches,
                           .exists = entry_exists};

    std::string program;
    std::vector<Word> words;
    split_command_line(utf8_from_wide(command_line), program, words);
    expand_arguments(args, program.empty() ? "unfcd" : program, std::move(words), host);
}
