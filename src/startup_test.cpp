#include "startup_host_test.h"

#include <gtest/gtest.h>

namespace {

TEST(Expand, CommandLineWordsAsTheShellGaveThem)
{
    FakeHost fs;
    fs.dirs["."] = {"a.fcd", "b.fcd"};
    fs.files["a.fcd"] = "";
    // The shell has expanded the masks already: what still looks like one
    // is a name, and so are quotes; only '@' words are read.
    EXPECT_EQ(fs.run({"*.fcd", "'x'", "a.fcd", ""}), (Strings{"*.fcd", "'x'", "a.fcd", ""}));
    EXPECT_EQ(fs.run({"*.fcd", "@a.fcd"}, true), (Strings{"a.fcd", "b.fcd"}));
    EXPECT_EQ(fs.run({}), Strings{});
}

}  // namespace
