// Compiling and matching masks (see mask.h).
#include "mask.h"

#include <algorithm>
#include <cstddef>

namespace {

unsigned char lower_case(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool is_quoted(std::string_view quoted, std::size_t i)
{
    return !quoted.empty() && quoted[i] != '\0';
}

// Reads the bracket set whose '[' stands at `open`. Returns the offset of
// its closing ']', or 0 when the '[' opens no set.
std::size_t compile_set(std::string_view component, std::string_view quoted, std::size_t open,
                        bool ignore_case, ComponentMask::Token& token)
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

    token.kind = ComponentMask::Token::SET;
    token.set.reset();
    for (std::size_t m = first; m < close;) {
        const auto low = static_cast<unsigned char>(component[m]);
        if (m + 2 < close && component[m + 1] == '-' && !is_quoted(quoted, m + 1)) {
            const auto high = static_cast<unsigned char>(component[m + 2]);
            for (unsigned c = low; c <= high; ++c)
                token.set.set(c);
            m += 3;
        } else {
            token.set.set(low);
            ++m;
        }
    }
    if (ignore_case) {
        for (unsigned c = 'a'; c <= 'z'; ++c) {
            if (token.set.test(c) || token.set.test(c - 'a' + 'A')) {
                token.set.set(c);
                token.set.set(c - 'a' + 'A');
            }
        }
    }
    if (negated)
        token.set.flip();
    return close;
}

bool token_matches(const ComponentMask::Token& token, unsigned char c, bool ignore_case)
{
    switch (token.kind) {
    case ComponentMask::Token::BYTE:
        return (ignore_case ? lower_case(c) : c) == token.byte;
    case ComponentMask::Token::SET:
        return token.set.test(c);
    case ComponentMask::Token::ANY:
    case ComponentMask::Token::STAR:  // the caller lets a star take the byte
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
    for (std::size_t i = 0; i < component.size(); ++i) {
        const char c = component[i];
        ComponentMask::Token token;
        if (!is_quoted(quoted, i) && c == '*') {
            mask.wildcard = true;
            // Several stars in a row match what one does.
            if (!mask.tokens.empty() && mask.tokens.back().kind == ComponentMask::Token::STAR)
                continue;
            token.kind = ComponentMask::Token::STAR;
        } else if (!is_quoted(quoted, i) && c == '?') {
            mask.wildcard = true;
            token.kind = ComponentMask::Token::ANY;
        } else if (std::size_t close = 0; !is_quoted(quoted, i) && c == '['
                   && (close = compile_set(component, quoted, i, mask.ignore_case, token)) != 0) {
            mask.wildcard = true;
            i = close;
        } else {
            token.kind = ComponentMask::Token::BYTE;
            const auto byte = static_cast<unsigned char>(c);
            token.byte = mask.ignore_case ? lower_case(byte) : byte;
        }
        mask.tokens.push_back(token);
    }
    return mask.wildcard;
}

bool component_matches(const ComponentMask& mask, std::string_view name)
{
    if (name.empty() || name.front() == '.')
        return false;
    // Every token but a star takes exactly one byte, so on a mismatch it is
    // enough to let the latest star take one more byte and go on from there.
    const std::vector<ComponentMask::Token>& tokens = mask.tokens;
    std::size_t t = 0;
    std::size_t n = 0;
    std::size_t star = tokens.size();  // none yet
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (t < tokens.size() && tokens[t].kind == ComponentMask::Token::STAR) {
            star = t++;
            star_name = n;
        } else if (t < tokens.size()
                   && token_matches(tokens[t], static_cast<unsigned char>(name[n]), mask.ignore_case)) {
            ++t;
            ++n;
        } else if (star < tokens.size()) {
            t = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == ComponentMask::Token::STAR)
        ++t;
    return t == tokens.size();
}

bool match_component(std::string_view mask, std::string_view name)
{
    ComponentMask compiled;
    compile_component(mask, {}, compiled);
    return component_matches(compiled, name);
}
