// A file system kept in memory, reached through a StartupHost, for the
// start-up's unit tests.
#ifndef UNFCD_STARTUP_HOST_TEST_H_
#define UNFCD_STARTUP_HOST_TEST_H_

#include "argument_file.h"
#include "startup_host.h"
#include "words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct FakeHost {
    std::map<std::string, std::string> files;              // path -> contents
    std::map<std::string, std::vector<std::string>> dirs;  // path -> entry names
    std::map<std::string, std::int64_t> fails_at;          // path -> offset where reads fail
    std::map<std::string, int> failing_read;               // path -> the read (from 1) that fails
    std::map<std::string, int> reads;                      // path -> reads made
    std::map<std::intptr_t, std::string> open;             // handle -> path
    std::intptr_t next_handle = 3;
    std::vector<std::string> opened;
    std::size_t (*root_length)(std::string_view path) = nullptr;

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

    static FakeHost& of(void* context) { return *static_cast<FakeHost*>(context); }

    static std::intptr_t open_file(void* context, const std::string& path, FileIdentity& id,
                                   std::int64_t& size)
    {
        FakeHost& host = of(context);
        const auto file = host.files.find(normal(path));
        if (file == host.files.end() || path.ends_with('/'))
            return -1;
        id.inode = std::hash<std::string>{}(file->first);
        size = static_cast<std::int64_t>(file->second.size());
        host.opened.push_back(path);
        host.open[host.next_handle] = file->first;
        return host.next_handle++;
    }

    static std::int64_t read_file(void* context, std::intptr_t handle, std::int64_t offset, char* buffer,
                                  std::size_t count)
    {
        FakeHost& host = of(context);
        const std::string& path = host.open.at(handle);
        const auto failing = host.failing_read.find(path);
        if (++host.reads[path] == (failing != host.failing_read.end() ? failing->second : 0))
            return -1;
        const auto fails = host.fails_at.find(path);
        if (fails != host.fails_at.end()) {
            if (offset >= fails->second)
                return -1;
            count = std::min(count, static_cast<std::size_t>(fails->second - offset));
        }
        const std::string& contents = host.files.at(path);
        if (offset >= static_cast<std::int64_t>(contents.size()))
            return 0;
        return static_cast<std::int64_t>(contents.copy(buffer, count, static_cast<std::size_t>(offset)));
    }

    static void close_file(void* context, std::intptr_t handle) { of(context).open.erase(handle); }

    static bool list_matches(void* context, const std::string& path, const ComponentMask& mask,
                             std::vector<std::string>& names)
    {
        FakeHost& host = of(context);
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
        FakeHost& host = of(context);
        const std::string entry = normal(path);
        return host.dirs.contains(entry) || (host.files.contains(entry) && !path.ends_with('/'));
    }

    StartupHost host()
    {
        StartupHost h;
        h.context = this;
        h.open_file = open_file;
        h.read_file = read_file;
        h.close_file = close_file;
        h.list_matches = list_matches;
        h.exists = exists;
        h.root_length = root_length;
        return h;
    }

    // The user's arguments after reading `command_line`'s words: from an
    // argument file when `from_file`, else as a POSIX shell hands them over.
    std::vector<std::string> run(const std::vector<std::string>& command_line, bool expand_masks = false)
    {
        std::vector<Word> words;
        for (const std::string& text : command_line) {
            Word& word = words.emplace_back(command_line_word(text));
            // As a host whose shell leaves masks alone would mark them.
            word.mask = expand_masks && text.find_first_of("*?[") != std::string::npos;
        }
        Arguments args;
        expand_arguments(args, "unfcd", std::move(words), host());
        EXPECT_TRUE(open.empty()) << "argument files left open";
        EXPECT_EQ(args.vector.size(), args.words.size() + 1);
        EXPECT_EQ(args.vector.back(), nullptr);
        EXPECT_EQ(args.words.front(), "unfcd");
        for (std::size_t i = 0; i < args.words.size(); ++i)
            EXPECT_EQ(args.vector[i], args.words[i].data());
        return {args.words.begin() + 1, args.words.end()};
    }

    // The arguments that a list file holding `text` gives.
    std::vector<std::string> list(const std::string& text)
    {
        files["list"] = text;
        return run({"@list"});
    }
};

using Strings = std::vector<std::string>;

#endif  // UNFCD_STARTUP_HOST_TEST_H_
