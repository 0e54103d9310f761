// Windows names: the rules of windows_path.h.
#include "path.h"

#include "windows_path.h"

std::size_t file_name_start(std::string_view path)
{
    return windows_file_name_start(path);
}
