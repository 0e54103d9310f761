// How Windows spells paths: '\' and '/' both separate directories, and a
// drive prefix such as "C:" (which may stand alone, "C:GAME.FCD" naming a
// file in drive C's current directory) ends the directory part too. Plain
// string logic, built on every host (the Windows host layer uses it,
// path-win32.cpp and startup-win32.cpp).
#ifndef UNFCD_WINDOWS_PATH_H_
#define UNFCD_WINDOWS_PATH_H_

#include <cstddef>
#include <string_view>

// The offset at which the last component of `path` (its file name) begins:
// just past the last '\' or '/', or past a drive prefix when there is none;
// 0 when there is neither.
std::size_t windows_file_name_start(std::string_view path);

// The length of a path's root, taken as typed when a mask is expanded: a
// drive ("C:"), after a "\\?\" or "\\.\" prefix if any, or such a prefix.
std::size_t windows_root_length(std::string_view path);

#endif  // UNFCD_WINDOWS_PATH_H_
