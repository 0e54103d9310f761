// libFuzzer target for the start-up: splitting words, reading the encodings
// of argument files, splitting Windows command lines, matching masks,
// expanding masks over a directory tree and reading argument files.
//
// Splitting. The input is split twice, whole and in two pieces cut where
// its first byte says, and both must give the same words.
//
// Encodings. The input is read as the bytes of an argument file, in the
// same two pieces, on a host whose names are bytes and on one with a code
// page (Latin-1): the words must be those of the text it stands for. After
// a UTF-8 mark that is the rest; after a UTF-16 mark the rest decoded all at
// once (an odd last byte as U+FFFD), split without the NUL form; without a
// mark, UTF-16 decoded the same way (little-endian before big-endian) when
// the bytes are an even number of them that read as valid UTF-16 with no
// U+0000, each unit below U+0080 a byte of text (tab, CR, LF, form feed,
// 0x20 and up but DEL, or a Ctrl+Z as the last unit), and either every unit
// below U+0100 or line ends as U+000A units, none further than LONGEST_LINE
// from the one before; otherwise the bytes themselves, or, on the host with
// a code page, their Latin-1 when they are not UTF-8. Whether they are is
// told apart independently: a text is UTF-8 exactly when utf16_from_utf8()
// gives no more U+FFFD than the text holds EF BF BD. The file is no list at
// all when that text, in the NUL form, begins with a NUL or holds two in a
// row, or otherwise, once a final Ctrl+Z is taken off, holds a control
// character other than tab, CR, LF and form feed.
//
// Command lines. The input's NUL-separated strings are an argument vector,
// the first one (double quotes removed) the program. Quoted by the rules
// that CommandLineToArgvW documents and Python's subprocess.list2cmdline()
// writes (which never quote a single quote, a plain character there), and
// joined by blanks and tabs, the vector must split back into itself;
// a word is a mask exactly when it holds a wildcard and was not put in
// quotes, and an argument file exactly when it begins with '@'.
//
// Matching. Each word is taken as a mask and matched against every word,
// and checked against what must hold for any mask: one without wildcards
// matches exactly the names equal to it (ignoring case when it has no
// capital), "*" matches every name that is not hidden. Each is also
// compared with the C library's fnmatch(FNM_PERIOD | FNM_NOESCAPE), with
// FNM_CASEFOLD when the mask holds no capital A-Z: in the C locale (byte
// values) where neither holds a UTF-8 sequence of more than one byte, and in
// the C.UTF-8 locale (characters) where both are UTF-8 throughout, with no
// surrogate and no letter beyond ASCII that has another case, as far as the
// C library's answer there tells (see below). They must agree except where POSIX leaves the result open, or
// where the masks here follow a rule of their own on purpose:
//
// - A '[' that opens no set (no closing ']'): POSIX leaves it open; here
//   it is an ordinary byte, while the C library matches nothing with
//   "[a-" and takes the '[' of "[a" as itself.
// - "[^": POSIX leaves a '^' right after the '[' open; here it is a member
//   (only '!' negates), the C library negates.
// - A range across letter case under FNM_CASEFOLD: one that holds a
//   capital letter but not its small one, such as "[@-_]" (bytes 0x40 to
//   0x5F). The C library folds the name's byte to small and then compares
//   it with the range's ends, so that "[@-_]" takes neither 'A' nor 'a';
//   here a set holds the bytes of its range and then both cases of every
//   letter in it, so that it takes both.
// - "[:", "[=" and "[." in a set: POSIX classes, equivalence classes and
//   collating symbols. Masks here have none, so that they match the same
//   on every host (Windows has no fnmatch, and its names are matched by
//   this code alone): those bytes are members like any other.
// - Names that begin with '.', and the empty name: hidden entries (and
//   "." and "..") never match here, not even ".x" the name ".x", which is
//   stricter than FNM_PERIOD; no directory entry has an empty name.
//
// In the C.UTF-8 locale the C library (glibc 2.36 seen) answers "matches"
// when the mask matches the name's characters or, failing that, its bytes:
// "?" and "???" both match "中", "[xé]*" matches "ê". So its "no" is a no in
// characters, while its "yes" is one in characters only where the C locale
// says no. And its ranges between characters beyond ASCII follow its
// collation, not code points ("[а-я]" does not match "ж" there): masks with
// such a range are not compared in that locale.
//
// A reversed range such as "[z-a]", which POSIX makes invalid, holds
// nothing here and for the C library alike, and is compared.
//
// Expansion and argument files. What follows the input's first 0x01 byte
// describes a directory tree kept in memory and two argument files, "list"
// and "sub", parts separated by 0x01 bytes: the tree's paths one a line
// ('/' between components, a trailing '/' for a directory), the two files'
// contents, and a byte that picks a read of "list" to fail. Then:
// - every mask among the words of "list" is expanded, and each delivered
//   path must have the mask's components and separators, each wildcard
//   component matched by a name listed in the directory that the path so
//   far names, each other one as typed, the whole path existing; the paths
//   ascend strictly, and they are exactly those that a walk over the whole
//   tree finds; a mask that finds nothing stays as typed;
// - "@list @sub" is read with the picked read of "list" failing: the
//   result must be that of a "list" that cannot be opened at all;
// - every argument file opened is closed.
#include "argument_file.h"
#include "expand.h"
#include "list_text.h"
#include "mask.h"
#include "memory_host_test.h"
#include "utf16.h"
#include "windows_command_line.h"
#include "words.h"

