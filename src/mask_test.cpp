#include "mask.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

struct MatchCase {
    const char* mask;
    std::string name;
    bool matches;
};

const MatchCase MATCH_CASES[] = {
    {"*.fcd", "game.fcd", true},
    {"*.fcd", "game.fcd.bak", false},
    {"*", "x", true},
    {"**", "x", true},
    {"a*", "a", true},
    {"a*b*c", "aXbYYc", true},
    {"a*b*c", "abcb", false},
    {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"?", "a", true},
    {"?", "ab", false},
    {"??.fcd", "ab.fcd", true},
    {"x", "y", false},
    {"", "x", false},
    // Without a capital letter case is ignored; with one it counts.
    {"*.fcd", "GAME.FCD", true},
    {"*.FCD", "GAME.FCD", true},
    {"*.FCD", "game.fcd", false},
    {"*.Fcd", "GAME.FCD", false},
    {"*.Fcd", "x.Fcd", true},
    {"game*", "Game.fcd", true},
    // Bracket sets, ranges, negation.
    {"[a-f]x", "cx", true},
    {"[a-f]x", "gx", false},
    {"[a-f]x", "fx", true},  // a range holds both of its ends
    {"[a-f]x", "Fx", true},
    {"[!a-f]x", "fx", false},
    {"[a-z]", "Z", true},
    {"[a-f]x", "Cx", true},
    {"[A-F]x", "Cx", true},
    {"[A-F]x", "cx", false},
    {"[!a-f]x", "gx", true},
    {"[!a-f]x", "ax", false},
    {"[!a-f]x", "Ax", false},
    {"[!a-f]x", "x", false},
    {"[abc]", "b", true},
    {"[abc]", "bb", false},
    {"[*?]", "?", true},
    {"[*?]", "x", false},
    {"[]a]", "]", true},
    {"[]a]", "a", true},
    {"[]a]", "b", false},
    {"[!]]", "]", false},
    {"[!]]", "x", true},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[-a]", "b", false},
    {"[z-a]", "m", false},
    {"[z-a]", "z", false},
    {"[!]", "!", false},  // "[!]" opens no set: three ordinary bytes
    {"[!]", "[!]", true},
    // A '[' that is never closed is an ordinary byte.
    {"[", "[", true},
    {"a[b", "a[b", true},
    {"a[b*", "a[bc", true},
    {"[]", "[]", true},
    // Bytes that begin no UTF-8 sequence are characters of their own,
    // compared by value; only A-Z and a-z fold.
    {"*\xE9", "caf\xE9", true},
    {"caf?", "caf\xE9", true},
    {"\xC9", "\xE9", false},
    {"[\x80-\xFF]", "\xC3", true},
    {"[\x80-\xFF]", "C", false},
    {"[\x80-\xFF]", "\xC3\xA9", false},  // é, a character, not two bytes
    {"??", "\xC3\xC3", true},
    // A character is a whole UTF-8 sequence: é (2 bytes), ж (2), 日 (3), 😀 (4).
    {"caf?.fcd", "caf\xC3\xA9.fcd", true},
    {"caf??.fcd", "caf\xC3\xA9.fcd", false},
    {"???.fcd", "\xD0\xB6\xD1\x83\xD0\xBA.fcd", true},  // жук
    {"??????.fcd", "\xD0\xB6\xD1\x83\xD0\xBA.fcd", false},
    {"?", "\xE6\x97\xA5", true},
    {"?", "\xF0\x9F\x98\x80", true},
    {"??", "\xF0\x9F\x98\x80", false},
    {"*?", "\xF0\x9F\x98\x80", true},
    {"*??", "\xF0\x9F\x98\x80", false},
    {"a*\xF0\x9F\x98\x80*",
     "ab\xF0\x9F\x98\x80"
     "c",
     true},
    {"caf[\xC3\xA9].fcd", "caf\xC3\xA9.fcd", true},
    {"caf[\xC3\xA9"
     "e].fcd",
     "cafe.fcd", true},
    {"caf[!\xC3\xA9].fcd", "caf\xC3\xA9.fcd", false},
    {"caf[!\xC3\xA9].fcd", "cafx.fcd", true},
    {"[\xD0\xB0-\xD1\x8F]*", "\xD0\xB6\xD1\x83\xD0\xBA", true},  // а-я
    {"[\xD0\xB0-\xD1\x8F]*", "zhuk", false},
    {"[\xF0\x9F\x98\x80-\xF0\x9F\x98\x8F]", "\xF0\x9F\x98\x85", true},
    {"[\xC3\xA9]", "\xC3", false},
    {"[\xC3\xA9]", "\xA9", false},
    // A lone continuation byte beside é: a character of its own, never the
    // second half of é. A star takes whole characters, and a range's upper
    // end is one whole character, not its first byte and then more members.
    {"*\xA9", "\xC3\xA9", false},
    {"*\xA9", "\xC3\xA9\xA9", true},
    {"a*\xA9.fcd", "a\xC3\xA9.fcd", false},
    {"*?\xA9", "x\xC3\xA9", false},
    {"[a-\xC3\xA9]", "\xA9", false},
    {"[a-\xC3\xA9]", "\xC3\xA9", true},
    {"[a-\xC3\xA9]", "\xC3\xAA", false},
    {"[a-\xC3\xA9]x", "\xA9x", false},
    {"[!a-\xC3\xA9]", "\xA9", true},
    // Only ASCII letters fold: É and é are different characters.
    {"caf\xC3\xA9*", "CAF\xC3\xA9.FCD", true},
    {"caf\xC3\xA9*", "caf\xC3\x89.fcd", false},
    // Hidden entries, "." and ".." never match.
    {"*", ".hidden", false},
    {".*", ".hidden", false},
    {"?", ".", false},
    {"*", "..", false},
    {".x", ".x", false},
    {"*", "", false},
};

TEST(Match, Table)
{
    for (const MatchCase& c : MATCH_CASES)
        EXPECT_EQ(match_component(c.mask, c.name), c.matches) << c.mask << " vs " << c.name;
}

TEST(Match, WhatIsAWildcard)
{
    ComponentMask mask;
    EXPECT_TRUE(compile_component("*.fcd", {}, mask));
    EXPECT_TRUE(compile_component("[ab]", {}, mask));
    EXPECT_FALSE(compile_component("a[b", {}, mask));
    EXPECT_FALSE(compile_component("plain.fcd", {}, mask));
    // Quoted wildcard characters stand for themselves.
    EXPECT_FALSE(compile_component("a*", "\0\1"s, mask));
    EXPECT_TRUE(component_matches(mask, "a*"));
    EXPECT_FALSE(component_matches(mask, "ab"));
    EXPECT_TRUE(compile_component("[a\"]*", "\0\0\0\0\1"s, mask));  // a set of 'a' and '"', then '*'
    EXPECT_TRUE(component_matches(mask, "a*"));
    EXPECT_FALSE(component_matches(mask, "ab"));
    // A quoted ']' is a member, not the end of the set.
    EXPECT_TRUE(compile_component("[a]b]", "\0\0\1\0\0"s, mask));
    EXPECT_TRUE(component_matches(mask, "]"));
    EXPECT_FALSE(component_matches(mask, "a]"));
}

}  // namespace
