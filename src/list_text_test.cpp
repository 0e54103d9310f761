// Argument files in the encodings that tools write them in.
#include "list_text.h"

#include "startup_host_test.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <span>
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
// `cmd /u /c "dir /b *.fcd > list.txt"` beside Łódź.fcd, жук.fcd, 😀.fcd and
// café.fcd.
const std::string LODZ = "\xC5\x81\xC3\xB3"
                         "d\xC5\xBA.fcd";
const std::string ZHUK = "\xD0\xB6\xD1\x83\xD0\xBA.fcd";
const std::string GRIN = "\xF0\x9F\x98\x80.fcd";
const std::string CAFE = "caf\xC3\xA9.fcd";
const std::string CMD_U_LIST = LODZ + "\r\n" + ZHUK + "\r\n" + GRIN + "\r\n" + CAFE + "\r\n";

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
    // A UTF-16 text ends in a NUL byte: not the NUL form.
    {"UTF-16LE ending in NUL", LE_MARK + utf16("a b\n"s, true), {"a", "b"}, {"a", "b"}},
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
    // Without its mark, UTF-16 where the bytes leave no doubt: an even
    // number, every other one a NUL, the others text. As `cmd /u` writes it.
    {"UTF-16LE without its mark",
     utf16("a.fcd\r\ncaf\xC3\xA9.fcd\r\n'b c'\r\n", true),
     {"a.fcd", "caf\xC3\xA9.fcd", "b c"},
     {"a.fcd", "caf\xC3\xA9.fcd", "b c"}},
    {"UTF-16BE without its mark", utf16("\xC3\xBFx y", false), {"\xC3\xBFx", "y"}, {"\xC3\xBFx", "y"}},
    {"one unit, no mark", "a\0"s, {"a"}, {"a"}},
    // Beyond U+00FF, UTF-16 by what its bytes decode to, as `cmd /u` writes
    // a list of names in any script: line ends as U+000A units.
    {"UTF-16BE beyond U+00FF, no mark", utf16("\xD0\xB6.fcd\n", false), {"\xD0\xB6.fcd"}, {"\xD0\xB6.fcd"}},
    {"cmd /u, four scripts", utf16(CMD_U_LIST, true), {LODZ, ZHUK, GRIN, CAFE}, {LODZ, ZHUK, GRIN, CAFE}},
    {"a name in one script alone",
     utf16("\xD0\xB6\xD1\x83\xD0\xBA\r\n", true),
     {"\xD0\xB6\xD1\x83\xD0\xBA"},
     {"\xD0\xB6\xD1\x83\xD0\xBA"}},
    // Where they leave doubt, text without a mark: beyond U+00FF without a
    // line end, a lone surrogate, or an odd byte, here text with NUL bytes
    // inside, which no list holds; ending in NUL, the NUL form.
    {"beyond U+00FF, no line end", utf16("\xD0\xB6.fcd", false), {"@list"}, {"@list"}},
    {"a lone surrogate, no mark", "a\0\x3D\xD8\n\0"s, {"a", "=\xD8\n"}, {"a", "=\xC3\x98\n"}},
    {"a surrogate pair the wrong way round", "\x00\xDE\x3D\xD8\n\0"s, {"@list"}, {"@list"}},
    {"odd length", "a\0b\0c"s, {"@list"}, {"@list"}},
    // A name of the NUL form that ends in a line feed at an odd offset, and
    // a NUL unit: the NUL form. At an even offset, the line feed makes it
    // UTF-16.
    {"NUL form, a line feed inside", "a\n\0bc\0"s, {"a\n", "bc"}, {"a\n", "bc"}},
    {"NUL form, a line feed at an even offset", "ab\n\0c\0"s, {"\xE6\x89\xA1", "c"}, {"\xE6\x89\xA1", "c"}},
    {"NUL form, U+0000", "a\n\0\0\0"s, {"@list"}, {"@list"}},
    // Text without NUL bytes is never UTF-16: no U+000A unit.
    {"ASCII of an even length", "ab\r\ncd\r\n", {"ab", "cd"}, {"ab", "cd"}},
    {"NUL form, not UTF-16", "ab\0c\0"s, {"ab", "c"}, {"ab", "c"}},
    {"UTF-16BE with a control unit", "\0a\0\x01"s, {"@list"}, {"@list"}},
};

