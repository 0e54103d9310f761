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
// bytes, where names are bytes (POSIX). Text without a mark is UTF-16 where
// its bytes leave no doubt, as `cmd /u` writes it: an even number of them,
// each pair a NUL and a byte that a list's text may hold (below), the NUL
// second (UTF-16LE) or first (UTF-16BE) in every pair.
//
// The words are split as words.h says, in the NUL form when the file's last
// byte is NUL and the text is not UTF-16.
//
// A file that holds what no list holds is not a list: an image named by an
// '@' word, say. In the text forms that is a control character (C0 or DEL)
// other than tab, CR, LF and form feed; a Ctrl+Z (0x1A) as the very last
// character is the end of the text, as DOS editors and `copy con` leave it,
// and is dropped. In the NUL form, which exists for names that hold any
// byte, it is an empty name: a NUL first, or two in a row. The text is
// checked as it arrives, so that such a file is given up at the first byte
// that shows it, and costs no more memory than the bytes before it.
#ifndef UNFCD_LIST_TEXT_H_
#define UNFCD_LIST_TEXT_H_

#include "words.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Appends `text`, in the host's code page, to `out` in UTF-8.
using CodePageDecoder = void (*)(void* context, std::string_view text, std::string& out);

// Feed it the file's bytes in any number of pieces, then end it; the words
// do not depend on where the pieces are cut.
struct ListText {
    // Set before the first byte.
    bool last_byte_nul = false;           // the file's last byte is NUL
    CodePageDecoder code_page = nullptr;  // the host's code page, if it has one
    void* context = nullptr;              // passed to `code_page`

    // HELD: text without a mark where there is a code page, which only its
    // last byte can tell to be UTF-8 or not. BARE_UTF16LE, BARE_UTF16BE:
    // text without a mark that reads as UTF-16 so far, which only its end
    // can confirm; it becomes PLAIN or HELD at the first byte that does not.
    enum Encoding { UNKNOWN, PLAIN, UTF8, UTF16LE, UTF16BE, HELD, BARE_UTF16LE, BARE_UTF16BE };
    Encoding encoding = UNKNOWN;  // UNKNOWN until the first bytes have told
    bool not_list = false;        // the bytes hold what no list holds: nothing more is done
    std::string held;             // bytes held back: the start, an odd UTF-16 byte,
                                  // or all of a HELD or BARE_ text
    std::size_t checked = 0;      // BARE_: the bytes of `held` already checked
    bool after_nul = true;        // NUL form: no byte yet, or the last one was a NUL
    bool ended = false;           // a Ctrl+Z has come, after which the text must end
    char16_t high = 0;            // a high surrogate whose pair may follow
    std::string decoded;          // the UTF-8 of a piece of UTF-16 or of a HELD text
    Splitter splitter;
};

// Once `list.not_list` is set, the words are not those of any list and the
// rest of the file need not be read.
void list_feed(ListText& list, std::string_view bytes, std::vector<Word>& words);

// Delivers the words that are still due, or sets `list.not_list`.
void list_end(ListText& list, std::vector<Word>& words);

#endif  // UNFCD_LIST_TEXT_H_