#include <fnmatch.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool has_capital(std::string_view s)
{
    for (const char c : s) {
        if (c >= 'A' && c <= 'Z')
            return true;
    }
    return false;
}

// Whether POSIX leaves matching `mask` open, or the masks here differ from
// fnmatch on purpose (see the list at the top); `by_characters` for the
// C library in a UTF-8 locale, whose ranges beyond ASCII follow its
// collation. Brackets are read as POSIX reads them: a ']' right after "["
// or "[!" (or "[^") is a member.
bool open_for_posix(std::string_view mask, bool casefold, bool by_characters)
{
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] != '[')
            continue;
        std::size_t j = i + 1;
        if (j < mask.size() && mask[j] == '^')
            return true;
        if (j < mask.size() && mask[j] == '!')
            ++j;
        const std::size_t first = j;
        if (j < mask.size() && mask[j] == ']')
            ++j;
        while (j < mask.size() && mask[j] != ']')
            ++j;
        if (j >= mask.size())
            return true;  // no closing ']'
        for (std::size_t m = first; m < j; ++m) {
            if (mask[m] == '[' && m + 1 < j
                && (mask[m + 1] == ':' || mask[m + 1] == '=' || mask[m + 1] == '.'))
                return true;
            if (m + 2 < j && mask[m + 1] == '-') {
                // A range may end in "[:", "[=" or "[." too.
                if (mask[m + 2] == '[' && m + 3 < j
                    && (mask[m + 3] == ':' || mask[m + 3] == '=' || mask[m + 3] == '.'))
                    return true;
                const auto low = static_cast<unsigned char>(mask[m]);
                const auto high = static_cast<unsigned char>(mask[m + 2]);
                if (by_characters && (low >= 0x80 || high >= 0x80))
                    return true;
                for (unsigned c = 'A'; casefold && c <= 'Z'; ++c) {
                    if (low <= c && c <= high && !(low <= c + 32 && c + 32 <= high))
                        return true;
                }
                m += 2;
            }
        }
        i = j;
    }
    return false;
}

// Whether `text` holds a UTF-8 sequence of more than one byte, which the
// masks take as one character and the C locale as several.
bool has_sequence(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = 0;
        const std::size_t length = utf8_decode(text.substr(i), c);
        if (length > 1)
            return true;
    }
    return false;
}

// Whether `text` is UTF-8 as the masks and as the C library in `utf8` both
// read it, with no character beyond ASCII that has another case there
// (the masks fold ASCII letters alone).
bool plain_utf8(const std::string& text, locale_t utf8)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = utf8_decode(std::string_view(text).substr(i), c);
        if (length == 0 || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c >= 0x80) {
            const auto wide = static_cast<wint_t>(c);
            if (towlower_l(wide, utf8) != wide || towupper_l(wide, utf8) != wide)
                return false;
        }
        i += length;
    }
    mbstate_t state{};
    const char* rest = text.c_str();
    const locale_t previous = uselocale(utf8);
    const std::size_t units = mbsrtowcs(nullptr, &rest, 0, &state);
    uselocale(previous);
    return units != static_cast<std::size_t>(-1);
}

