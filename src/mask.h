// How a mask matches names: one path component of a mask, compiled, against
// one directory entry's name.
//
// '*' matches any run of bytes, '?' any one byte, and a bracket set one byte
// of those it lists: single bytes and ranges such as "a-f" (by byte value; a
// reversed range such as "z-a" holds nothing). A '!' right after the '['
// negates the set. A ']' right after the '[' or "[!" is a member, as is a
// '-' at either end of the set; the first ']' after that closes it. A '['
// with no closing ']' in the component is an ordinary byte. Bytes that stood
// inside quotes are always ordinary (inside a set: members).
//
// Case: when the component holds a capital letter (A-Z) it matches
// case-sensitively, otherwise ASCII letters match either case.
//
// A name that begins with '.' (a hidden entry, and the directory's own "."
// and "..") never matches.
#ifndef UNFCD_MASK_H_
#define UNFCD_MASK_H_

#include <bitset>
#include <string_view>
#include <vector>

struct ComponentMask {
    struct Token {
        enum Kind : unsigned char { BYTE, ANY, STAR, SET } kind = BYTE;
        unsigned char byte = 0;  // BYTE: the byte, lower-cased when ignore_case
        std::bitset<256> set;    // SET: the bytes it matches (both cases when ignore_case)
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
