/*
 * Runs kernel_version_at_least() over a table of release strings, each asked about 5.8, with rows
 * on both sides of that version and malformed ones that must give false.
 */
#include "kernel_version.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct VersionCase {
    std::string_view release;
    bool at_least_5_8;
};

// 5.10 catches a comparison made as text, 4.20 one that looks at the minor number alone.
const VersionCase VERSION_CASES[] = {
    {"5.8.0", true},
    {"5.8", true},
    {"5.7.19", false},
    {"5.10.0-28-amd64", true},
    {"6.1.0-18-amd64", true},
    {"6.0", true},
    {"4.19.0-26-amd64", false},
    {"4.20", false},
    {"10.0.1", true},
    {"7.3.0-fc-v793", true},
    // Not two numbers joined by a dot: not known to be late enough.
    {"", false},
    {"5", false},
    {"5.", false},
    {"5-8", false},
    {"v5.8", false},
    {"x.y", false},
    {"99999999999999999999.1", false},
};

TEST(KernelVersion, AtLeast)
{
    for (const VersionCase& c : VERSION_CASES)
        EXPECT_EQ(kernel_version_at_least(c.release, 5, 8), c.at_least_5_8) << c.release;
}

}  // namespace
