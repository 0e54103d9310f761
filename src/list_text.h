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
// bytes, where names are bytes (POSIX). UTF-16 without a mark is not
// recognised: it is such other text.
//
// The words are split as words.h says, in the NUL form when the file's last
// byte is NUL and the text is not UTF-16.
#ifndef UNFCD_LIST_TEXT_H_
#define UNFCD_LIST_TEXT_H_

#include "words.h"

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
    // last byte can tell to be UTF-8 or not.
    enum Encoding { UNKNOWN, PLAIN, UTF8, UTF16LE, UTF16BE, HELD };
    Encoding encoding = UNKNOWN;  // UNKNOWN until the first bytes have told
    std::string held;             // bytes held back: the start, an odd UTF-16 byte,
                                  // or all of a HELD text
    char16_t high = 0;            // a high surrogate whose pair may follow
    std::string decoded;          // the UTF-8 of a piece of UTF-16 or of a HELD text
    Splitter splitter;
};

void list_feed(ListText& list, std::string_view bytes, std::vector<Word>& words);

// Delivers the words that are still due.
void list_end(ListText& list, std::vector<Word>& words);

#endif  // UNFCD_LIST_TEXT_H_
