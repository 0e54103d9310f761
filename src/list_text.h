// The text of an argument file, in the encodings that tools write lists in,
// turned into words.
//
// A byte-order mark at the start says how the text is encoded: that of
// UTF-8 (EF BB BF) is skipped, and after that of UTF-16LE (FF FE) or
// UTF-16BE (FE FF) the text is turned into UTF-8, a lone surrogate as
// utf16.h says. Text without a mark is taken as it is when it is valid
// UTF-8 (surrogate code points included, as utf16.h reads UTF-8). Other
// text is read in the host's code page where the host has one (Windows,
// whose tools write text in the console's code page), and taken as it is,
// bytes, where names are bytes (POSIX); a host with a second code page
// (Windows: the ANSI one, in which Notepad and PowerShell write, beside the
// console's, in which `dir /b >` writes) reads such text in both, and a
// word then carries its second reading (Word::other_reading) where that
// differs.
//
// Text without a mark is UTF-16 (little-endian before big-endian) where its
// bytes read so, as `cmd /u` writes it: an even number of them, valid
// UTF-16 (every surrogate paired), no U+0000, no control character that a
// list's text may not hold (below), and line ends as U+000A code units,
// none more than LONGEST_LINE units after the one before (the text's start
// counts as one); text whose every unit is below U+0100, a NUL and a
// byte in each pair, needs none.
// Text without NUL bytes has no U+000A unit, and a list in the NUL form
// would need a name that ends in a line feed at an even offset to look so.
//
// The words are split as words.h says, in the NUL form when the file's last
// byte is NUL and the text is not UTF-16. Outside the NUL form, a line
// (without its LF, or CR LF) that the splitter would not give as the one
// word it is, and that names an existing entry as a whole (`names_entry`),
// is that one word, whatever blanks, quotes, wildcards or '@' it holds: the
// lines of `dir /b`, `ls` and `Get-ChildItem -Name` name files so. It ends
// a quote that an earlier line left open.
//
// A file that holds what no list holds is not a list: an image named by an
// '@' word, say. In the text forms that is a control character (C0 or DEL)
// other than tab, CR, LF and form feed; a Ctrl+Z (0x1A) as the very last
// character is the end of the text, as DOS editors and `copy con` leave it,
// and is dropped. In the NUL form, which exists for names that hold any
// byte, it is an empty name: a NUL first, or two in a row. The text is
// checked as it arrives, so that such a file is given up at the first byte
// that shows it, and costs no more memory than the bytes before it (text
// without a mark is held while it may still be UTF-16: to its end, or to
// the first unit that UTF-16 text cannot hold or LONGEST_LINE units without
// a line end).
#ifndef UNFCD_LIST_TEXT_H_
#define UNFCD_LIST_TEXT_H_

#include "words.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Appends `text`, in the host's code page, to `out` in UTF-8.
using CodePageDecoder = void (*)(void* context, std::string_view text, std::string& out);

// Whether `path`, exactly as written, names an existing entry.
using EntryTest = bool (*)(void* context, const std::string& path);

// No line of a list, its CR included, is longer than the longest path that
// Windows allows, in UTF-16 units: UTF-16 without a mark shows a line end
// within this many units.
inline constexpr std::size_t LONGEST_LINE = 32767;

// What the bytes of text without a mark tell so far of one way of reading
// them as UTF-16.
struct Utf16Guess {
    bool possible = true;        // no unit so far that UTF-16 text cannot hold
    bool high = false;           // the last unit is a high surrogate
    bool narrow = true;          // every unit so far is below U+0100
    bool line_end = false;       // a U+000A has come
    bool ended = false;          // the last unit is a Ctrl+Z, after which the text must end
    std::size_t since_line = 0;  // units since the last U+000A, or since the start
};

// Feed it the file's bytes in any number of pieces, then end it; the words
// do not depend on where the pieces are cut.
struct ListText {
    // Set before the first byte.
    bool last_byte_nul = false;                 // the file's last byte is NUL
    CodePageDecoder code_page = nullptr;        // the host's code page, if it has one
    CodePageDecoder other_code_page = nullptr;  // a second one, if it has one
    EntryTest names_entry = nullptr;            // for the lines that name an entry whole
    void* context = nullptr;                    // passed to `code_page`, `other_code_page`, `names_entry`

    // HELD: text without a mark where there is a code page, which only its
    // last byte can tell to be UTF-8 or not. BARE: text without a mark that
    // may still be UTF-16 (`little`, `big`), which only its end can
    // confirm; it becomes PLAIN or HELD once it cannot.
    enum Encoding { UNKNOWN, PLAIN, UTF8, UTF16LE, UTF16BE, HELD, BARE };
    Encoding encoding = UNKNOWN;  // UNKNOWN until the first bytes have told
    bool not_list = false;        // the bytes hold what no list holds: nothing more is done
    std::string held;             // bytes held back: the start, an odd UTF-16 byte,
                                  // or all of a HELD or BARE text
    std::size_t checked = 0;      // BARE: the bytes of `held` already checked
    Utf16Guess little, big;       // BARE: read as UTF-16LE, as UTF-16BE
    bool after_nul = true;        // NUL form: no byte yet, or the last one was a NUL
    bool ended = false;           // a Ctrl+Z has come, after which the text must end
    char16_t high = 0;            // a high surrogate whose pair may follow
    std::string decoded;          // the UTF-8 of a piece of UTF-16 or of a HELD text
    std::string line;             // the line being gathered, outside the NUL form
    Splitter splitter;
};

// Once `list.not_list` is set, the words are not those of any list and the
// rest of the file need not be read.
void list_feed(ListText& list, std::string_view bytes, std::vector<Word>& words);

// Delivers the words that are still due, or sets `list.not_list`.
void list_end(ListText& list, std::vector<Word>& words);

#endif  // UNFCD_LIST_TEXT_H_
