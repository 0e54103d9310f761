// Argument files in the encodings that tools write them in (see list_text.h).
#include "list_text.h"

#include "utf16.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";
constexpr std::string_view UTF16LE_MARK = "\xFF\xFE";
constexpr std::string_view UTF16BE_MARK = "\xFE\xFF";
constexpr std::size_t LONGEST_MARK = 3;
constexpr char16_t REPLACEMENT = 0xFFFD;

// Whether the bytes `head` could still grow into `mark`.
bool may_become(std::string_view head, std::string_view mark)
{
    return head.size() < mark.size() && mark.starts_with(head);
}

// Takes the encoding from the start of the text, held in `list.held`, and
// drops its mark. Until `end` it waits while those bytes could still grow
// into a mark; returns whether it has decided.
bool decide(ListText& list, bool end)
{
    const std::string_view head = list.held;
    if (!end
        && (may_become(head, UTF8_MARK) || may_become(head, UTF16LE_MARK) || may_become(head, UTF16BE_MARK)))
        return false;
    std::size_t mark = 0;
    if (head.starts_with(UTF8_MARK)) {
        list.encoding = ListText::UTF8;
        mark = UTF8_MARK.size();
    } else if (head.starts_with(UTF16LE_MARK)) {
        list.encoding = ListText::UTF16LE;
        mark = UTF16LE_MARK.size();
    } else if (head.starts_with(UTF16BE_MARK)) {
        list.encoding = ListText::UTF16BE;
        mark = UTF16BE_MARK.size();
    } else {
        list.encoding = list.code_page != nullptr ? ListText::HELD : ListText::PLAIN;
    }
    list.held.erase(0, mark);
    // A UTF-16 text ends in a NUL byte as a matter of course.
    list.splitter.nul_form = list.last_byte_nul && list.encoding != ListText::UTF16LE
        && list.encoding != ListText::UTF16BE;
    return true;
}

// Whether `text` is UTF-8 throughout, as utf16.h reads it (no overlong
// forms, nothing past U+10FFFF, surrogate code points allowed).
bool is_utf8(std::string_view text)
{
    for (char32_t c = 0; !text.empty();) {
        const std::size_t length = utf8_decode(text, c);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

// Turns a piece of UTF-16 into UTF-8 and splits it. An odd byte, and a high
// surrogate at the end of the piece, wait for the next one; at the `end` an
// odd byte becomes U+FFFD and a high surrogate stands alone.
void feed_utf16(ListText& list, std::string_view bytes, bool end, std::vector<Word>& words)
{
    const bool little_endian = list.encoding == ListText::UTF16LE;
    auto unit = [little_endian](char first, char second) {
        const auto a = static_cast<unsigned char>(first);
        const auto b = static_cast<unsigned char>(second);
        return static_cast<char16_t>(little_endian ? a | (b << 8) : (a << 8) | b);
    };
    std::u16string units;
    units.reserve(bytes.size() / 2 + 2);
    if (list.high != 0)
        units.push_back(std::exchange(list.high, 0));
    if (!list.held.empty() && !bytes.empty()) {
        units.push_back(unit(list.held[0], bytes[0]));
        list.held.clear();
        bytes.remove_prefix(1);
    }
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        units.push_back(unit(bytes[i], bytes[i + 1]));
    if (i < bytes.size())
        list.held.assign(1, bytes[i]);
    if (end && !list.held.empty()) {
        units.push_back(REPLACEMENT);
        list.held.clear();
    }
    if (!end && !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
        list.high = units.back();
        units.pop_back();
    }
    list.decoded = utf8_from_utf16(units);
    split_feed(list.splitter, list.decoded, words);
}

// Takes `bytes` once the encoding is known.
void feed_decided(ListText& list, std::string_view bytes, std::vector<Word>& words)
{
    switch (list.encoding) {
    case ListText::PLAIN:
    case ListText::UTF8:
        split_feed(list.splitter, bytes, words);
        return;
    case ListText::UTF16LE:
    case ListText::UTF16BE:
        feed_utf16(list, bytes, false, words);
        return;
    case ListText::HELD:
        // Read whole, at the end: whether it is UTF-8 shows only there, and a
        // code page's characters may take more than one byte, which a piece
        // may end inside.
        list.held.append(bytes);
        return;
    case ListText::UNKNOWN:
        return;
    }
}

// Decides the encoding (at the `end` at the latest) and takes the bytes held
// from the start.
void take_start(ListText& list, bool end, std::vector<Word>& words)
{
    if (!decide(list, end))
        return;
    const std::string start = std::move(list.held);
    list.held.clear();
    feed_decided(list, start, words);
}

}  // namespace

void list_feed(ListText& list, std::string_view bytes, std::vector<Word>& words)
{
    if (list.encoding == ListText::UNKNOWN) {
        const std::size_t take = std::min(bytes.size(), LONGEST_MARK - list.held.size());
        list.held.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        take_start(list, false, words);
        if (list.encoding == ListText::UNKNOWN)
            return;
    }
    feed_decided(list, bytes, words);
}

void list_end(ListText& list, std::vector<Word>& words)
{
    if (list.encoding == ListText::UNKNOWN)
        take_start(list, true, words);
    switch (list.encoding) {
    case ListText::UTF16LE:
    case ListText::UTF16BE:
        feed_utf16(list, {}, true, words);
        break;
    case ListText::HELD:
        if (is_utf8(list.held)) {
            split_feed(list.splitter, list.held, words);
        } else {
            list.decoded.clear();
            list.code_page(list.context, list.held, list.decoded);
            split_feed(list.splitter, list.decoded, words);
        }
        list.held.clear();
        break;
    case ListText::PLAIN:
    case ListText::UTF8:
    case ListText::UNKNOWN:
        break;
    }
    split_end(list.splitter, words);
}
