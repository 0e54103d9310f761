/*
 * Finds a file name by the last '/' alone.
 */
#include "path.h"

std::size_t file_name_start(std::string_view path)
{
    // "a/b" gives 2; so does "a/", an empty name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}
