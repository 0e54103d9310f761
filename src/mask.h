// How a mask matches names: one path component of a mask, compiled, against
// one directory entry's name.
//
// Masks and names are matched character by character, in UTF-8, as names
// are inside the program: '*' matches any run of characters, '?' any one
// character, and a bracket set one character of those it lists: single
// characters and ranges such as "a-f" or "а-я" (by code point; a reversed
// range such as "z-a" holds nothing). A character is a whole UTF-8 sequence
// (as utf16.h reads them), or a byte that begins none, which is a
// character of its own; ranges order such bytes after every code point, by
// their value. A '!' right after the '[' negates the set. A ']' right after
// the '[' or "[!" is a member, as is a '-' at either end of the set; the
// first ']' after that closes it. A '[' with no closing ']' in the component
// is an ordinary character. Characters that stood inside quotes are always
// ordinary (inside a set: members).
//
// Case: when the component holds a capital letter (A-Z) it matches
// case-sensitively, otherwise ASCII letters match either case (no other
// letters do).
//
// A name that begins with '.' (a hidden entry, and the directory's own "."
// and "..") never matches.
#ifndef UNFCD_MASK_H_
#define UNFCD_MASK_H_

#include <cstdint>
#include <string_view>
#include <vector>

struct ComponentMask {
    // A character: its code point, or BYTE_CHARACTER plus the byte for a
    // byte that begins no UTF-8 sequence.
    static constexpr std::uint32_t BYTE_CHARACTER = 0x110000;
    struct Range {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
    };
    struct Token {
        enum Kind : unsigned char { CHARACTER, ANY, STAR, SET } kind = CHARACTER;
        bool negated = false;       // SET: matches what its ranges do not
        std::uint32_t value = 0;    // CHARACTER: the character, lower-cased when ignore_case
        std::vector<Range> ranges;  // SET: its members, a single one as a range of one
    };
    std::vector<Token> tokens;
    bool ignore_case = false;
    bool wildcard = false;  // holds a '*', a '?' or a set
};

// Compiles `component`; `quoted` is empty or as Word::quoted (words.h).
// Returns whether it holds a wildcard.
bool compile_component(std::string_view component, std::string_view quoted, ComponentMask& mask);

// Whether `name`, a directory entry's name, matches.
bool component_matches(const ComponentMask& mask, std::string_view name);

// The two steps above for an unquoted mask.
bool match_component(std::string_view mask, std::string_view name);

#endif  // UNFCD_MASK_H_