// fnmatch() in the C locale (byte values), where neither the mask nor the
// name holds a sequence of UTF-8; and in a UTF-8 locale (C.UTF-8, whose
// ranges go by code point), where both are UTF-8 throughout.
void check_against_fnmatch(const std::string& mask_text, const ComponentMask& mask, const std::string& name)
{
    if (name.empty() || name.front() == '.')
        return;
    const bool casefold = !has_capital(mask_text);
    if (open_for_posix(mask_text, casefold, false))
        return;
    const int flags = FNM_PERIOD | FNM_NOESCAPE | (casefold ? FNM_CASEFOLD : 0);
    const bool in_bytes = fnmatch(mask_text.c_str(), name.c_str(), flags) == 0;
    if (!has_sequence(mask_text) && !has_sequence(name))
        check(component_matches(mask, name) == in_bytes);
    static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    if (utf8 != nullptr && !open_for_posix(mask_text, casefold, true) && plain_utf8(mask_text, utf8)
        && plain_utf8(name, utf8)) {
        const locale_t previous = uselocale(utf8);
        const bool in_characters_or_bytes = fnmatch(mask_text.c_str(), name.c_str(), flags) == 0;
        uselocale(previous);
        if (!in_characters_or_bytes)
            check(!component_matches(mask, name));
        else if (!in_bytes)
            check(component_matches(mask, name));
    }
}

bool same_words(const std::vector<Word>& a, const std::vector<Word>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || a[i].quoted != b[i].quoted || a[i].argument_file != b[i].argument_file
            || a[i].mask != b[i].mask)
            return false;
    }
    return true;
}

// The pieces of `text` between the `separator`s: one more than there are
// separators.
std::vector<std::string_view> pieces_of(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

// ---- The encodings of argument files ---------------------------------------

std::size_t count_of(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool is_utf8(std::string_view text)
{
    const std::u16string units = utf16_from_utf8(text);
    return static_cast<std::size_t>(std::count(units.begin(), units.end(), u'\xFFFD'))
        == count_of(text, "\xEF\xBF\xBD");
}

std::vector<Word> split_as(std::string_view text, bool nul_form)
{
    Splitter splitter;
    splitter.nul_form = nul_form;
    std::vector<Word> words;
    split_feed(splitter, text, words);
    split_end(splitter, words);
    return words;
}

// The words of the argument file `bytes`, fed in two pieces cut at `cut`.
std::vector<Word> list_words(std::string_view bytes, std::size_t cut, bool code_page, ListText& list)
{
    list.last_byte_nul = !bytes.empty() && bytes.back() == '\0';
    list.code_page = code_page ? MemoryHost::decode_latin1 : nullptr;
    std::vector<Word> words;
    list_feed(list, bytes.substr(0, cut), words);
    list_feed(list, bytes.substr(cut), words);
    list_end(list, words);
    return words;
}

bool is_text_byte(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c != 0x7F);
}

// Whether `bytes` (no mark) are UTF-16 without a mark, little-endian or
// big-endian: an even number of them, valid UTF-16, no U+0000, every unit
// below U+0080 one of text (or a Ctrl+Z as the last one), and either every
// unit below U+0100 or a U+000A among them, none further than LONGEST_LINE
// units from the one before (or the start) once a unit from U+0100 on has
// come.
bool bare_utf16(std::string_view bytes, bool little_endian)
{
    if (bytes.empty() || bytes.size() % 2 != 0)
        return false;
    std::u16string units;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(little_endian ? a | (b << 8) : (a << 8) | b));
    }
    bool narrow = true;
    bool line_end = false;
    std::size_t since_line = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        const bool after_high = i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF;
        if (u == 0 || low != after_high || (high && i + 1 == units.size()))
            return false;
        if (u < 0x80 && !is_text_byte(static_cast<unsigned char>(u)) && !(u == 0x1A && i + 1 == units.size()))
            return false;
        narrow = narrow && u < 0x100;
        since_line = u == u'\n' ? 0 : since_line + 1;
        line_end = line_end || u == u'\n';
        if (!narrow && since_line > LONGEST_LINE)
            return false;
    }
    return narrow || line_end;
}

// Whether `text`, split in the NUL form or not, is one that a list holds;
// a final Ctrl+Z of the other form is taken off.
bool list_holds(std::string& text, bool nul_form)
{
    if (nul_form)
        return !text.starts_with('\0') && text.find("\0\0"s) == std::string::npos;
    if (text.ends_with('\x1A'))
        text.pop_back();
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return is_text_byte(static_cast<unsigned char>(c)); });
}

