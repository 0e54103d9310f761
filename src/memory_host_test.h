// A file system kept in memory, reached through a StartupHost: the start-up's
// unit tests and its fuzz target run the start-up against it. Knows nothing
// of any test framework.
#ifndef UNFCD_MEMORY_HOST_TEST_H_
#define UNFCD_MEMORY_HOST_TEST_H_

#include "mask.h"
#include "startup_host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct MemoryHost {
    std::map<std::string, std::string> files;              // path -> contents
    std::map<std::string, std::vector<std::string>> dirs;  // path -> entry names, in listing order
    std::string unopenable;                                // a file that cannot be opened
    std::map<std::string, std::int64_t> fails_at;          // path -> offset where reads fail
    std::map<std::string, int> failing_read;               // path -> the read (from 1) that fails
    bool fail_in_every_opening = false;                    // count that read in each opening, not over all
    std::map<std::string, int> reads;                      // path -> reads made, over all openings
    bool failed = false;                                   // a read was made to fail
    int bad_closes = 0;                                    // closes of a handle that was not open
    std::map<std::intptr_t, std::string> open;             // handle -> path
    std::map<std::intptr_t, int> reads_of;                 // handle -> reads made through it
    std::intptr_t next_handle = 3;
    std::vector<std::string> opened;  // every path opened, as asked for
    std::size_t (*root_length)(std::string_view path) = nullptr;
    bool latin1_code_page = false;  // a host with a code page: Latin-1, simply
    // A host with two (as Windows has the console's and the ANSI one): a
    // code page with the é of code page 437 (0x82, and Θ at 0xE9) first,
    // then Latin-1, whose é is that of 1252.
    bool two_code_pages = false;

    // "./a//" and "a" are the same entry; "" is ".".
    static std::string normal(std::string path)
    {
        for (std::size_t twice; (twice = path.find("//")) != std::string::npos;)
            path.erase(twice, 1);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        while (path.starts_with("./"))
            path.erase(0, 2);
        return path.empty() ? "." : path;
    }

    // Whether the directory `dir` lists `name`.
    bool lists(const std::string& dir, const std::string& name) const
    {
        const auto entries = dirs.find(normal(dir));
        return entries != dirs.end()
            && std::find(entries->second.begin(), entries->second.end(), name) != entries->second.end();
    }

    static MemoryHost& of(void* context) { return *static_cast<MemoryHost*>(context); }

    static std::intptr_t open_file(void* context, const std::string& path, FileIdentity& id,
                                   std::int64_t& size)
    {
        MemoryHost& host = of(context);
        const std::string key = normal(path);
        const auto file = host.files.find(key);
        if (file == host.files.end() || path.ends_with('/') || key == host.unopenable)
            return -1;
        id.inode = std::hash<std::string>{}(key);
        size = static_cast<std::int64_t>(file->second.size());
        host.opened.push_back(path);
        host.open[host.next_handle] = key;
        return host.next_handle++;
    }

    static std::int64_t read_file(void* context, std::intptr_t handle, std::int64_t offset, char* buffer,
                                  std::size_t count)
    {
        MemoryHost& host = of(context);
        const std::string& path = host.open.at(handle);
        const int read = host.fail_in_every_opening ? ++host.reads_of[handle] : host.reads[path] + 1;
        ++host.reads[path];
        const auto failing = host.failing_read.find(path);
        if (failing != host.failing_read.end() && read == failing->second) {
            host.failed = true;
            return -1;
        }
        const auto fails = host.fails_at.find(path);
        if (fails != host.fails_at.end()) {
            if (offset >= fails->second) {
                host.failed = true;
                return -1;
            }
            count = std::min(count, static_cast<std::size_t>(fails->second - offset));
        }
        const std::string& contents = host.files.at(path);
        if (offset < 0 || offset >= static_cast<std::int64_t>(contents.size()))
            return 0;
        return static_cast<std::int64_t>(contents.copy(buffer, count, static_cast<std::size_t>(offset)));
    }

    static void close_file(void* context, std::intptr_t handle)
    {
        MemoryHost& host = of(context);
        if (host.open.erase(handle) != 1)
            ++host.bad_closes;
    }

    static bool list_matches(void* context, const std::string& path, const ComponentMask& mask,
                             std::vector<std::string>& names)
    {
        const MemoryHost& host = of(context);
        const auto dir = host.dirs.find(normal(path));
        if (dir == host.dirs.end())
            return false;
        for (const std::string& name : dir->second) {
            if (component_matches(mask, name))
                names.push_back(name);
        }
        return true;
    }

    static bool exists(void* context, const std::string& path)
    {
        const MemoryHost& host = of(context);
        const std::string entry = normal(path);
        return host.dirs.contains(entry) || (host.files.contains(entry) && !path.ends_with('/'));
    }

    // Latin-1, whose bytes are the first 256 code points.
    static void decode_latin1(void*, std::string_view text, std::string& out)
    {
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                out.push_back(c);
            } else {
                out.push_back(static_cast<char>(0xC0 | (b >> 6)));
                out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
            }
        }
    }

    // Latin-1, but for the two bytes that code page 437 reads otherwise.
    static void decode_oem(void*, std::string_view text, std::string& out)
    {
        for (const char c : text) {
            if (c == '\x82')
                out += "\xC3\xA9";
            else if (c == '\xE9')
                out += "\xCE\x98";
            else
                decode_latin1(nullptr, std::string_view(&c, 1), out);
        }
    }

    StartupHost host()
    {
        StartupHost h;
        h.context = this;
        h.open_file = open_file;
        h.read_file = read_file;
        h.close_file = close_file;
        h.decode_code_page = two_code_pages ? decode_oem : latin1_code_page ? decode_latin1 : nullptr;
        h.decode_other_code_page = two_code_pages ? decode_latin1 : nullptr;
        h.list_matches = list_matches;
        h.exists = exists;
        h.names_entry = exists;
        h.root_length = root_length;
        return h;
    }
};

#endif  // UNFCD_MEMORY_HOST_TEST_H_
