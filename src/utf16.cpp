/*
 * Each direction takes one code point at a time from its input, as a char32_t, and appends it in
 * the other encoding. Surrogates pass through both as ordinary code points unless two units form a
 * pair, which is what lets an unpaired one survive the trip.
 */
#include "utf16.h"

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Needs `c` at most 0x10FFFF; a surrogate is not refused and takes the three-byte branch.
void put_utf8(std::string& out, char32_t c)
{
    auto byte = [&](char32_t b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

void put_utf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // Units D83D DCBF give 0x10000 + 0xF400 + 0xBF = 0x1F4BF.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        put_utf8(out, c);
    }
    return out;
}

// On a return of 0, `c` may already hold a partial value, so callers must look at the length
// first.
std::size_t utf8_decode(std::string_view text, char32_t& c)
{
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length;
    char32_t least;
    if (lead < 0x80) {
        c = lead;
        // C0 and C1 could begin only overlong forms, and F5 upward only values past 0x10FFFF.
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // E2 96 A0 runs 0x2, 0x96, 0x25A0.
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms are not UTF-8.
    if (c < least || c > 0x10FFFF)
        return 0;
    return length;
}

std::u16string utf16_from_utf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // A byte that begins no sequence goes alone, as U+FFFD.
        char32_t c = 0;
        const std::size_t length = utf8_decode(text, c);
        put_utf16(out, length == 0 ? REPLACEMENT : c);
        // Skipping one byte after a failure, not the length its lead promised, keeps the "x" of E2
        // 96 "x" and still ends the loop.
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}