void check_encodings(std::string_view bytes, std::size_t cut)
{
    const bool nul = !bytes.empty() && bytes.back() == '\0';
    for (const bool code_page : {false, true}) {
        ListText list;
        const std::vector<Word> words = list_words(bytes, cut, code_page, list);
        std::string text;
        bool nul_form = nul;
        bool utf16 = false;
        std::size_t utf16_start = 0;
        bool little_endian = false;
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            text = bytes.substr(3);
        } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
            utf16 = true;
            utf16_start = 2;
            little_endian = bytes[0] == '\xFF';
        } else if (bare_utf16(bytes, true) || bare_utf16(bytes, false)) {
            utf16 = true;
            little_endian = bare_utf16(bytes, true);
        } else if (code_page && !is_utf8(bytes)) {
            MemoryHost::decode_latin1(nullptr, bytes, text);
        } else {
            text = bytes;
        }
        if (utf16) {
            std::u16string units;
            for (std::size_t i = utf16_start; i + 1 < bytes.size(); i += 2) {
                const auto a = static_cast<unsigned char>(bytes[i]);
                const auto b = static_cast<unsigned char>(bytes[i + 1]);
                units.push_back(static_cast<char16_t>(little_endian ? a | (b << 8) : (a << 8) | b));
            }
            if (bytes.size() % 2 == 1)
                units.push_back(u'\xFFFD');
            text = utf8_from_utf16(units);
            nul_form = false;
        }
        if (!list_holds(text, nul_form)) {
            check(list.not_list);
            continue;
        }
        check(!list.not_list);
        check(same_words(words, split_as(text, nul_form)));
    }
}

// ---- Windows command lines -------------------------------------------------

bool needs_quotes(std::string_view arg)
{
    return arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
}

// `arg` as subprocess.list2cmdline() writes it.
void append_quoted(std::string& line, std::string_view arg)
{
    const bool quote = needs_quotes(arg);
    if (quote)
        line.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(2 * backslashes + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    line.append(quote ? 2 * backslashes : backslashes, '\\');
    if (quote)
        line.push_back('"');
}

void check_command_line(std::string_view text)
{
    std::vector<std::string> vector;
    for (const std::string_view arg : pieces_of(text, '\0'))
        vector.emplace_back(arg);
    std::string program = vector[0];
    std::erase(program, '"');
    const char* const separators[] = {" ", "\t", " \t  "};
    const char* const separator = separators[text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 3];

    std::string line;
    if (program.find_first_of(" \t") != std::string::npos)
        line = '"' + program + '"';
    else
        line = program;
    for (std::size_t i = 1; i < vector.size(); ++i) {
        line += separator;
        append_quoted(line, vector[i]);
    }
    line += separator;

    std::string split_program = "untouched";
    std::vector<Word> words;
    split_command_line(line, split_program, words);
    check(split_program == program);
    check(words.size() == vector.size() - 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& arg = vector[i + 1];
        const Word& word = words[i];
        check(word.text == arg);
        const bool quoted = needs_quotes(arg);
        check(word.argument_file == arg.starts_with('@'));
        check(word.mask == (!quoted && arg.find_first_of("*?[") != std::string::npos));
        // Inside quotes every byte; outside them only the double quotes
        // that stand for themselves.
        check(word.quoted.empty() || word.quoted.size() == arg.size());
        for (std::size_t j = 0; j < arg.size(); ++j) {
            const bool flagged = !word.quoted.empty() && word.quoted[j] != '\0';
            check(flagged == (quoted || arg[j] == '"'));
        }
    }
}

// ---- A directory tree and argument files in memory -----------------------

struct Tree : MemoryHost {
    // Lists `name` in the directory `dir`, once.
    void enter(const std::string& dir, const std::string& name)
    {
        if (!lists(dir, name))
            dirs[dir].push_back(name);
    }

    // Adds the entries of a path such as "a/b/c" (a file) or "a/b/" (a
    // directory). Empty components, "." and ".." are left out.
    void add(std::string_view line)
    {
        std::vector<std::string> names;
        for (std::size_t start = 0; start <= line.size();) {
            std::size_t end = line.find('/', start);
            if (end == std::string_view::npos)
                end = line.size();
            const std::string name(line.substr(start, end - start));
            if (!name.empty() && name != "." && name != "..")
                names.push_back(name);
            start = end + 1;
        }
        const bool directory = line.ends_with('/');
        std::string parent = ".";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (files.contains(parent))
                return;  // a file has no entries
            const std::string path = parent == "." ? names[i] : parent + "/" + names[i];
            enter(parent, names[i]);
            if (i + 1 < names.size() || directory) {
                if (files.contains(path))
                    return;
                dirs[path];
            } else if (!dirs.contains(path)) {
                files.emplace(path, "");
            }
            parent = path;
        }
    }
};

