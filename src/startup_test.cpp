#include "startup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::vector<std::string> texts_of(const std::vector<Word>& words)
{
    std::vector<std::string> texts;
    for (const Word& word : words)
        texts.push_back(word.text);
    return texts;
}

// ---- Splitting --------------------------------------------------------

struct SplitCase {
    std::string text;
    std::vector<std::string> words;
};

const SplitCase SPLIT_CASES[] = {
    {"", {}},
    {" \t\r\n ", {}},
    {"a", {"a"}},
    {"  a  b\n\tc\r\nd\v\fe ", {"a", "b", "c", "d", "e"}},
    // Quotes of both kinds hold white space and the other kind of quote.
    {"'a b' \"c\td\"", {"a b", "c\td"}},
    {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
    {"'line\nend'", {"line\nend"}},
    // Quotes in the middle of a word join what stands around them.
    {"dir/\"my disc\".fcd x", {"dir/my disc.fcd", "x"}},
    {"a\"\"b a'b'c\"d\"", {"ab", "abcd"}},
    // A pair of empty quotes is an empty word.
    {"\"\"", {""}},
    {"'' x \"\"", {"", "x", ""}},
    // An unterminated quote runs to the end of the text.
    {"a \"b  c\nd", {"a", "b  c\nd"}},
    {"a'", {"a"}},
    {"'", {""}},
    // A NUL byte inside the text separates words, even inside quotes.
    {"a\0b\0c"s, {"a", "b", "c"}},
    {"'a\0b' \"c\0\"d"s, {"a", "b \"c", "d"}},
    // NUL form: the text ends in NUL; the strings are taken as they are.
    {"a b\0\"q\" 'r'\0@list\0*.fcd\0"s, {"a b", "\"q\" 'r'", "@list", "*.fcd"}},
    {"\0\0a\0\0\0b\0"s, {"a", "b"}},
    {"\0"s, {}},
    {" \n\0"s, {" \n"}},
};

TEST(Split, Table)
{
    for (const SplitCase& c : SPLIT_CASES)
        EXPECT_EQ(texts_of(split_words(c.text)), c.words) << testing::PrintToString(c.text);
}

TEST(Split, PiecesGiveTheSameWords)
{
    for (const SplitCase& c : SPLIT_CASES) {
        const std::vector<Word> whole = split_words(c.text);
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            Splitter splitter;
            splitter.nul_form = !c.text.empty() && c.text.back() == '\0';
            std::vector<Word> words;
            split_feed(splitter, std::string_view(c.text).substr(0, cut), words);
            split_feed(splitter, std::string_view(c.text).substr(cut), words);
            split_end(splitter, words);
            ASSERT_EQ(words.size(), whole.size()) << testing::PrintToString(c.text) << " cut " << cut;
            for (std::size_t i = 0; i < words.size(); ++i) {
                EXPECT_EQ(words[i].text, whole[i].text);
                EXPECT_EQ(words[i].quoted, whole[i].quoted);
                EXPECT_EQ(words[i].mask, whole[i].mask);
                EXPECT_EQ(words[i].argument_file, whole[i].argument_file);
            }
        }
    }
}

struct FlagCase {
    std::string text;
    bool mask;
    bool argument_file;
    std::string quoted;  // as Word::quoted, with '1' for quoted bytes
};

const FlagCase FLAG_CASES[] = {
    {"*.fcd", true, false, ""},
    {"'*.fcd'", false, false, "11111"},
    {"\"a?\"b", false, false, "110"},
    {"[x]", true, false, ""},
    {"'a*'*", true, false, "110"},
    {"\"my dir\"/*.fcd", true, false, "111111000000"},
    {"@list", false, true, ""},
    {"\"@list\"", false, false, "11111"},
    {"@\"my list\"", false, true, "01111111"},
    {"\"\"@x", false, true, ""},
    {"a@b", false, false, ""},
    // The NUL form knows neither masks nor argument files.
    {"@*.fcd\0"s, false, false, ""},
};

TEST(Split, MasksAndArgumentFiles)
{
    for (const FlagCase& c : FLAG_CASES) {
        const std::vector<Word> words = split_words(c.text);
        ASSERT_EQ(words.size(), 1u) << c.text;
        EXPECT_EQ(words[0].mask, c.mask) << c.text;
        EXPECT_EQ(words[0].argument_file, c.argument_file) << c.text;
        std::string quoted = words[0].quoted;
        for (char& q : quoted)
            q = q != '\0' ? '1' : '0';
        EXPECT_EQ(quoted, c.quoted) << c.text;
    }
}

// ---- Matching ---------------------------------------------------------

struct MatchCase {
    const char* mask;
    std::string name;
    bool matches;
};

