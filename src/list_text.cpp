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

// The line `line` without its line end (LF, or CR LF).
std::string_view without_line_end(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

// Whether the line `name` (its line end taken off) is one word that names
// an existing entry, where the splitter would give it otherwise.
bool names_whole(const ListText& list, std::string_view name)
{
    return list.names_entry != nullptr && !list.splitter.nul_form && !name.empty() && !is_one_plain_word(name)
        && list.names_entry(list.context, std::string(name));
}

// The word `name`, as a line that names an entry whole gives it: it ends
// the word (and the quote) that the lines before left open.
void take_whole_line(Splitter& splitter, std::string_view name, std::vector<Word>& words)
{
    split_end(splitter, words);
    words.emplace_back().text = name;
}

// Splits the line gathered in `list.line`.
void take_line(ListText& list, std::vector<Word>& words)
{
    const std::string_view name = without_line_end(list.line);
    if (names_whole(list, name))
        take_whole_line(list.splitter, name, words);
    else
        split_feed(list.splitter, list.line, words);
    list.line.clear();
}

// Splits `text`, the next piece of the list's text, line by line where
// lines may name entries whole.
void take_text(ListText& list, std::string_view text, std::vector<Word>& words)
{
    if (list.names_entry == nullptr || list.splitter.nul_form) {
        split_feed(list.splitter, text, words);
        return;
    }
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        list.line.append(text.substr(0, end + 1));
        take_line(list, words);
        text.remove_prefix(end + 1);
    }
    list.line.append(text);
}

// Splits the text of a HELD list that is not UTF-8, read in the host's code
// page and, where it has a second one, in that one too: line by line, so
// that a line that names an entry whole in either reading is that entry in
// both. A word whose second reading differs carries it, where the two
// readings give as many words (in a code page of one byte per character,
// whose blanks and quotes are those of ASCII, always).
void take_readings(ListText& list, std::vector<Word>& words)
{
    if (list.other_code_page == nullptr) {
        list.decoded.clear();
        list.code_page(list.context, list.held, list.decoded);
        take_text(list, list.decoded, words);
        return;
    }
    const std::size_t first = words.size();
    Splitter other_splitter;
    other_splitter.nul_form = list.splitter.nul_form;
    std::vector<Word> others;
    std::string other;
    // No code page has a line feed inside another character.
    for (std::string_view rest = list.held; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size() - 1);
        const std::string_view raw = rest.substr(0, end + 1);
        rest.remove_prefix(end + 1);
        list.decoded.clear();
        list.code_page(list.context, raw, list.decoded);
        other.clear();
        list.other_code_page(list.context, raw, other);
        if (const std::string_view name = without_line_end(list.decoded); names_whole(list, name)) {
            take_whole_line(list.splitter, name, words);
            take_whole_line(other_splitter, name, others);
        } else if (const std::string_view other_name = without_line_end(other);
                   other != list.decoded && names_whole(list, other_name)) {
            take_whole_line(list.splitter, other_name, words);
            take_whole_line(other_splitter, other_name, others);
        } else {
            split_feed(list.splitter, list.decoded, words);
            split_feed(other_splitter, other, others);
        }
    }
    split_end(list.splitter, words);
    split_end(other_splitter, others);
    if (others.size() != words.size() - first)
        return;
    for (std::size_t i = 0; i < others.size(); ++i) {
        Word& word = words[first + i];
        if (others[i].text != word.text)
            word.other_reading.push_back(std::move(others[i]));
    }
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
    } else {
        // Checked pair by pair from here on (check_bare_utf16()).
        list.encoding = ListText::BARE;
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
        take_text(list, text, words);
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

// Takes the next unit of text without a mark read as UTF-16 one way.
void guess_unit(Utf16Guess& guess, char16_t unit)
{
    const bool low_surrogate = unit >= 0xDC00 && unit <= 0xDFFF;
    if (!guess.possible || unit == 0 || guess.ended || guess.high != low_surrogate
        || (unit < 0x80 && unit != CTRL_Z && !may_hold(static_cast<unsigned char>(unit)))) {
        guess.possible = false;
        return;
    }
    guess.high = unit >= 0xD800 && unit <= 0xDBFF;
    guess.ended = unit == CTRL_Z;
    guess.narrow = guess.narrow && unit < 0x100;
    if (unit == u'\n') {
        guess.line_end = true;
        guess.since_line = 0;
    } else if (++guess.since_line > LONGEST_LINE && !guess.narrow) {
        guess.possible = false;
    }
}

// Whether text without a mark, at its end, is UTF-16 as `guess` read it.
bool is_utf16(const ListText& list, const Utf16Guess& guess)
{
    return list.held.size() % 2 == 0 && guess.possible && !guess.high && (guess.line_end || guess.narrow);
}

// Checks the pairs of bytes held that have not been checked yet: whether
// text without a mark may still be UTF-16, either way round. When it no
// longer may, it is read as text without a mark from its start.
void check_bare_utf16(ListText& list, std::vector<Word>& words)
{
    for (; list.checked + 1 < list.held.size(); list.checked += 2) {
        const auto first = static_cast<unsigned char>(list.held[list.checked]);
        const auto second = static_cast<unsigned char>(list.held[list.checked + 1]);
        guess_unit(list.little, static_cast<char16_t>(first | (second << 8)));
        guess_unit(list.big, static_cast<char16_t>((first << 8) | second));
        if (!list.little.possible && !list.big.possible) {
            reread_held(list, without_mark(list), words);
            return;
        }
    }
}

// Takes `bytes` once the encoding is known.
void feed_decided(ListText& list, std::string_view bytes, std::vector<Word>& words)
{
    switch (list.encoding) {
    case ListText::PLAIN:
    case ListText::UTF8:
        if (admit(list, bytes))
            take_text(list, bytes, words);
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
    case ListText::BARE:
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
    if (list.encoding == ListText::BARE) {
        const ListText::Encoding encoding = is_utf16(list, list.little) ? ListText::UTF16LE
            : is_utf16(list, list.big)                                  ? ListText::UTF16BE
                                                                        : without_mark(list);
        if (encoding == ListText::UTF16LE || encoding == ListText::UTF16BE)
            list.splitter.nul_form = false;
        reread_held(list, encoding, words);
    }
    if (list.not_list)
        return;
    switch (list.encoding) {
    case ListText::UTF16LE:
    case ListText::UTF16BE:
        feed_utf16(list, {}, true, words);
        break;
    case ListText::HELD:
        if (is_utf8(list.held))
            take_text(list, list.held, words);
        else
            take_readings(list, words);
        list.held.clear();
        break;
    case ListText::PLAIN:
    case ListText::UTF8:
    case ListText::UNKNOWN:
    case ListText::BARE:
        break;
    }
    if (list.not_list)
        return;
    if (!list.line.empty())
        take_line(list, words);
    split_end(list.splitter, words);
}
