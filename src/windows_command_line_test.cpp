// How a Windows command line is split.
#include "windows_command_line.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace {

struct LineCase {
    const char* line;
    const char* program;
    std::vector<std::string> words;
};

void expect_splits(std::span<const LineCase> cases)
{
    for (const LineCase& c : cases) {
        std::string program = "untouched";
        std::vector<Word> words;
        split_command_line(c.line, program, words);
        EXPECT_EQ(program, c.program) << c.line;
        std::vector<std::string> texts;
        for (const Word& word : words)
            texts.push_back(word.text);
        EXPECT_EQ(texts, c.words) << c.line;
    }
}

const LineCase LINE_CASES[] = {
    {"", "", {}},
    {"unfcd.exe", "unfcd.exe", {}},
    {"unfcd  a.fcd\tb.fcd  ", "unfcd", {"a.fcd", "b.fcd"}},
    // Argument 0: double quotes group, backslashes are plain bytes, and a
    // quote does not end it.
    {"\"C:\\Program Files\\unfcd.exe\" x", "C:\\Program Files\\unfcd.exe", {"x"}},
    {"C:\\a\\\"b c\"\\p.exe\\ x", "C:\\a\\b c\\p.exe\\", {"x"}},
    {"\"Z:\\unfcd.exe\"", "Z:\\unfcd.exe", {}},
    {"'a b' c", "'a", {"b'", "c"}},
    // Double quotes hold blanks; they join what stands around them.
    {"p \"a b\" \"my dir\"\\x.fcd", "p", {"a b", "my dir\\x.fcd"}},
    {"p \"it's\" 'say \"hi there\"'", "p", {"it's", "'say", "hi there'"}},
    {"p \"\" x '' \"a\"\"b\"", "p", {"", "x", "''", "ab"}},
    // A single quote is a plain character, inside double quotes and out.
    {"p it's x", "p", {"it's", "x"}},
    {"p Bob's.fcd Alice's.fcd", "p", {"Bob's.fcd", "Alice's.fcd"}},
    {"p 'c d' '' 'e", "p", {"'c", "d'", "''", "'e"}},
    {"p \"unterminated x", "p", {"unterminated x"}},
    // Backslashes: plain unless before a double quote; there 2n give n and
    // a working quote, 2n+1 give n and a quote that stands for itself.
    {"p C:\\DIR\\X.FCD sub\\ \\\\server\\share x\\",
     "p",
     {"C:\\DIR\\X.FCD", "sub\\", "\\\\server\\share", "x\\"}},
    {"p \\\"q\\\" x\\\\\\\"y", "p", {"\"q\"", "x\\\"y"}},
    {"p \"a\\b c\\\\\" d", "p", {"a\\b c\\", "d"}},
    {"p \"a\\\\\\\\\\\"b c\"", "p", {"a\\\\\"b c"}},
    {"p \\\\\"a b\"", "p", {"\\a b"}},
    {"p 'a \\\"b' '\\\\\"'", "p", {"'a", "\"b'", "'\\'"}},
    {"p \\'x'", "p", {"\\'x'"}},
};

TEST(WindowsCommandLine, Table)
{
    expect_splits(LINE_CASES);
}

// Words as a program passes them on, quoted by the rules that
// CommandLineToArgvW documents: these lines are what Python's
// subprocess.list2cmdline() writes for them. Each splits back into its
// words.
const LineCase QUOTED_CASES[] = {
    {"p \"a b\" c", "p", {"a b", "c"}},
    {"p a\\\"b", "p", {"a\"b"}},
    {"p C:\\DIR\\X.FCD sub\\", "p", {"C:\\DIR\\X.FCD", "sub\\"}},
    {"p a\\\\\\\\\\\"b", "p", {"a\\\\\"b"}},
    {"p \"with space\\\\\"", "p", {"with space\\"}},
    {"p \"\" x", "p", {"", "x"}},
    {"p \"@my list.txt\"", "p", {"@my list.txt"}},
    {"p \\\"quoted\\\"", "p", {"\"quoted\""}},
    {"p \"tab\there\"", "p", {"tab\there"}},
    {"p \"a\\\\\\\"b c\\\\\\\\\"", "p", {"a\\\"b c\\\\"}},
};

TEST(WindowsCommandLine, WhatProgramsWrite)
{
    expect_splits(QUOTED_CASES);
}

// Files dropped on the program: Explorer passes each path, in double quotes
// only when it holds a blank; apostrophes, brackets and the rest as they
// are. cmd's completion and .NET quote the same way.
const LineCase EXPLORER_CASES[] = {
    {"\"C:\\Program Files\\unfcd\\unfcd.exe\" C:\\Games\\Bob's.fcd",
     "C:\\Program Files\\unfcd\\unfcd.exe",
     {"C:\\Games\\Bob's.fcd"}},
    {"C:\\unfcd.exe C:\\Bob's.fcd C:\\Alice's.fcd", "C:\\unfcd.exe", {"C:\\Bob's.fcd", "C:\\Alice's.fcd"}},
    {"C:\\unfcd.exe \"D:\\My Games\\Bob's disc.fcd\" D:\\x[1].fcd \"D:\\a b\\[2] 'c'.fcd\"",
     "C:\\unfcd.exe",
     {"D:\\My Games\\Bob's disc.fcd", "D:\\x[1].fcd", "D:\\a b\\[2] 'c'.fcd"}},
    {"unfcd.exe \"\\\\server\\share\\it's here\\\\\"", "unfcd.exe", {"\\\\server\\share\\it's here\\"}},
    // list2cmdline: quotes only for blanks and tabs, never for an apostrophe.
    {"p 'a' \"'b c'\" @Bob's.lst", "p", {"'a'", "'b c'", "@Bob's.lst"}},
};

TEST(WindowsCommandLine, WhatExplorerPasses)
{
    expect_splits(EXPLORER_CASES);
}

struct FlagCase {
    const char* line;
    bool mask;
    bool argument_file;
};

const FlagCase FLAG_CASES[] = {
    {"p *.fcd", true, false},
    {"p sub\\*.fcd", true, false},
    {"p \"my dir\"\\[ab]?.fcd", true, false},
    {"p \"*.fcd\"", false, false},
    {"p '*.fcd'", true, false},  // a mask for names in single quotes
    {"p \"D:\\a b\\[2]*.fcd\"", false, false},
    {"p D:\\x[1].fcd", true, false},
    {"p \"a*\".fcd", false, false},
    {"p \\\"*.fcd\\\"", true, false},  // the quotes stand for themselves
    {"p @list", false, true},
    {"p @\"my list\"", false, true},
    // Quoted whole, as cmd users and programs quote a name with a blank.
    {"p \"@my list\"", false, true},
    {"p '@list'", false, false},
    {"p @Bob's.lst", false, true},
    {"p \"@\"list", false, true},
    {"p \\\"@list", false, false},  // begins with a double quote
    {"p .\\@lit.fcd", false, false},
    {"p x@list", false, false},
    {"p @*.lst", true, true},
    {"p \"@*.lst\"", false, true},
};

TEST(WindowsCommandLine, MasksAndArgumentFiles)
{
    for (const FlagCase& c : FLAG_CASES) {
        std::string program;
        std::vector<Word> words;
        split_command_line(c.line, program, words);
        ASSERT_EQ(words.size(), 1u) << c.line;
        EXPECT_EQ(words[0].mask, c.mask) << c.line;
        EXPECT_EQ(words[0].argument_file, c.argument_file) << c.line;
    }
}

}  // namespace