// The components and separator runs of `path`, as expand_mask() reads them.
struct Pieces {
    std::vector<std::string> components;
    std::vector<std::string> separators;  // the run after each component
    std::vector<std::size_t> starts;      // where each component starts
};

Pieces pieces_of(const std::string& path)
{
    Pieces p;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = start;
        while (end < path.size() && path[end] != '/')
            ++end;
        std::size_t next = end;
        while (next < path.size() && path[next] == '/')
            ++next;
        p.components.push_back(path.substr(start, end - start));
        p.separators.push_back(path.substr(end, next - end));
        p.starts.push_back(start);
        start = next;
    }
    return p;
}

// Every path of the tree that `mask` names, found by walking the tree from
// its top; empty when some component is one that the walk does not model.
void walk(const Tree& tree, const Pieces& mask, const std::vector<ComponentMask>& compiled, std::size_t level,
          const std::string& dir, const std::string& typed, bool saw_wildcard, std::vector<std::string>& out)
{
    if (level == mask.components.size()) {
        // A trailing separator asks for a directory.
        if (saw_wildcard && (mask.separators.back().empty() || tree.dirs.contains(dir)))
            out.push_back(typed);
        return;
    }
    const auto entries = tree.dirs.find(dir);
    if (entries == tree.dirs.end())
        return;
    const std::string& component = mask.components[level];
    for (const std::string& name : entries->second) {
        const bool wildcard = compiled[level].wildcard;
        if (wildcard ? !component_matches(compiled[level], name) : name != component)
            continue;
        const std::string path = dir == "." ? name : dir + "/" + name;
        if (level + 1 < mask.components.size() && !tree.dirs.contains(path))
            continue;
        walk(tree, mask, compiled, level + 1, path, typed + name + mask.separators[level],
             saw_wildcard || wildcard, out);
    }
}

void check_expansion(Tree& tree, const Word& word)
{
    std::vector<std::string> delivered;
    if (!expand_mask(word, tree.host(), delivered))
        delivered.push_back(word.text);
    const std::string& text = word.text;
    const std::string_view quoted = word.quoted.size() == text.size() ? word.quoted : std::string_view();
    const Pieces mask = pieces_of(text);
    std::vector<ComponentMask> compiled(mask.components.size());
    bool modelled = !text.empty() && text.front() != '/';
    for (std::size_t i = 0; i < mask.components.size(); ++i) {
        const std::string& component = mask.components[i];
        compile_component(component,
                          quoted.empty() ? quoted : quoted.substr(mask.starts[i], component.size()),
                          compiled[i]);
        if (!compiled[i].wildcard && (component == "." || component == ".."))
            modelled = false;
    }

    const bool as_typed = delivered.size() == 1 && delivered[0] == text;
    for (std::size_t k = 0; k < delivered.size() && !as_typed; ++k) {
        const std::string& path = delivered[k];
        check(k == 0 || delivered[k - 1] < path);
        check(Tree::exists(&tree, path));
        const Pieces got = pieces_of(path);
        check(got.components.size() == mask.components.size());
        check(got.separators == mask.separators);
        std::string dir = ".";
        for (std::size_t i = 0; i < got.components.size(); ++i) {
            const std::string& name = got.components[i];
            if (compiled[i].wildcard) {
                check(component_matches(compiled[i], name));
                check(tree.lists(dir, name));
            } else {
                check(name == mask.components[i]);
            }
            dir += "/" + name;
        }
    }
    if (modelled) {
        std::vector<std::string> found;
        walk(tree, mask, compiled, 0, ".", "", false, found);
        std::sort(found.begin(), found.end());
        if (found.empty())
            check(as_typed);
        else
            check(delivered == found);
    }
}