const MatchCase MATCH_CASES[] = {
    {"*.fcd", "game.fcd", true},
    {"*.fcd", "game.fcd.bak", false},
    {"*", "x", true},
    {"**", "x", true},
    {"a*", "a", true},
    {"a*b*c", "aXbYYc", true},
    {"a*b*c", "abcb", false},
    {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    {"?", "a", true},
    {"?", "ab", false},
    {"??.fcd", "ab.fcd", true},
    {"x", "y", false},
    {"", "x", false},
    // Without a capital letter case is ignored; with one it counts.
    {"*.fcd", "GAME.FCD", true},
    {"*.FCD", "GAME.FCD", true},
    {"*.FCD", "game.fcd", false},
    {"*.Fcd", "GAME.FCD", false},
    {"*.Fcd", "x.Fcd", true},
    {"game*", "Game.fcd", true},
    // Bracket sets, ranges, negation.
    {"[a-f]x", "cx", true},
    {"[a-f]x", "gx", false},
    {"[a-f]x", "Cx", true},
    {"[A-F]x", "Cx", true},
    {"[A-F]x", "cx", false},
    {"[!a-f]x", "gx", true},
    {"[!a-f]x", "ax", false},
    {"[!a-f]x", "Ax", false},
    {"[!a-f]x", "x", false},
    {"[abc]", "b", true},
    {"[abc]", "bb", false},
    {"[*?]", "?", true},
    {"[*?]", "x", false},
    {"[]a]", "]", true},
    {"[]a]", "a", true},
    {"[]a]", "b", false},
    {"[!]]", "]", false},
    {"[!]]", "x", true},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[-a]", "b", false},
    {"[z-a]", "m", false},
    {"[z-a]", "z", false},
    {"[!]", "!", false},  // "[!]" opens no set: three ordinary bytes
    {"[!]", "[!]", true},
    // A '[' that is never closed is an ordinary byte.
    {"[", "[", true},
    {"a[b", "a[b", true},
    {"a[b*", "a[bc", true},
    {"[]", "[]", true},
    // Bytes above 0x7F compare by value; only A-Z and a-z fold.
    {"*\xE9", "caf\xE9", true},
    {"\xC9", "\xE9", false},
    {"[\x80-\xFF]", "\xC3", true},
    {"[\x80-\xFF]", "C", false},
    // Hidden entries, "." and ".." never match.
    {"*", ".hidden", false},
    {".*", ".hidden", false},
    {"?", ".", false},
    {"*", "..", false},
    {".x", ".x", false},
    {"*", "", false},
};

TEST(Match, Table)
{
    for (const MatchCase& c : MATCH_CASES)
        EXPECT_EQ(match_component(c.mask, c.name), c.matches) << c.mask << " vs " << c.name;
}

TEST(Match, WhatIsAWildcard)
{
    ComponentMask mask;
    EXPECT_TRUE(compile_component("*.fcd", {}, mask));
    EXPECT_TRUE(compile_component("[ab]", {}, mask));
    EXPECT_FALSE(compile_component("a[b", {}, mask));
    EXPECT_FALSE(compile_component("plain.fcd", {}, mask));
    // Quoted wildcard characters stand for themselves.
    EXPECT_FALSE(compile_component("a*", "\0\1"s, mask));
    EXPECT_TRUE(component_matches(mask, "a*"));
    EXPECT_FALSE(component_matches(mask, "ab"));
    EXPECT_TRUE(compile_component("[a\"]*", "\0\0\0\0\1"s, mask));  // a set of 'a' and '"', then '*'
    EXPECT_TRUE(component_matches(mask, "a*"));
    EXPECT_FALSE(component_matches(mask, "ab"));
    // A quoted ']' is a member, not the end of the set.
    EXPECT_TRUE(compile_component("[a]b]", "\0\0\1\0\0"s, mask));
    EXPECT_TRUE(component_matches(mask, "]"));
    EXPECT_FALSE(component_matches(mask, "a]"));
}

// ---- Expansion, over a file system kept in memory ----------------------

struct FakeHost {
    std::map<std::string, std::string> files;              // path -> contents
    std::map<std::string, std::vector<std::string>> dirs;  // path -> entry names
    std::map<std::string, std::int64_t> fails_at;          // path -> offset where reads fail
    std::map<std::intptr_t, std::string> open;             // handle -> path
    std::intptr_t next_handle = 3;
    std::vector<std::string> opened;
    std::size_t (*root_length)(std::string_view path) = nullptr;

    // "./a//" and "a" are the same entry; "" is ".".
    static std::string normal(std::string path)
    {
        for (std::size_t twice; (twice = path.find("//")) != std::string::npos;)
            path.erase(twice, 1);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        while (path.starts_with("./"))
            path.erase(0, 2);
        return path.empty() ? "." : path;
    }

    static FakeHost& of(void* context) { return *static_cast<FakeHost*>(context); }

    static std::intptr_t open_file(void* context, const std::string& path, FileIdentity& id,
                                   std::int64_t& size)
    {
        FakeHost& host = of(context);
        const auto file = host.files.find(normal(path));
        if (file == host.files.end() || path.ends_with('/'))
            return -1;
        id.inode = std::hash<std::string>{}(file->first);
        size = static_cast<std::int64_t>(file->second.size());
        host.opened.push_back(path);
        host.open[host.next_handle] = file->first;
        return host.next_handle++;
    }

    static std::int64_t read_file(void* context, std::intptr_t handle, std::int64_t offset, char* buffer,
                                  std::size_t count)
    {
        FakeHost& host = of(context);
        const std::string& path = host.open.at(handle);
        const auto fails = host.fails_at.find(path);
        if (fails != host.fails_at.end()) {
            if (offset >= fails->second)
                return -1;
            count = std::min(count, static_cast<std::size_t>(fails->second - offset));
        }
        const std::string& contents = host.files.at(path);
        if (offset >= static_cast<std::int64_t>(contents.size()))
            return 0;
        return static_cast<std::int64_t>(contents.copy(buffer, count, static_cast<std::size_t>(offset)));
    }

    static void close_file(void* context, std::intptr_t handle) { of(context).open.erase(handle); }

    static int list_matches(void* context, const std::string& path, const ComponentMask& mask,
                            std::vector<std::string>& names)
    {
        FakeHost& host = of(context);
        const auto dir = host.dirs.find(normal(path));
        if (dir == host.dirs.end())
            return -1;
        for (const std::string& name : dir->second) {
            if (component_matches(mask, name))
                names.push_back(name);
        }
        return 0;
    }

    static bool exists(void* context, const std::string& path)
    {
        FakeHost& host = of(context);
        const std::string entry = normal(path);
        return host.dirs.contains(entry) || (host.files.contains(entry) && !path.ends_with('/'));
    }

    StartupHost host()
    {
        StartupHost h;
        h.context = this;
        h.open_file = open_file;
        h.read_file = read_file;
        h.close_file = close_file;
        h.list_matches = list_matches;
        h.exists = exists;
        h.root_length = root_length;
        return h;
    }

    // The user's arguments after reading `command_line`'s words: from an
    // argument file when `from_file`, else as a POSIX shell hands them over.
    std::vector<std::string> run(const std::vector<std::string>& command_line, bool expand_masks = false)
    {
        std::vector<Word> words;
        for (const std::string& text : command_line) {
            Word& word = words.emplace_back(command_line_word(text));
            // As a host whose shell leaves masks alone would mark them.
            word.mask = expand_masks && text.find_first_of("*?[") != std::string::npos;
        }
        Arguments args;
        expand_arguments(args, "unfcd", std::move(words), host());
        EXPECT_TRUE(open.empty()) << "argument files left open";
        EXPECT_EQ(args.vector.size(), args.words.size() + 1);
        EXPECT_EQ(args.vector.back(), nullptr);
        EXPECT_EQ(args.words.front(), "unfcd");
        for (std::size_t i = 0; i < args.words.size(); ++i)
            EXPECT_EQ(args.vector[i], args.words[i].data());
        return {args.words.begin() + 1, args.words.end()};
    }

    // The arguments that a list file holding `text` gives.
    std::vector<std::string> list(const std::string& text)
    {
        files["list"] = text;
        return run({"@list"});
    }
};

using Strings = std::vector<std::string>;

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
    EXPECT_EQ(fs.list("a b.fcd\0'q'\0*.fcd\0@other\0\0"s), (Strings{"a b.fcd", "'q'", "*.fcd", "@other"}));
    // Only the last byte decides: a NUL elsewhere just separates words.
    EXPECT_EQ(fs.list("'a b'\0*.fcd"s), (Strings{"a b", "x.fcd"}));
}

