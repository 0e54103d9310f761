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

TEST(Expand, NamesOfEntriesAreNoMasks)
{
    // A word that names an entry as it is, brackets and all, is that entry,
    // as Explorer drops Game[1].fcd unquoted; a mask that names none is
    // expanded, and one that matches nothing stays as typed.
    FakeHost fs;
    fs.dirs["."] = {"Game[1].fcd", "Game1.fcd", "x1.fcd"};
    fs.dirs["sub"] = {"a[b].fcd"};
    for (const char* name : {"Game[1].fcd", "Game1.fcd", "x1.fcd", "sub/a[b].fcd"})
        fs.files[name] = "image";
    EXPECT_EQ(fs.run({"Game[1].fcd"}, true), Strings{"Game[1].fcd"});
    EXPECT_EQ(fs.run({"Game[1].fcd", "Game1.fcd"}, true), (Strings{"Game[1].fcd", "Game1.fcd"}));
    EXPECT_EQ(fs.run({"x[1].fcd", "sub/a[b].fcd", "sub/*.fcd", "G*[1].fcd", "y[1].fcd"}, true),
              (Strings{"x1.fcd", "sub/a[b].fcd", "sub/a[b].fcd", "Game1.fcd", "y[1].fcd"}));
    // So in a list.
    EXPECT_EQ(fs.list("Game[1].fcd x[1].fcd\n"), (Strings{"Game[1].fcd", "x1.fcd"}));
}

TEST(Expand, LinesThatNameAnEntryWhole)
{
    // The lists of `dir /b` (CR LF) and `ls` (LF): each line that names an
    // entry is that name, whatever blanks, quotes or brackets it holds.
    FakeHost fs;
    const Strings names{"My Game.fcd", "Bob's.fcd", "Game[1].fcd",  "Game1.fcd",
                        "'q'.fcd",     "@at.fcd",   "a \"b\" c.fcd"};
    fs.dirs["."] = names;
    for (const std::string& name : names)
        fs.files[name] = "image";
    fs.files["at.fcd"] = "from at.fcd";
    for (const char* end : {"\r\n", "\n", ""}) {
        std::string text;
        for (const std::string& name : names)
            text += name + (&name == &names.back() ? end : "\n");
        EXPECT_EQ(fs.list(text), names) << "line end " << end;
    }
    // Every other line by the rules of words: several words, quotes, masks,
    // argument files; a quote left open runs on, up to a line that names
    // an entry.
    fs.files["sub"] = "s1 s2";
    EXPECT_EQ(fs.list("My  Game.fcd\r\n'My Game.fcd'\nG*[1].fcd\n @sub\nBob's.fcd x\nq' r\nGame1.fcd\n"),
              (Strings{"My", "Game.fcd", "My Game.fcd", "Game1.fcd", "s1", "s2", "Bobs.fcd x\nq", "r",
                       "Game1.fcd"}));
    EXPECT_EQ(fs.list("'open\nMy Game.fcd\nnext\n"), (Strings{"open\n", "My Game.fcd", "next"}));
    // A line with blanks around a name is no name; the NUL form has no
    // lines.
    EXPECT_EQ(fs.list(" Game1.fcd\nMy Game.fcd \n"), (Strings{"Game1.fcd", "My", "Game.fcd"}));
    EXPECT_EQ(fs.list("My Game.fcd\nx\0"s), (Strings{"My Game.fcd\nx"}));
}

TEST(Expand, NamesInTheOtherCodePage)
{
    // A list without a mark that is not UTF-8, on a host with two code
    // pages: what finds no entry as read in the first is looked for as read
    // in the second. Here é is 0x82 in the first (as in 437 and 850) and
    // 0xE9 in the second (as in 1252, where Notepad writes it).
    FakeHost fs;
    fs.two_code_pages = true;
    const Strings names{"caf\xC3\xA9.fcd", "my caf\xC3\xA9.fcd"};
    fs.dirs["."] = names;
    for (const std::string& name : names)
        fs.files[name] = "image";
    fs.files["caf\xC3\xA9.txt"] = "x";
    // Each code page's bytes, a mask and a line with a blank.
    EXPECT_EQ(fs.list("caf\xE9.fcd\r\ncaf\x82.fcd\r\nc?f\xE9.fcd\r\nmy caf\xE9.fcd\r\n"),
              (Strings{"caf\xC3\xA9.fcd", "caf\xC3\xA9.fcd", "caf\xC3\xA9.fcd", "my caf\xC3\xA9.fcd"}));
    // Where the first finds an entry (Θ is 0xE9 in 437), that one.
    fs.dirs["."].push_back("caf\xCE\x98.fcd");
    fs.files["caf\xCE\x98.fcd"] = "image";
    EXPECT_EQ(fs.list("caf\xE9.fcd\n"), Strings{"caf\xCE\x98.fcd"});
    // Found in neither: as read in the first. An argument file: read in the
    // second where the first names none.
    EXPECT_EQ(fs.list("x\xE9.fcd\nc*\xE9.x\n"), (Strings{"x\xCE\x98.fcd", "c*\xCE\x98.x"}));
    fs.files["list2"] = "@caf\xE9.txt\n";
    EXPECT_EQ(fs.run({"@list2"}), Strings{"x"});
    // UTF-8 is read once, as it is.
    EXPECT_EQ(fs.list("caf\xC3\xA9.fcd\n"), Strings{"caf\xC3\xA9.fcd"});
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
