// Output names as Windows spells paths.
#include "name_cases_test.h"
#include "path.h"

#include <gtest/gtest.h>

namespace {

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
    expect_output_names(cases);
}

}  // namespace
