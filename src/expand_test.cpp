#include "startup_host_test.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

TEST(Expand, ByteOrderCaseAndHiddenEntries)
{
    FakeHost fs;
    fs.dirs["."] = {"b.fcd", "B.FCD", "a.fcd", ".h.fcd", "A.fcd", "c.txt", "_.fcd", "caf\xC3\xA9.fcd", "sub"};
    EXPECT_EQ(fs.list("*.fcd"), (Strings{"A.fcd", "B.FCD", "_.fcd", "a.fcd", "b.fcd", "caf\xC3\xA9.fcd"}));
    EXPECT_EQ(fs.list("*.FCD"), (Strings{"B.FCD"}));
    EXPECT_EQ(fs.list("[ab].fcd"), (Strings{"A.fcd", "B.FCD", "a.fcd", "b.fcd"}));
    EXPECT_EQ(fs.list("[!ab]*"), (Strings{"_.fcd", "c.txt", "caf\xC3\xA9.fcd", "sub"}));
    // Each mask at its own place, in the order given; the same file twice.
    EXPECT_EQ(fs.list("b* c.txt a* b.fcd"), (Strings{"B.FCD", "b.fcd", "c.txt", "A.fcd", "a.fcd", "b.fcd"}));
}

TEST(Expand, DirectoriesAndSeveralComponents)
{
    FakeHost fs;
    fs.dirs["."] = {"d1", "d2", "e", "d-x"};
    fs.dirs["d1"] = {"x1", "y"};
    fs.dirs["d2"] = {"x2", ".x3"};
    fs.dirs["d-x"] = {"x0"};
    fs.files["e"] = "";
    fs.files["d1/y"] = "";
    fs.dirs["/"] = {"usr", "var"};
    // The directory part stays as typed; paths sort by their bytes ('-' < '1').
    EXPECT_EQ(fs.list("./d*/x*"), (Strings{"./d-x/x0", "./d1/x1", "./d2/x2"}));
    EXPECT_EQ(fs.list(".//d[12]//x?"), (Strings{".//d1//x1", ".//d2//x2"}));
    EXPECT_EQ(fs.list("d1/*"), (Strings{"d1/x1", "d1/y"}));
    EXPECT_EQ(fs.list("/u*"), (Strings{"/usr"}));
    // What follows the last wildcard has to exist; a trailing '/' asks for
    // directories.
    EXPECT_EQ(fs.list("d*/y"), (Strings{"d1/y"}));
    EXPECT_EQ(fs.list("*/"), (Strings{"d-x/", "d1/", "d2/"}));
    EXPECT_EQ(fs.list("d*/nothing"), (Strings{"d*/nothing"}));
    // Files and directories alike.
    EXPECT_EQ(fs.list("?"), (Strings{"e"}));
    EXPECT_EQ(fs.list("d?"), (Strings{"d1", "d2"}));
}

TEST(Expand, RootTakenAsTyped)
{
    FakeHost fs;
    fs.dirs["."] = {"C:x.fcd", "d"};
    fs.dirs["C:"] = {"a.fcd", "b.txt", "d"};
    fs.dirs["C:d"] = {"y.fcd"};
    fs.files["C:d/y.fcd"] = "";
    // Without a root, "C:" is part of the first component.
    EXPECT_EQ(fs.list("C:*.fcd"), (Strings{"C:x.fcd"}));
    // With a drive as the root, the drive's directory is listed.
    fs.root_length = [](std::string_view path) -> std::size_t {
        return path.size() >= 2 && path[1] == ':' ? 2 : 0;
    };
    EXPECT_EQ(fs.list("C:*.fcd C:d/*.fcd C:? C:*/y.fcd"),
              (Strings{"C:a.fcd", "C:d/y.fcd", "C:d", "C:d/y.fcd"}));
    EXPECT_EQ(fs.list("C: C:z* X:*"), (Strings{"C:", "C:z*", "X:*"}));
}

TEST(Expand, WordsThatStayAsTyped)
{
    FakeHost fs;
    fs.dirs["."] = {"a.fcd", "a*b"};
    fs.dirs["sub dir"] = {"x.fcd"};
    EXPECT_EQ(fs.list("z* nodir/*.fcd"), (Strings{"z*", "nodir/*.fcd"}));
    EXPECT_EQ(fs.list("'*.fcd' \"a*\"b a[b [a-"), (Strings{"*.fcd", "a*b", "a[b", "[a-"}));
    // Quotes around part of a mask: only that part is literal.
    EXPECT_EQ(fs.list("\"sub dir\"/*.fcd 'a*'*"), (Strings{"sub dir/x.fcd", "a*b"}));
    EXPECT_EQ(fs.list("plain.fcd"), (Strings{"plain.fcd"}));
}

}  // namespace
