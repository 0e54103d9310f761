// Compiling and matching masks (see mask.h).
#include "mask.h"

#include "utf16.h"

#include <algorithm>
#include <cstddef>

namespace {

using Token = ComponentMask::Token;

std::uint32_t lower_case(std::uint32_t c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

std::uint32_t other_case(std::uint32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    return c;
}

// Reads the character at `text[i]`: sets `c` and returns its length in
// bytes (at least 1).
std::size_t character_at(std::string_view text, std::size_t i, std::uint32_t& c)
{
    char32_t decoded = 0;
    const std::size_t length = utf8_decode(text.substr(i), decoded);
    if (length == 0) {
        c = ComponentMask::BYTE_CHARACTER + static_cast<unsigned char>(text[i]);
        return 1;
    }
    c = decoded;
    return length;
}

bool is_quoted(std::string_view quoted, std::size_t i)
{
    return !quoted.empty() && quoted[i] != '\0';
}

// Reads the bracket set whose '[' stands at `open`. Returns the offset of
// its closing ']', or 0 when the '[' opens no set. (The bytes it looks for
// are ASCII, which no UTF-8 sequence holds.)
std::size_t compile_set(std::string_view component, std::string_view quoted, std::size_t open, Token& token)
{
    std::size_t i = open + 1;
    bool negated = false;
    if (i < component.size() && component[i] == '!' && !is_quoted(quoted, i)) {
        negated = true;
        ++i;
    }
    const std::size_t first = i;
    if (i < component.size() && component[i] == ']')
        ++i;
    while (i < component.size() && (component[i] != ']' || is_quoted(quoted, i)))
        ++i;
    if (i >= component.size())
        return 0;
    const std::size_t close = i;

    token.kind = Token::SET;
    token.negated = negated;
    token.ranges.clear();
    for (std::size_t m = first; m < close;) {
        std::uint32_t low = 0;
        const std::size_t length = character_at(component, m, low);
        const std::size_t dash = m + length;
        if (dash + 1 < close && component[dash] == '-' && !is_quoted(quoted, dash)) {
            std::uint32_t high = 0;
            m = dash + 1 + character_at(component, dash + 1, high);
            token.ranges.push_back({low, high});
        } else {
            token.ranges.push_back({low, low});
            m = dash;
        }
    }
    return close;
}

bool in_ranges(const std::vector<ComponentMask::Range>& ranges, std::uint32_t c)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [c](const ComponentMask::Range& r) { return r.low <= c && c <= r.high; });
}

bool token_matches(const Token& token, std::uint32_t c, bool ignore_case)
{
    switch (token.kind) {
    case Token::CHARACTER:
        return (ignore_case ? lower_case(c) : c) == token.value;
    case Token::SET: {
        // Without case, a set holds both cases of every ASCII letter in it.
        const bool member = in_ranges(token.ranges, c)
            || (ignore_case && in_ranges(token.ranges, other_case(c)));
        return member != token.negated;
    }
    case Token::ANY:
    case Token::STAR:  // the caller lets a star take the character
        return true;
    }
    return false;
}

}  // namespace

bool compile_component(std::string_view component, std::string_view quoted, ComponentMask& mask)
{
    if (quoted.size() != component.size())
        quoted = {};
    mask.tokens.clear();
    mask.ignore_case = std::none_of(component.begin(), component.end(),
                                    [](char c) { return c >= 'A' && c <= 'Z'; });
    mask.wildcard = false;
    for (std::size_t i = 0; i < component.size();) {
        const char c = component[i];
        Token token;
        std::size_t next = i + 1;
        if (!is_quoted(quoted, i) && c == '*') {
            mask.wildcard = true;
            // Several stars in a row match what one does.
            if (!mask.tokens.empty() && mask.tokens.back().kind == Token::STAR) {
                i = next;
                continue;
            }
            token.kind = Token::STAR;
        } else if (!is_quoted(quoted, i) && c == '?') {
            mask.wildcard = true;
            token.kind = Token::ANY;
        } else if (std::size_t close = 0; !is_quoted(quoted, i) && c == '['
                   && (close = compile_set(component, quoted, i, token)) != 0) {
            mask.wildcard = true;
            next = close + 1;
        } else {
            token.kind = Token::CHARACTER;
            std::uint32_t value = 0;
            next = i + character_at(component, i, value);
            token.value = mask.ignore_case ? lower_case(value) : value;
        }
        mask.tokens.push_back(std::move(token));
        i = next;
    }
    return mask.wildcard;
}

bool component_matches(const ComponentMask& mask, std::string_view name)
{
    if (name.empty() || name.front() == '.')
        return false;
    // Every token but a star takes exactly one character, so on a mismatch
    // it is enough to let the latest star take one more character and go
    // on from there.
    const std::vector<Token>& tokens = mask.tokens;
    std::size_t t = 0;
    std::size_t n = 0;
    std::size_t star = tokens.size();  // none yet
    std::size_t star_name = 0;
    while (n < name.size()) {
        std::uint32_t c = 0;
        const std::size_t length = character_at(name, n, c);
        if (t < tokens.size() && tokens[t].kind == Token::STAR) {
            star = t++;
            star_name = n;
        } else if (t < tokens.size() && token_matches(tokens[t], c, mask.ignore_case)) {
            ++t;
            n += length;
        } else if (star < tokens.size()) {
            t = star + 1;
            std::uint32_t taken = 0;
            star_name += character_at(name, star_name, taken);
            n = star_name;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Token::STAR)
        ++t;
    return t == tokens.size();
}

bool match_component(std::string_view mask, std::string_view name)
{
    ComponentMask compiled;
    compile_component(mask, {}, compiled);
    return component_matches(compiled, name);
}
