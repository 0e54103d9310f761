#include "publishing.h"

#include <gtest/gtest.h>

namespace {

struct MeetCase {
    const char* a;
    const char* b;
    bool may_meet;
};

// Paths as the checks compare them: an output under way against a name to
// be opened or looked at. Only the file names count, both ways round.
const MeetCase MEET_CASES[] = {
    {"A.ISO", "A.ISO", true},
    {"", "", true},
    // Equal ignoring ASCII case: a.fcd's A.ISO and a name typed otherwise.
    {"A.ISO", "a.iso", true},
    {"Game.ISO", "gAME.iso", true},
    {"A.ISO", "a.fcd", false},
    {"A.ISO", "B.ISO", false},
    // Letters only: '@' and '`' sit next to 'A' and 'a' but fold to nothing.
    {"@.ISO", "`.ISO", false},
    {"[.ISO", "{.ISO", false},
    // The directories are not compared: two spellings of one folder look
    // apart, so the same file name in two folders may meet.
    {"d/N.ISO", "e/N.ISO", true},
    {"d/N.ISO", "N.ISO", true},
    {"/x/y/N.ISO", "./n.iso", true},
    {"d/N.ISO", "d/M.ISO", false},
    {"N/A.ISO", "A/N.ISO", false},
    // A name beyond ASCII, on either side, may be folded or normalized by
    // the file system into anything.
    {"CAF\xC3\xA9.ISO", "B.ISO", true},
    {"B.ISO", "CAF\xC3\xA9.ISO", true},
    {"\xFF", "A", true},
    {"A", "\xFF", true},
    // ...but only in the file name: a folder beyond ASCII is not compared.
    {"caf\xC3\xA9/A.ISO", "B.ISO", false},
    // Different lengths never meet, whatever the one is a start of.
    {"A.ISO", "A.ISO2", false},
    {"AB.ISO", "A.ISO", false},
    {"A.ISO", "", false},
};

TEST(NamesMayMeet, Table)
{
    for (const MeetCase& c : MEET_CASES) {
        EXPECT_EQ(names_may_meet(c.a, c.b), c.may_meet) << '"' << c.a << "\" and \"" << c.b << '"';
        EXPECT_EQ(names_may_meet(c.b, c.a), c.may_meet) << '"' << c.b << "\" and \"" << c.a << '"';
        // The quick test before the rule never rules out what it lets meet.
        if (c.may_meet) {
            EXPECT_TRUE(name_keys_may_meet(name_key(c.a), name_key(c.b)))
                << '"' << c.a << "\" and \"" << c.b << '"';
        }
    }
}

}  // namespace
