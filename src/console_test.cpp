#include "console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Runs `body` against a console that writes into a temporary file and
// returns every byte that reached the file.
template <typename Body>
std::string transcript(bool interactive, bool utf8, int wrap_column, Body body)
{
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    auto console = std::make_unique<Console>();
    console_attach(*console, fileno(file), interactive, utf8);
    console->wrap_column = wrap_column;
    body(*console);
    console_flush(*console);
    std::string bytes;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back(static_cast<char>(c));
    std::fclose(file);
    return bytes;
}

TEST(Console, SubstitutesTheArgumentUnchanged)
{
    EXPECT_EQ(transcript(false, true, 0, [](Console& c) { console_print(c, "CONVERTING %s ", "a\xFE.fcd"); }),
              "CONVERTING a\xFE.fcd ");
}

TEST(Console, BulletFollowsTheCharacterSet)
{
    auto bullet = [](Console& c) { console_print(c, " \xFE x\n"); };
    EXPECT_EQ(transcript(false, false, 0, bullet), " \xFE x\n");
    EXPECT_EQ(transcript(false, true, 0, bullet), " \xE2\x96\xA0 x\n");
}

TEST(Console, DotsComeInOneGo)
{
    EXPECT_EQ(transcript(true, false, 0, [](Console& c) { console_dots(c, 130); }), std::string(130, '.'));
    EXPECT_EQ(transcript(true, false, 0, [](Console& c) { console_dots(c, 0); }), "");
}

TEST(Console, WideTerminalGetsTheBreakOfAn80ColumnScreen)
{
    const std::string rule = "--[ X ]" + std::string(73, '-');
    auto print = [&](Console& c) {
        console_print(c, "\n");
        console_print(c, rule + " \xFE y\n");
        console_print(c, "short\n");
    };
    EXPECT_EQ(transcript(true, false, 80, print), "\n" + rule + "\n \xFE y\nshort\n");
    EXPECT_EQ(transcript(true, false, 0, print), "\n" + rule + " \xFE y\nshort\n");
    // The UTF-8 bullet is one column, not three.
    EXPECT_EQ(transcript(true, true, 80, [&](Console& c) { console_print(c, rule + "\xFE\xFE\n"); }),
              rule + "\n\xE2\x96\xA0\xE2\x96\xA0\n");
}

TEST(Console, RowsWithNamesOrDotsAreLeftToTheTerminal)
{
    // "CONVERTING " and a 69-byte name fill 80 columns; the blank after it
    // is not a rule's wrap.
    const std::string name(69, 'n');
    const auto run = [&](Console& c) {
        console_print(c, "CONVERTING %s ", name);
        console_dots(c, 100);
        console_print(c, ". success\n");
    };
    EXPECT_EQ(transcript(true, false, 80, run),
              "CONVERTING " + name + " " + std::string(100, '.') + ". success\n");
}

TEST(Console, LongTranscriptPassesThroughTheBuffer)
{
    const std::string line(1000, 'x');
    const std::string out = transcript(false, false, 0, [&](Console& c) {
        for (int i = 0; i < 40; ++i)
            console_print(c, "%s\n", line);
    });
    ASSERT_EQ(out.size(), 40u * 1001u);
    EXPECT_EQ(out.substr(0, 1001), line + "\n");
}

}  // namespace
