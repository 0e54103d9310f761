// The start-up on Windows: the command line is split here (see
// startup-win32.h) and its masks are expanded by the rules of argument
// files; files and directories are reached through the Win32 calls, with
// UTF-16 names there and UTF-8 ones everywhere else.
#include "startup-win32.h"

#include "argument_file.h"
#include "input_file.h"
#include "mask.h"
#include "startup_host.h"

#include "wide-win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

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

bool is_drive_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

void split_command_line(std::string_view line, std::string& program, std::vector<Word>& words)
{
    // Argument 0: no escapes, double quotes only group.
    program.clear();
    std::size_t i = 0;
    for (bool in_quotes = false; i < line.size() && (in_quotes || !is_blank(line[i])); ++i) {
        if (line[i] == '"')
            in_quotes = !in_quotes;
        else
            program.push_back(line[i]);
    }

    Word word;
    bool in_word = false;  // a word has begun (an empty "" begins one too)
    char quote = 0;        // the quote character whose stretch is open, or 0
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\') {
            std::size_t run = 0;
            while (i + run < line.size() && line[i + run] == '\\')
                ++run;
            in_word = true;
            const bool before_quote = i + run < line.size() && line[i + run] == '"';
            for (std::size_t n = before_quote ? run / 2 : run; n > 0; --n)
                append_to_word(word, '\\', quote != 0);
            i += run;
            if (before_quote && run % 2 == 1) {
                append_to_word(word, '"', true);
                ++i;
            }
            continue;
        }
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                append_to_word(word, c, true);
        } else if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (is_blank(c)) {
            if (in_word) {
                words.push_back(std::move(word));
                word = Word{};
                in_word = false;
            }
        } else {
            append_to_word(word, c, false);
            in_word = true;
        }
        ++i;
    }
    if (in_word)
        words.push_back(std::move(word));
}

std::size_t windows_root_length(std::string_view path)
{
    std::size_t root = 0;
    if (path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.')
        && path[3] == '\\')
        root = 4;
    if (path.size() >= root + 2 && is_drive_letter(path[root]) && path[root + 1] == ':')
        root += 2;
    return root;
}

void build_arguments(Arguments& args, std::wstring_view command_line)
{
    const StartupHost host{.separators = "\\/",
                           .root_length = windows_root_length,
                           .open_file = open_argument_file,
                           .read_file = read_argument_file,
                           .close_file = close_argument_file,
                           .list_matches = list_matches,
                           .exists = entry_exists};

    std::string program;
    std::vector<Word> words;
    split_command_line(utf8_from_wide(command_line), program, words);
    expand_arguments(args, program.empty() ? "unfcd" : program, std::move(words), host);
}
