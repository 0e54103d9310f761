// Windows paths as strings (see windows_path.h).
#include "windows_path.h"

namespace {

// Both offsets come from plain character tests on the string, with no system call, and share one
// drive test: an ASCII letter followed by a colon.
bool is_drive_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_drive(std::string_view path)
{
    return path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':';
}

}  // namespace

std::size_t windows_file_name_start(std::string_view path)
{
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos)
        return separator + 1;
    return has_drive(path) ? 2 : 0;
}

std::size_t windows_root_length(std::string_view path)
{
    std::size_t root = 0;
    if (path.size() >= 4 && path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.')
        && path[3] == '\\')
        root = 4;
    // root is 0 or 4 and within the size, so substr() cannot throw; "\\?\C:\x" goes from 4 to 6.
    if (has_drive(path.substr(root)))
        root += 2;
    return root;
}