// What no list holds: an argument file holding it is no list at all (its
// word stays as typed), and what it may hold all the same.
const EncodingCase NOT_A_LIST_CASES[] = {
    {"an escape", "a.fcd \x1B[2J.fcd\n", {"@list"}, {"@list"}},
    {"a control byte in Latin-1", "caf\xE9\x01\n", {"@list"}, {"@list"}},
    {"DEL", "a\x7F", {"@list"}, {"@list"}},
    {"a NUL inside a text", "a\0b"s, {"@list"}, {"@list"}},
    {"a vertical tab", "a\vb", {"@list"}, {"@list"}},
    {"tab, form feed and line ends", "a\tb\fc\rd\ne", {"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
    {"a control unit in UTF-16", LE_MARK + utf16("a\x02", true), {"@list"}, {"@list"}},
    {"a NUL unit in UTF-16", LE_MARK + utf16("'a b'\0c"s, true), {"@list"}, {"@list"}},
    // The NUL form holds any byte but an empty name.
    {"NUL form, control bytes", "a\x01\x1B\0\tb\x1A\0"s, {"a\x01\x1B", "\tb\x1A"}, {"a\x01\x1B", "\tb\x1A"}},
    {"NUL form, NUL first", "\0a\0"s, {"@list"}, {"@list"}},
    {"NUL form, two NULs in a row", "a\0\0b\0"s, {"@list"}, {"@list"}},
    {"NUL form, two NULs at the end", "a\0b\0\0"s, {"@list"}, {"@list"}},
    {"NUL form after a mark, NUL first", UTF8_MARK + "\0a\0"s, {"@list"}, {"@list"}},
    // A final Ctrl+Z is the end of the text; anywhere else, a control byte.
    {"Ctrl+Z at the end", "a b\r\n\x1A", {"a", "b"}, {"a", "b"}},
    {"Ctrl+Z ending a word", "'a b'c\x1A", {"a bc"}, {"a bc"}},
    {"Ctrl+Z alone", "\x1A", {}, {}},
    {"Ctrl+Z in Latin-1", "caf\xE9\x1A", {"caf\xE9"}, {"caf\xC3\xA9"}},
    {"Ctrl+Z after the UTF-8 mark", UTF8_MARK + "a\x1A", {"a"}, {"a"}},
    {"Ctrl+Z in UTF-16", BE_MARK + utf16("a\n\x1A", false), {"a"}, {"a"}},
    {"Ctrl+Z in UTF-16 without a mark", utf16("a\r\n\x1A", true), {"a"}, {"a"}},
    {"Ctrl+Z before the end", "a\x1A\n", {"@list"}, {"@list"}},
    {"two Ctrl+Z", "a\x1A\x1A", {"@list"}, {"@list"}},
    {"Ctrl+Z before the end, UTF-16", LE_MARK + utf16("a\x1A b", true), {"@list"}, {"@list"}},
    {"Ctrl+Z before an odd byte", LE_MARK + "a\0\x1A\0b"s, {"@list"}, {"@list"}},
    // Without a mark, a Ctrl+Z before more units is no UTF-16 list: text
    // with NUL bytes, the NUL form here.
    {"Ctrl+Z before the end, UTF-16 without a mark", "a\0\x1A\0b\0"s, {"a", "\x1A", "b"}, {"a", "\x1A", "b"}},
};

// Each case read as a list on a host whose names are bytes and on one with
// a code page (Latin-1).
void expect_words(std::span<const EncodingCase> cases)
{
    for (const EncodingCase& c : cases) {
        for (const bool code_page : {false, true}) {
            FakeHost fs;
            fs.latin1_code_page = code_page;
            EXPECT_EQ(fs.list(c.bytes), code_page ? c.code_page_words : c.words)
                << c.what << (code_page ? ", with a code page" : "");
        }
    }
}

TEST(ListText, WhatNoListHolds)
{
    expect_words(NOT_A_LIST_CASES);
}

TEST(ListText, Encodings)
{
    expect_words(ENCODING_CASES);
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
    if (list.not_list)
        return {"(not a list)"};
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
        utf16(LIST + "\x1A", true),
        utf16(LIST, false) + "x",
        "a\0b\0\0c\0"s,
        LIST + "\x1A",
        LIST + "\x1A\n",
        LE_MARK + utf16(LIST + "\x1A", true) + "x",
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
