#include "utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::u16string utf16;
    std::string utf8;
};

TEST(Utf16, BothWays)
{
    const Case cases[] = {
        {u"", ""},
        {u"game.fcd", "game.fcd"},
        {u"caf\u00e9", "caf\xC3\xA9"},
        {u"\u25A0", "\xE2\x96\xA0"},
        {u"\U0001F4BF.fcd", "\xF0\x9F\x92\xBF.fcd"},
        // Unpaired surrogates, which Windows names may hold, come back as
        // they were.
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xED\xA0\x80x"},
        {u"x" + std::u16string(1, char16_t(0xDFFF)), "x\xED\xBF\xBF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.utf8;
        EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.utf8;
    }
}

TEST(Utf16, BytesThatAreNotUtf8BecomeReplacements)
{
    const std::u16string r(1, char16_t(0xFFFD));
    // A hex escape ends where its literal does: "\xFE" "b" is two bytes.
    // clang-format off
    EXPECT_EQ(utf16_from_utf8("a\xFE" "b"), u"a" + r + u"b");
    EXPECT_EQ(utf16_from_utf8("\xC3"), r);                      // cut short
    EXPECT_EQ(utf16_from_utf8("\xC0\xAF"), r + r);              // overlong
    EXPECT_EQ(utf16_from_utf8("\xE2\x96" "x"), r + r + u"x");   // one per byte
    EXPECT_EQ(utf16_from_utf8("\xF4\x90\x80\x80"), r + r + r + r);  // past U+10FFFF
    // clang-format on
}

}  // namespace