TEST(Expand, BadFiles)
{
    FakeHost fs;
    // Unterminated quote: to the end of the file.
    EXPECT_EQ(fs.list("a 'b c\n@d\n"), (Strings{"a", "b c\n@d\n"}));
    EXPECT_EQ(fs.list(""), Strings{});
    EXPECT_EQ(fs.list("\n\n\t "), Strings{});
    // A read error ends the file's words: what came before it is kept.
    fs.files["list"] = "a b cd";
    fs.fails_at["list"] = 5;
    EXPECT_EQ(fs.run({"@list", "z"}), (Strings{"a", "b", "c", "z"}));
    fs.fails_at.clear();

    // A file read in many pieces: words across the pieces stay whole.
    std::string big;
    Strings expected;
    for (int i = 0; big.size() < 300000; ++i) {
        expected.push_back("name" + std::to_string(i) + ".fcd");
        big += expected.back() + (i % 7 == 0 ? "\r\n" : " ");
    }
    EXPECT_EQ(fs.list(big), expected);
    // Binary bytes: every byte but white space is part of a word; the '"'
    // opens a quote that runs to the end. With a NUL at the end, one string.
    std::string binary;
    for (int i = 1; i < 256; ++i)
        binary.push_back(static_cast<char>(i));
    binary += 'x';
    Strings words = fs.list(binary);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], binary.substr(0, 8));
    EXPECT_EQ(words[1], binary.substr(13, 18));
    EXPECT_EQ(words[2], "!" + binary.substr(34));
    words = fs.list(binary + '\0');
    EXPECT_EQ(words, Strings{binary});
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

}  // namespace
