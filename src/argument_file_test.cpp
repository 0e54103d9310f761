#include "startup_host_test.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

TEST(Expand, ArgumentFiles)
{
    FakeHost fs;
    fs.dirs["."] = {"m1.fcd", "m2.fcd"};
    fs.files["one"] = "a.fcd @two\n\"my disc.fcd\" m*.fcd '@two' @missing\n";
    fs.files["two"] = "b.fcd\n@sub/three c.fcd";
    fs.files["sub/three"] = "'d e'";
    EXPECT_EQ(fs.run({"x", "@one", "y"}),
              (Strings{"x", "a.fcd", "b.fcd", "d e", "c.fcd", "my disc.fcd", "m1.fcd", "m2.fcd", "@two",
                       "@missing", "y"}));
    // A file can be named more than once, one after the other.
    EXPECT_EQ(fs.run({"@sub/three", "@./sub/three"}), (Strings{"d e", "d e"}));
    EXPECT_EQ(fs.run({"@", "@sub", "@sub/"}), (Strings{"@", "@sub", "@sub/"}));
}

TEST(Expand, CyclesAreReadOnce)
{
    FakeHost fs;
    fs.files["self"] = "s1 @self s2";
    fs.files["ping"] = "p1 @pong";
    fs.files["pong"] = "q1 @ping @./ping q2 @self";
    EXPECT_EQ(fs.run({"@self"}), (Strings{"s1", "@self", "s2"}));
    EXPECT_EQ(fs.run({"@ping"}), (Strings{"p1", "q1", "@ping", "@./ping", "q2", "s1", "@self", "s2"}));
    EXPECT_EQ(fs.opened, (Strings{"self", "self", "ping", "pong", "ping", "./ping", "self", "self"}));
}

TEST(Expand, NulSeparatedFiles)
{
    FakeHost fs;
    fs.dirs["."] = {"x.fcd"};
    fs.files["other"] = "o";
    EXPECT_EQ(fs.list("a b.fcd\0'q'\0*.fcd\0@other\0"s), (Strings{"a b.fcd", "'q'", "*.fcd", "@other"}));
    // Only the last byte decides: elsewhere a NUL is what no list holds.
    EXPECT_EQ(fs.list("'a b'\0*.fcd"s), (Strings{"@list"}));
}

TEST(Expand, BadFiles)
{
    FakeHost fs;
    // Unterminated quote: to the end of the file.
    EXPECT_EQ(fs.list("a 'b c\n@d\n"), (Strings{"a", "b c\n@d\n"}));
    EXPECT_EQ(fs.list(""), Strings{});
    EXPECT_EQ(fs.list("\n\n\t "), Strings{});
    // A file that cannot be read to its end gives none of its words: "c"
    // would be the first half of a name. Its word stays as typed.
    fs.files["list"] = "a b cd";
    fs.fails_at["list"] = 5;
    EXPECT_EQ(fs.run({"@list", "z"}), (Strings{"@list", "z"}));
    fs.fails_at.clear();

    // A file read in many pieces: words across the pieces stay whole.
    std::string big;
    Strings expected;
    for (int i = 0; big.size() < 300000; ++i) {
        expected.push_back("name" + std::to_string(i) + ".fcd");
        big += expected.back() + (i % 7 == 0 ? "\r\n" : " ");
    }
    EXPECT_EQ(fs.list(big), expected);
    // Binary bytes: no list holds control bytes, so the word stays as typed;
    // with a NUL at the end, the NUL form's one name holds them all.
    std::string binary;
    for (int i = 1; i < 256; ++i)
        binary.push_back(static_cast<char>(i));
    binary += 'x';
    EXPECT_EQ(fs.list(binary), Strings{"@list"});
    EXPECT_EQ(fs.list(binary + '\0'), Strings{binary});
}

TEST(Expand, FilesThatAreNoListsAreReadNoFurther)
{
    // An image named by an '@' word, as `*.fcd` or `dir /b` give "@x.fcd"
    // beside "x.fcd": its word stays as typed, and the file is read no
    // further than the piece that shows it: the last byte, then one piece.
    // So is one in the NUL form, as the zeros at the end of most images
    // make it, at its first empty name.
    const std::string header(10102, 'H');
    const std::string image = header + "\x01\x02\x1B[2J" + std::string(300000, 'x');
    const std::string zeros(300000, '\0');
    for (const std::string& contents : {image, header + "\x01\x1B" + zeros, "\0"s + image + zeros}) {
        FakeHost fs;
        fs.files["x.fcd"] = contents;
        EXPECT_EQ(fs.run({"x.fcd", "@x.fcd"}), (Strings{"x.fcd", "@x.fcd"}));
        EXPECT_EQ(fs.reads["x.fcd"], 2) << contents.size();
    }
}

TEST(Expand, DeepChains)
{
    // A long chain of argument files, each naming the next.
    FakeHost fs;
    const int depth = 10000;
    for (int i = 0; i < depth; ++i)
        fs.files["f" + std::to_string(i)] = "w" + std::to_string(i) + " @f" + std::to_string(i + 1);
    const Strings words = fs.run({"@f0"});
    ASSERT_EQ(words.size(), static_cast<std::size_t>(depth) + 1);
    EXPECT_EQ(words[depth - 1], "w" + std::to_string(depth - 1));
    EXPECT_EQ(words[depth], "@f" + std::to_string(depth));
}

TEST(Expand, ReadErrorsUseNoWordOfTheFile)
{
    // Three pieces: the file's last byte is read first, then each piece.
    for (const char separator : {'\n', '\0'}) {
        std::string text;
        Strings all{"x"};
        for (int i = 0; text.size() < 2 * 65536 + 100; ++i) {
            all.push_back("n" + std::to_string(i) + ".fcd");
            text += all.back() + separator;
        }
        all.push_back("y");
        FakeHost fs;
        fs.files["list"] = text;
        EXPECT_EQ(fs.run({"x", "@list", "y"}), all) << "no failure";
        ASSERT_EQ(fs.reads["list"], 4);
        for (int failing = 1; failing <= 4; ++failing) {
            fs.reads.clear();
            fs.failing_read["list"] = failing;
            EXPECT_EQ(fs.run({"x", "@list", "y"}), (Strings{"x", "@list", "y"})) << "read " << failing;
            EXPECT_EQ(fs.reads["list"], failing);
        }
    }

    // A nested file that fails stays as typed in its place; the file that
    // named it is still used, and a failed file is not on the chain of
    // files being read, so a later word reads it again.
    FakeHost fs;
    fs.files["outer"] = "a @inner b @inner";
    fs.files["inner"] = "i";
    fs.failing_read["inner"] = 1;
    EXPECT_EQ(fs.run({"@outer"}), (Strings{"a", "@inner", "b", "i"}));
}

}  // namespace
