// The in-memory file system, with what the start-up's unit tests ask of it.
#ifndef UNFCD_STARTUP_HOST_TEST_H_
#define UNFCD_STARTUP_HOST_TEST_H_

#include "argument_file.h"
#include "memory_host_test.h"
#include "words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct FakeHost : MemoryHost {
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
        EXPECT_EQ(bad_closes, 0) << "a handle closed that was not open";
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