std::vector<std::string> read_arguments(Tree& tree, const std::vector<std::string>& command_line)
{
    std::vector<Word> words;
    for (const std::string& text : command_line)
        words.push_back(command_line_word(text));
    Arguments args;
    expand_arguments(args, "unfcd", std::move(words), tree.host());
    check(tree.open.empty() && tree.bad_closes == 0);
    check(args.vector.size() == args.words.size() + 1 && args.vector.back() == nullptr);
    return args.words;
}

void fuzz_tree(std::string_view description)
{
    std::vector<std::string_view> parts = pieces_of(description, '\x01');
    parts.resize(std::max<std::size_t>(parts.size(), 4));

    Tree tree;
    tree.dirs["."];
    std::size_t lines = 0;
    for (std::size_t start = 0; start < parts[0].size() && lines < 64; ++lines) {
        std::size_t end = parts[0].find('\n', start);
        if (end == std::string_view::npos)
            end = parts[0].size();
        tree.add(parts[0].substr(start, end - start));
        start = end + 1;
    }
    const std::string_view contents[] = {parts[1], parts[2]};
    const char* const names[] = {"list", "sub"};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!tree.dirs.contains(names[i])) {
            tree.enter(".", names[i]);
            tree.files[names[i]] = contents[i];
        }
    }

    // Masks, one by one.
    const auto list = tree.files.find("list");
    if (list != tree.files.end()) {
        std::size_t masks = 0;
        for (const Word& word : split_words(list->second)) {
            if (word.mask && masks++ < 16 && pieces_of(word.text).components.size() <= 8)
                check_expansion(tree, word);
        }
    }

    // Argument files: one that cannot be read to its end is one that cannot
    // be opened.
    const std::vector<std::string> command_line{"@list", "@sub"};
    read_arguments(tree, command_line);
    tree.fail_in_every_opening = true;
    tree.failing_read["list"] = parts[3].empty() ? 1 : 1 + static_cast<unsigned char>(parts[3][0]) % 4;
    const std::vector<std::string> failing = read_arguments(tree, command_line);
    if (tree.failed) {
        tree.failing_read.clear();
        tree.unopenable = "list";
        check(failing == read_arguments(tree, command_line));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<Word> words = split_words(text);

    Splitter splitter;
    splitter.nul_form = !text.empty() && text.back() == '\0';
    const std::size_t cut = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % (text.size() + 1);
    std::vector<Word> pieces;
    split_feed(splitter, text.substr(0, cut), pieces);
    split_feed(splitter, text.substr(cut), pieces);
    split_end(splitter, pieces);
    check(pieces.size() == words.size());

    std::size_t bytes = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        check(pieces[i].text == word.text && pieces[i].quoted == word.quoted);
        check(word.quoted.empty() || word.quoted.size() == word.text.size());
        check(word.text.find('\0') == std::string::npos);
        bytes += word.text.size();
        if (splitter.nul_form)
            check(!word.text.empty() && !word.mask && !word.argument_file && word.quoted.empty());
    }
    check(bytes <= text.size());

    // Every word against every word, as mask and name; bounded so that a
    // long input stays quick.
    const std::size_t n = words.size() < 16 ? words.size() : 16;
    ComponentMask star;
    compile_component("*", {}, star);
    for (std::size_t i = 0; i < n; ++i) {
        ComponentMask mask;
        const bool wildcard = compile_component(words[i].text, words[i].quoted, mask);
        ComponentMask unquoted;
        compile_component(words[i].text, {}, unquoted);
        for (std::size_t j = 0; j < n; ++j) {
            const std::string& name = words[j].text;
            const bool matches = component_matches(mask, name);
            const bool hidden = name.empty() || name.front() == '.';
            if (hidden)
                check(!matches);
            check(component_matches(star, name) == !hidden);
            if (!wildcard && !hidden) {
                const std::string& typed = words[i].text;
                check(matches == (has_capital(typed) ? typed == name : equal_ignoring_case(typed, name)));
            }
            if (words[i].quoted.empty())
                check(match_component(words[i].text, name) == matches);
            check_against_fnmatch(words[i].text, unquoted, name);
        }
        // Without wildcards a mask matches its own text, unless that is hidden.
        if (!wildcard && !words[i].text.empty() && words[i].text.front() != '.')
            check(component_matches(mask, words[i].text));
    }

    check_encodings(text, cut);
    const std::size_t tree = text.find('\x01');
    check_command_line(text.substr(0, tree));
    if (tree != std::string_view::npos)
        fuzz_tree(text.substr(tree + 1));
    return 0;
}
