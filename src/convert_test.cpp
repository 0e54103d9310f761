#include "name_cases_test.h"
#include "unfcd.h"

#include <gtest/gtest.h>

namespace {

const NameCase NAME_CASES[] = {
    {"game.fcd", "GAME.FCD", "GAME.ISO"},
    {"GAME", "GAME", "GAME.ISO"},
    {"Game.Disc1.fcd", "GAME.DISC1.FCD", "GAME.ISO"},
    {"iso.fcd", "ISO.FCD", "ISO.ISO"},
    {"x.", "X.", "X.ISO"},
    // The directory part stays exactly as typed, dots and case included.
    {"sub.dir/x.fcd", "sub.dir/X.FCD", "sub.dir/X.ISO"},
    {"../x.fcd", "../X.FCD", "../X.ISO"},
    {"./x.fcd", "./X.FCD", "./X.ISO"},
    {"Images/game.fcd", "Images/GAME.FCD", "Images/GAME.ISO"},
    {"my.isos/game.fcd", "my.isos/GAME.FCD", "my.isos/GAME.ISO"},
    {"/abs/path/disc.fcd", "/abs/path/DISC.FCD", "/abs/path/DISC.ISO"},
    // Only a-z change: UTF-8 names keep their other bytes.
    {"caf\xC3\xa9.fcd", "CAF\xC3\xa9.FCD", "CAF\xC3\xa9.ISO"},
    {"\xFFz.fcd", "\xFFZ.FCD", "\xFFZ.ISO"},
    // ".ISO" anywhere in the file name, in any case, is refused.
    {"A.ISOLATED.FCD", "A.ISOLATED.FCD", nullptr},
    {"disc.iso.fcd", "DISC.ISO.FCD", nullptr},
    {"x.iso", "X.ISO", nullptr},
    {"dir/x.Iso", "dir/X.ISO", nullptr},
};

TEST(MakeOutputName, Table)
{
    expect_output_names(NAME_CASES);
}

// A guard, not a restatement: these values are fixed from outside the
// program and must never be "tuned".
TEST(Constants, Values)
{
    // Every FCD file already stored anywhere holds its image from byte 10102
    // on; another value would copy part of the header into each image, or
    // cut off the image's first bytes, for all of those files.
    EXPECT_EQ(FCD_HEADER_SIZE, 10102);
    // A dot stands for this many bytes in every transcript, which stays
    // byte for byte what it is.
    EXPECT_EQ(COPY_BUFFER_SIZE, 20480);
    // The check for a last, partial sector masks the length with
    // ISO_SECTOR_SIZE - 1, which is right only for a power of two.
    EXPECT_EQ(ISO_SECTOR_SIZE, 2048);
    EXPECT_EQ(ISO_SECTOR_SIZE & (ISO_SECTOR_SIZE - 1), 0);
}

}  // namespace
