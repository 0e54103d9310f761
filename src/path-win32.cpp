// Windows names: '\\' and '/' both separate directories, and a drive prefix
// such as "C:" (which may stand alone, "C:GAME.FCD" naming a file in drive
// C's current directory) ends the directory part too.
#include "path.h"

std::size_t file_name_start(std::string_view path)
{
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos)
        return separator + 1;
    const bool drive = path.size() >= 2 && path[1] == ':'
        && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 2 : 0;
}
