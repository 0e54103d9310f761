// What the start-up needs from the host to read argument files and expand
// masks: each host provides a StartupHost (startup-posix.cpp,
// startup-win32.cpp), and the unit tests one kept in memory.
#ifndef UNFCD_STARTUP_HOST_H_
#define UNFCD_STARTUP_HOST_H_

#include "input_file.h"
#include "mask.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// `context` is passed to every call.
struct StartupHost {
    void* context = nullptr;
    // The bytes that separate path components ("/" on POSIX).
    std::string_view separators = "/";
    // The length of the part at the start of `path` that names where the
    // path begins and is taken as typed, never matched: a drive such as
    // "C:" on Windows. None when not set.
    std::size_t (*root_length)(std::string_view path) = nullptr;
    // Opens `path` as an argument file: only a regular file, and without
    // ever blocking. Sets `id` and `size` and returns a handle >= 0, or -1.
    std::intptr_t (*open_file)(void* context, const std::string& path, FileIdentity& id,
                               std::int64_t& size) = nullptr;
    // Reads up to `count` bytes at `offset`. Returns the number read, 0 at
    // the end of the file, -1 on an error.
    std::int64_t (*read_file)(void* context, std::intptr_t handle, std::int64_t offset, char* buffer,
                              std::size_t count) = nullptr;
    void (*close_file)(void* context, std::intptr_t handle) = nullptr;
    // Appends `text`, in the host's code page, to `out` in UTF-8: how an
    // argument file is read that has no byte-order mark and is not UTF-8
    // (list_text.h). None where names are bytes, which such a file then
    // holds as they are.
    void (*decode_code_page)(void* context, std::string_view text, std::string& out) = nullptr;
    // The same in a second code page, in which the host's tools write text
    // too (Windows: the ANSI one, beside the console's): a name or mask in
    // such a file that finds no entry as read in the first is looked for as
    // read in this one. None where there is no other.
    void (*decode_other_code_page)(void* context, std::string_view text, std::string& out) = nullptr;
    // Appends to `names` the name of every entry of the directory `path`
    // that `mask` matches (component_matches()) and that the host does not
    // count as hidden. Returns whether the directory could be read.
    bool (*list_matches)(void* context, const std::string& path, const ComponentMask& mask,
                         std::vector<std::string>& names) = nullptr;
    // Whether any directory entry stands under `path`.
    bool (*exists)(void* context, const std::string& path) = nullptr;
    // Whether `path`, exactly as written, names an existing entry: then a
    // word that holds wildcards is that entry, not a mask, and so is a line
    // of an argument file that holds blanks or quotes (list_text.h). Unlike
    // `exists`, false where the host would name another entry by it (Win32
    // drops the blanks and dots at the end of a name).
    bool (*names_entry)(void* context, const std::string& path) = nullptr;
};

#endif  // UNFCD_STARTUP_HOST_H_
