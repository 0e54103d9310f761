// How the host spells paths.
#ifndef UNFCD_PATH_H_
#define UNFCD_PATH_H_

#include <cstddef>
#include <string_view>

// The offset at which the last component of `path` (its file name) begins:
// just past the last directory separator or drive prefix, 0 when there is none.
std::size_t file_name_start(std::string_view path);

#endif  // UNFCD_PATH_H_
