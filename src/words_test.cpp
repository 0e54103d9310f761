#include "words.h"

#include <gtest/gtest.h>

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

}  // namespace
