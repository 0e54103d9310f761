#include "console.h"

#include "console_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Runs `body` against a console attached with `interactive` to a channel
// that keeps every write call apart, then flushes it; returns the bytes of
// each write, in order.
std::vector<std::string> writes_of(bool interactive, const std::function<void(Console&)>& body)
{
    WriteChannel channel;
    if (!open_write_channel(channel))
        return {};
    auto console = std::make_unique<Console>();
    console_attach(*console, channel.fd, interactive, false);
    body(*console);
    console_flush(*console);
    close_writer(channel);
    std::vector<std::string> writes;
    for (std::string bytes; next_write(channel, bytes);)
        writes.push_back(bytes);
    close_reader(channel);
    return writes;
}

TEST(Console, ChannelKeepsEveryWriteApart)
{
    // The channel itself: two writes arrive as two pieces, a large one whole.
    const std::vector<std::string> writes = writes_of(false, [](Console& c) {
        console_write(c.fd, "ab", 2);
        console_write(c.fd, std::string(100000, 'x').data(), 100000);
    });
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "ab");
    EXPECT_EQ(writes[1], std::string(100000, 'x'));
}

// Runs `body` against a console that writes into a temporary file and
// sets `bytes` to every byte that reached the file.
template <typename Body>
void run_on_file(bool interactive, bool utf8, int wrap_column, Body body, std::string& bytes)
{
    bytes.clear();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    auto console = std::make_unique<Console>();
    console_attach(*console, fileno(file), interactive, utf8);
    console->wrap_column = wrap_column;
    body(*console);
    console_flush(*console);
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back(static_cast<char>(c));
    std::fclose(file);
}

// The same, returning the bytes (none when no temporary file could be made,
// which has failed the test already).
template <typename Body>
std::string transcript(bool interactive, bool utf8, int wrap_column, Body body)
{
    std::string bytes;
    run_on_file(interactive, utf8, wrap_column, body, bytes);
    return bytes;
}

TEST(Console, SubstitutesTheArgumentUnchanged)
{
    EXPECT_EQ(transcript(false, true, 0, [](Console& c) { console_print(c, "CONVERTING %s ", "a\xFE.fcd"); }),
              "CONVERTING a\xFE.fcd ");
}

TEST(Console, NamesOnATerminalShowNoControlCharacter)
{
    // Each C0 control and DEL in a name is a '?' on a terminal; every other
    // ASCII character is shown as it is.
    for (int byte = 1; byte < 0x80; ++byte) {
        const std::string name = std::string("a") + static_cast<char>(byte) + "b";
        const bool control = byte < 0x20 || byte == 0x7F;
        EXPECT_EQ(transcript(true, false, 0, [&](Console& c) { console_print(c, "%s", name); }),
                  control ? "a?b" : name)
            << "byte " << byte;
    }
    // A name that would clear the screen, retitle the window, ring the bell
    // and break the status line, with the program's own bullet and line end
    // around it: those stay, on a terminal and off it, in either character
    // set; redirected, the name goes out byte for byte.
    const std::string name = "esc\x1b[2Jclear\x1b]0;pwned\a\n\r.fcd";
    const auto print = [&](Console& c) { console_print(c, "CONVERTING %s \xFE\n", name); };
    EXPECT_EQ(transcript(true, false, 0, print), "CONVERTING esc?[2Jclear?]0;pwned???.fcd \xFE\n");
    EXPECT_EQ(transcript(true, true, 0, print), "CONVERTING esc?[2Jclear?]0;pwned???.fcd \xE2\x96\xA0\n");
    EXPECT_EQ(transcript(false, false, 0, print), "CONVERTING " + name + " \xFE\n");
}

TEST(Console, Utf8NamesOnATerminal)
{
    const Utf8Names utf8;
    if (!utf8.ok()) {
        // Where everything the tests need is installed, this is a failure.
        const char* ci = std::getenv("CI");
        ASSERT_FALSE(ci != nullptr && std::string_view(ci) == "true") << "no UTF-8 locale (CI=true)";
        GTEST_SKIP() << "no UTF-8 locale";
    }
    // Whole characters are shown as they are; a C1 control (the one-byte
    // forms of the terminal's escape sequences among them) and each byte that
    // begins no character is a '?'.
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE2\x96\xA0 \xF0\x9F\x92\xBF", "\xE2\x96\xA0 \xF0\x9F\x92\xBF"},
        {"\xC2\x85line", "?line"},
        {"\xC2\x9BH", "?H"},                     // CSI H: the cursor to the top
        {"\xC2\x9Dlpwned\xC2\x9C", "?lpwned?"},  // OSC l ... ST: the window's title
        {"\xFF\xFE", "??"},
        {"\xC3(", "?("},
        {"\xC0\xAF", "??"},
        {"cut\xE2\x96", "cut??"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transcript(true, true, 0, [&](Console& console) { console_print(console, "%s", c.name); }),
                  c.shown)
            << c.name;
        EXPECT_EQ(transcript(false, true, 0, [&](Console& console) { console_print(console, "%s", c.name); }),
                  c.name)
            << c.name;
    }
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
    // On a terminal each call is one write, however many dots it holds;
    // none at all writes nothing.
    const auto four_calls = [](Console& c) {
        console_dots(c, 130);
        console_dots(c, 1);
        console_dots(c, 0);
        console_dots(c, 64);
    };
    EXPECT_EQ(writes_of(true, four_calls),
              (std::vector<std::string>{std::string(130, '.'), ".", std::string(64, '.')}));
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
    std::string expected;
    for (int i = 0; i < 40; ++i)
        expected += line + "\n";
    EXPECT_EQ(out, expected);
    // Not on a terminal: full buffers, then the rest at the flush.
    const std::vector<std::string> writes = writes_of(false, [&](Console& c) {
        for (int i = 0; i < 40; ++i)
            console_print(c, "%s\n", line);
    });
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], expected.substr(0, CONSOLE_BUFFER_SIZE));
    EXPECT_EQ(writes[1], expected.substr(CONSOLE_BUFFER_SIZE, CONSOLE_BUFFER_SIZE));
    EXPECT_EQ(writes[2], expected.substr(2 * CONSOLE_BUFFER_SIZE));
}

TEST(Console, CharactersAcrossAFullBufferComeThroughWhole)
{
    // A character of each length, and a stray lead byte, ending at each
    // place around the end of the first block. Every write ends on a
    // character's boundary (a host that re-encodes the text, Windows, needs
    // whole characters in each write), and together the writes hold the
    // name whole.
    for (const std::string character : {"\xC3\xA9", "\xE2\x96\xA0", "\xF0\x9F\x92\xBF", "\xE2"}) {
        for (std::size_t before = CONSOLE_BUFFER_SIZE - 4; before <= CONSOLE_BUFFER_SIZE; ++before) {
            const std::string name = std::string(before, 'n') + character + "tail";
            const std::vector<std::string> writes = writes_of(
                false, [&](Console& c) { console_print(c, "%s", name); });
            std::string joined;
            for (const std::string& bytes : writes) {
                joined += bytes;
                EXPECT_TRUE(joined.size() <= before || joined.size() >= before + character.size())
                    << "a write ends " << joined.size() - before << " bytes into a character of "
                    << character.size() << " bytes after " << before;
            }
            EXPECT_EQ(joined, name) << character.size() << " bytes after " << before;
        }
    }
}

}  // namespace
