// Argument files in the encodings that tools write them in.
#include "list_text.h"

#include "startup_host_test.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// `text` (UTF-8) in UTF-16, little-endian or big-endian, without a mark.
std::string utf16(std::string_view text, bool little_endian)
{
    std::string bytes;
    for (const char16_t unit : utf16_from_utf8(text)) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        bytes += little_endian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

const std::string UTF8_MARK = "\xEF\xBB\xBF";
const std::string LE_MARK = "\xFF\xFE";
const std::string BE_MARK = "\xFE\xFF";
const std::string LIST = "a.fcd\r\n\"my disc.fcd\" caf\xC3\xA9.fcd\r\n";
const Strings LIST_WORDS{"a.fcd", "my disc.fcd", "caf\xC3\xA9.fcd"};

struct EncodingCase {
    const char* what;
    std::string bytes;
    Strings words;            // on a host whose names are bytes
    Strings code_page_words;  // on a host with a code page (Latin-1 here)
};

const EncodingCase ENCODING_CASES[] = {
    {"UTF-8", LIST, LIST_WORDS, LIST_WORDS},
    {"UTF-8 with its mark", UTF8_MARK + LIST, LIST_WORDS, LIST_WORDS},
    {"UTF-16LE", LE_MARK + utf16(LIST, true), LIST_WORDS, LIST_WORDS},
    {"UTF-16BE", BE_MARK + utf16(LIST, false), LIST_WORDS, LIST_WORDS},
    {"NUL form",
     "a b.fcd\0caf\xC3\xA9.fcd\0"s,
     {"a b.fcd", "caf\xC3\xA9.fcd"},
     {"a b.fcd", "caf\xC3\xA9.fcd"}},
    {"NUL form with the UTF-8 mark", UTF8_MARK + "'a'\0b\0"s, {"'a'", "b"}, {"'a'", "b"}},
    // Not UTF-8: bytes as they are, or in the code page.
    {"Latin-1", "caf\xE9.fcd\r\nx\r\n", {"caf\xE9.fcd", "x"}, {"caf\xC3\xA9.fcd", "x"}},
    {"Latin-1, NUL form", "caf\xE9\0x\0"s, {"caf\xE9", "x"}, {"caf\xC3\xA9", "x"}},
    {"UTF-8 cut short at the end", "x caf\xC3", {"x", "caf\xC3"}, {"x", "caf\xC3\x83"}},
    // A UTF-16 text ends in a NUL byte: not the NUL form. A NUL character
    // separates words, as in any other list.
    {"UTF-16LE ending in NUL", LE_MARK + utf16("a b\n"s, true), {"a", "b"}, {"a", "b"}},
    {"UTF-16LE with NUL", LE_MARK + utf16("'a b'\0c"s, true), {"a b", "c"}, {"a b", "c"}},
    {"UTF-16BE, beyond the BMP",
     BE_MARK + utf16("\xF0\x9F\x98\x80.fcd", false),
     {"\xF0\x9F\x98\x80.fcd"},
     {"\xF0\x9F\x98\x80.fcd"}},
    // A lone surrogate stays (as utf16.h keeps it); an odd last byte is
    // U+FFFD.
    {"UTF-16LE, lone surrogate", LE_MARK + "\x3D\xD8x\0"s, {"\xED\xA0\xBDx"}, {"\xED\xA0\xBDx"}},
    {"UTF-16LE, odd byte", LE_MARK + "x\0y"s, {"x\xEF\xBF\xBD"}, {"x\xEF\xBF\xBD"}},
    // The start of a mark alone is text.
    {"two bytes of a mark", "\xEF\xBB", {"\xEF\xBB"}, {"\xC3\xAF\xC2\xBB"}},
    {"one byte of a mark", "\xFF", {"\xFF"}, {"\xC3\xBF"}},
    {"a mark alone", LE_MARK, {}, {}},
    // Without its mark, UTF-16 is not recognised: ending in NUL, it is
    // taken as NUL-separated strings.
    {"UTF-16LE without its mark", utf16("ab\n", true), {"a", "b", "\n"}, {"a", "b", "\n"}},
};

TEST(ListText, Encodings)
{
    for (const EncodingCase& c : ENCODING_CASES) {
        for (const bool code_page : {false, true}) {
            FakeHost fs;
            fs.latin1_code_page = code_page;
            EXPECT_EQ(fs.list(c.bytes), code_page ? c.code_page_words : c.words)
                << c.what << (code_page ? ", with a code page" : "");
        }
    }
}

TEST(ListText, QuotesMasksAndFilesInUtf16)
{
    FakeHost fs;
    fs.dirs["."] = {"m1.fcd", "m2.fcd"};
    fs.files["sub"] = LE_MARK + utf16("'s t'", true);
    EXPECT_EQ(fs.list(LE_MARK + utf16("@sub m*.fcd \"q*.fcd\" '@sub'", true)),
              (Strings{"s t", "m1.fcd", "m2.fcd", "q*.fcd", "@sub"}));
}

// The words of `bytes` fed in the given pieces.
Strings words_of(std::string_view bytes, std::size_t piece, bool code_page)
{
    ListText list;
    list.last_byte_nul = !bytes.empty() && bytes.back() == '\0';
    list.code_page = code_page ? FakeHost::decode_latin1 : nullptr;
    std::vector<Word> words;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        list_feed(list, bytes.substr(at, piece), words);
    list_end(list, words);
    Strings texts;
    for (const Word& word : words)
        texts.push_back(word.text);
    return texts;
}

TEST(ListText, PiecesCutAnywhere)
{
    // Marks, UTF-16 units, surrogate pairs and UTF-8 sequences cut between
    // the pieces.
    const std::string texts[] = {
        UTF8_MARK + LIST,
        LE_MARK + utf16(LIST + " \xF0\x9F\x98\x80 x\xF0\x9F\x98\x80y", true),
        BE_MARK + utf16(LIST + " \xF0\x9F\x98\x80", false),
        LIST + "caf\xE9",
        "\xEF\xBB\xBF"
        "a\0b\0"s,
    };
    for (const std::string& text : texts) {
        for (const bool code_page : {false, true}) {
            const Strings whole = words_of(text, text.size() + 1, code_page);
            for (std::size_t piece = 1; piece <= text.size(); ++piece)
                EXPECT_EQ(words_of(text, piece, code_page), whole) << text << " " << piece;
        }
    }
    // Text that is not UTF-8 is read in the code page where there is one;
    // it is Latin-1 here. Without one it stays bytes.
    EXPECT_EQ(words_of("a caf\xE9", 3, true), (Strings{"a", "caf\xC3\xA9"}));
    EXPECT_EQ(words_of("a caf\xE9", 3, false), (Strings{"a", "caf\xE9"}));
}

TEST(ListText, CodePageAfterTheFirstPiece)
{
    // The byte that is not UTF-8 comes after the first piece that the file
    // is read in: all of the file is read in the code page, the first piece
    // too, and the file is read once.
    std::string text;
    Strings expected;
    for (int i = 0; text.size() < 70000; ++i) {
        expected.push_back("n" + std::to_string(i) + ".fcd");
        text += expected.back() + "\r\n";
    }
    text += "caf\xE9.fcd";
    FakeHost fs;
    fs.latin1_code_page = true;
    expected.push_back("caf\xC3\xA9.fcd");
    EXPECT_EQ(fs.list(text), expected);
    // The last byte, then two pieces.
    EXPECT_EQ(fs.reads["list"], 3);

    // A read that fails: no word of the file.
    for (int failing = 1; failing <= 3; ++failing) {
        fs.reads.clear();
        fs.failing_read["list"] = failing;
        EXPECT_EQ(fs.run({"@list"}), Strings{"@list"}) << "read " << failing;
    }
}

}  // namespace
