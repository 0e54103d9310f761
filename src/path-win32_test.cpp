// Output names as Windows spells paths.
#include "path.h"
#include "unfcd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* input;
    const char* upper_cased;
    const char* output;   // nullptr: refused as an ISO already
};

TEST(WindowsNames, OutputNames)
{
    const NameCase cases[] = {
        {"C:game.fcd", "C:GAME.FCD", "C:GAME.ISO"},
        {"c:x", "c:X", "c:X.ISO"},
        {"C:\\MY.DIR\\X.FCD", "C:\\MY.DIR\\X.FCD", "C:\\MY.DIR\\X.ISO"},
        {"d:\\my.dir\\game.disc.fcd", "d:\\my.dir\\GAME.DISC.FCD", "d:\\my.dir\\GAME.ISO"},
        {"..\\x.fcd", "..\\X.FCD", "..\\X.ISO"},
        {"sub.dir/inner\\x.fcd", "sub.dir/inner\\X.FCD", "sub.dir/inner\\X.ISO"},
        {"\\\\server\\share.s\\x.fcd", "\\\\server\\share.s\\X.FCD", "\\\\server\\share.s\\X.ISO"},
        {"C:disc.iso.fcd", "C:DISC.ISO.FCD", nullptr},
        // Only a letter before the colon makes a drive.
        {"1:x.fcd", "1:X.FCD", "1:X.ISO"},
    };
    for (const NameCase& c : cases) {
        std::string name = c.input;
        std::string output = "untouched";
        const int result = make_output_name(name.data(), output);
        EXPECT_EQ(name, c.upper_cased) << c.input;
        if (c.output == nullptr) {
            EXPECT_EQ(result, 1) << c.input;
        } else {
            EXPECT_EQ(result, 0) << c.input;
            EXPECT_EQ(output, c.output) << c.input;
        }
    }
}

TEST(WindowsNames, FileNameStart)
{
    EXPECT_EQ(file_name_start(""), 0u);
    EXPECT_EQ(file_name_start("x"), 0u);
    EXPECT_EQ(file_name_start("C:"), 2u);
    EXPECT_EQ(file_name_start("C:\\"), 3u);
    EXPECT_EQ(file_name_start("a/b\\c"), 4u);
    EXPECT_EQ(file_name_start("a\\b/c"), 4u);
}

}  // namespace
