// Names are UTF-8 inside the program; hosts whose file names are UTF-16
// (Windows) convert at their calls.
//
// The conversion is exact both ways for every sequence of 16-bit units, even
// one with an unpaired surrogate (which such a host allows in a file name):
// a lone surrogate becomes the three bytes that UTF-8 would give its code
// point, and turns back into itself. Each byte that is not part of a UTF-8
// sequence becomes a U+FFFD of its own.
#ifndef UNFCD_UTF16_H_
#define UNFCD_UTF16_H_

#include <cstddef>
#include <string>
#include <string_view>

std::string utf8_from_utf16(std::u16string_view text);
std::u16string utf16_from_utf8(std::string_view text);

// Decodes the UTF-8 sequence that `text` begins with into `c`, surrogate
// code points included (see above), and returns its length in bytes; 0 when
// `text` is empty or its first byte begins no such sequence.
std::size_t utf8_decode(std::string_view text, char32_t& c);

#endif  // UNFCD_UTF16_H_
