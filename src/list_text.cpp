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

constexpr char CTRL_Z = '\x1A';

// Whether a list's text may hold the character `c` (below 0x80): anything
// but a control character other than tab, line ends and form feed. A
// Ctrl+Z counts as one; the text may end in it all the same.
bool may_hold(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c != 0x7F);
}

// What text without a mark is read as, once it is not UTF-16.
ListText::Encoding without_mark(const ListText& list)
{
    return list.code_page != nullptr ? ListText::HELD : ListText::PLAIN;
}

// Checks `text`, the next piece of the list's text (UTF-8, or bytes that
// are not UTF-8, in which the control characters are the same), for what no
// list holds, and sets `list.not_list` when it finds it. A Ctrl+Z at its end
// is taken off, and only an empty piece may follow it. Returns whether the
// text is still a list's.
bool admit(ListText& list, std::string_view& text)
{
    if (text.empty())
        return true;
    if (list.ended) {
        list.not_list = true;
        return false;
    }
    if (list.splitter.nul_form) {
        for (const char c : text) {
            if (c == '\0' && list.after_nul) {
                list.not_list = true;
                return false;
            }
            list.after_nul = c == '\0';
        }
        return true;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == CTRL_Z && i + 1 == text.size()) {
            list.ended = true;
            text.remove_suffix(1);
            return true;
        }
        if (!may_hold(c)) {
            list.not_list = true;
            return false;
        }
    }
    return true;
}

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
    // Two bytes at least, for UTF-16 without a mark.
    if (!end
        && (head.size() < 2 || may_become(head, UTF8_MARK) || may_become(head, UTF16LE_MARK)
            || may_become(head, UTF16BE_MARK)))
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
    } else if (head.size() >= 2 && (head[0] == '\0' || head[1] == '\0')) {
        // Checked pair by pair from here on (check_bare_utf16()).
        list.encoding = head[1] == '\0' ? ListText::BARE_UTF16LE : ListText::BARE_UTF16BE;
    } else {
        list.encoding = without_mark(list);
    }
    list.held.erase(0, mark);
    // A UTF-16 text ends in a NUL byte as a matter of course.
    // Should a text without a mark turn out to be UTF-16, the splitter will
    // not have begun yet.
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
    std::string_view text = list.decoded;
    if (admit(list, text))
        split_feed(list.splitter, text, words);
}

void feed_decided(ListText& list, std::string_view bytes, std::vector<Word>& words);

// Reads the bytes held so far again, from their start, as `encoding`: what
// was taken for UTF-16 without a mark turned out to be other text, or ended.
void reread_held(ListText& list, ListText::Encoding encoding, std::vector<Word>& words)
{
    list.encoding = encoding;
    list.checked = 0;
    list.ended = false;
    const std::string text = std::move(list.held);
    list.held.clear();
    feed_decided(list, text, words);
}

// Checks the pairs of bytes held that have not been checked yet: whether
// text without a mark still reads as UTF-16, each pair a character that a
// list may hold, below U+0100, and a Ctrl+Z only as the last one. When it
// no longer does, it is read as text without a mark from its start.
void check_bare_utf16(ListText& list, std::vector<Word>& words)
{
    const bool little_endian = list.encoding == ListText::BARE_UTF16LE;
    for (; list.checked + 1 < list.held.size(); list.checked += 2) {
        const auto low = static_cast<unsigned char>(list.held[list.checked + (little_endian ? 0 : 1)]);
        const char high = list.held[list.checked + (little_endian ? 1 : 0)];
        if (high != '\0' || list.ended || (low != CTRL_Z && !may_hold(low))) {
            reread_held(list, without_mark(list), words);
            return;
        }
        list.ended = low == CTRL_Z;
    }
}

// Takes `bytes` once the encoding is known.
void feed_decided(ListText& list, std::string_view bytes, std::vector<Word>& words)
{
    switch (list.encoding) {
    case ListText::PLAIN:
    case ListText::UTF8:
        if (admit(list, bytes))
            split_feed(list.splitter, bytes, words);
        return;
    case ListText::UTF16LE:
    case ListText::UTF16BE:
        feed_utf16(list, bytes, false, words);
        return;
    case ListText::HELD:
        // Read whole, at the end: whether it is UTF-8 shows only there, and a
        // code page's characters may take more than one byte, which a piece
        // may end inside. Its control bytes are those of any code page.
        if (admit(list, bytes))
            list.held.append(bytes);
        return;
    case ListText::BARE_UTF16LE:
    case ListText::BARE_UTF16BE:
        list.held.append(bytes);
        check_bare_utf16(list, words);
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
    if (list.not_list)
        return;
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
    if (list.not_list)
        return;
    if (list.encoding == ListText::UNKNOWN)
        take_start(list, true, words);
    if (list.encoding == ListText::BARE_UTF16LE || list.encoding == ListText::BARE_UTF16BE) {
        // UTF-16 to its end, unless an odd byte is left over.
        const bool utf16 = list.held.size() % 2 == 0;
        const ListText::Encoding encoding = list.encoding == ListText::BARE_UTF16LE ? ListText::UTF16LE
                                                                                    : ListText::UTF16BE;
        list.splitter.nul_form = list.splitter.nul_form && !utf16;
        reread_held(list, utf16 ? encoding : without_mark(list), words);
    }
    if (list.not_list)
        return;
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
    case ListText::BARE_UTF16LE:
    case ListText::BARE_UTF16BE:
        break;
    }
    if (!list.not_list)
        split_end(list.splitter, words);
}
