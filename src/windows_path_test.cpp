// Windows paths as strings, tested on every host.
#include "windows_path.h"

#include <gtest/gtest.h>

namespace {

// Fixed examples pin both offsets, including inputs too short to hold a drive or a prefix.
TEST(WindowsPath, FileNameStart)
{
    EXPECT_EQ(windows_file_name_start(""), 0u);
    EXPECT_EQ(windows_file_name_start("x"), 0u);
    EXPECT_EQ(windows_file_name_start("C:"), 2u);
    EXPECT_EQ(windows_file_name_start("c:x.fcd"), 2u);
    EXPECT_EQ(windows_file_name_start("1:x.fcd"), 0u);
    EXPECT_EQ(windows_file_name_start("C:\\"), 3u);
    // With mixed separators the later one counts, whichever kind it is; the next line swaps them.
    EXPECT_EQ(windows_file_name_start("a/b\\c"), 4u);
    EXPECT_EQ(windows_file_name_start("a\\b/c"), 4u);
}

TEST(WindowsPath, Roots)
{
    EXPECT_EQ(windows_root_length(""), 0u);
    EXPECT_EQ(windows_root_length("C"), 0u);
    EXPECT_EQ(windows_root_length("C:"), 2u);
    EXPECT_EQ(windows_root_length("c:*.fcd"), 2u);
    EXPECT_EQ(windows_root_length("C:\\dir\\*.fcd"), 2u);
    EXPECT_EQ(windows_root_length("1:x"), 0u);
    EXPECT_EQ(windows_root_length("*:x"), 0u);
    // The third character is 's', not '?' or '.', so a share has no root here.
    EXPECT_EQ(windows_root_length("\\\\server\\share\\*"), 0u);
    EXPECT_EQ(windows_root_length("\\\\?\\C:\\dir\\*"), 6u);
    EXPECT_EQ(windows_root_length("\\\\.\\x"), 4u);
    // Three characters are one short of the prefix, so the size test fails before path[3] is read.
    EXPECT_EQ(windows_root_length("\\\\?"), 0u);
}

}  // namespace
