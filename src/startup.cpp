// The start-up's splitting, matching and expansion; the host's files and
// directories are reached only through a StartupHost.
#include "startup.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

// Argument files are read in pieces of this size, whatever their length.
constexpr std::size_t READ_CHUNK = 65536;

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_wildcard_char(char c)
{
    return c == '*' || c == '?' || c == '[';
}

unsigned char lower_case(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

void deliver(Splitter& splitter, std::vector<Word>& words)
{
    words.push_back(std::move(splitter.word));
    splitter.word = Word{};
    splitter.in_word = false;
}

void feed_nul_form(Splitter& splitter, std::string_view text, std::vector<Word>& words)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\0');
        splitter.word.text.append(text.substr(0, end));
        if (end == std::string_view::npos)
            return;
        if (!splitter.word.text.empty())
            deliver(splitter, words);
        text.remove_prefix(end + 1);
    }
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
    default:
        return true;
    }
}

// Closes an argument file on every path out of read_argument_file().
struct OpenFile {
    const StartupHost& host;
    std::intptr_t handle;
    OpenFile(const StartupHost& h, std::intptr_t opened) : host(h), handle(opened) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { host.close_file(host.context, handle); }
};

// The words of one argument file, and how far they have been taken.
struct Frame {
    std::vector<Word> words;
    std::size_t next = 0;
    bool has_id = false;  // the command line has none
    FileIdentity id;
};

// Reads the argument file `path` into `frame`, unless it cannot be opened
// or is one of the files in `chain`. Returns 0 or -1.
int read_argument_file(const StartupHost& host, const std::string& path, const std::set<FileIdentity>& chain,
                       std::string& buffer, Frame& frame)
{
    FileIdentity id;
    std::int64_t size = 0;
    const std::intptr_t handle = host.open_file(host.context, path, id, size);
    if (handle < 0)
        return -1;
    const OpenFile file(host, handle);
    if (chain.contains(id))
        return -1;
    frame.has_id = true;
    frame.id = id;

    Splitter splitter;
    char last = 'x';
    if (size > 0 && host.read_file(host.context, handle, size - 1, &last, 1) == 1)
        splitter.nul_form = last == '\0';
    // Read no further than the length the file had when it was opened, so
    // that a file that keeps growing cannot hold the start-up up; what
    // cannot be read ends the file's words.
    buffer.resize(READ_CHUNK);
    std::int64_t offset = 0;
    while (offset < size) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(READ_CHUNK), size - offset));
        const std::int64_t got = host.read_file(host.context, handle, offset, buffer.data(), want);
        if (got <= 0 || static_cast<std::size_t>(got) > want)
            break;
        split_feed(splitter, std::string_view(buffer.data(), static_cast<std::size_t>(got)), frame.words);
        offset += got;
    }
    split_end(splitter, frame.words);
    return 0;
}

}  // namespace

void append_to_word(Word& word, char c, bool quoted)
{
    if (word.text.empty())
        word.argument_file = c == '@' && !quoted;
    if (!quoted && is_wildcard_char(c))
        word.mask = true;
    // The quoted flags are kept from the first quoted byte on.
    const bool flagged = quoted || !word.quoted.empty();
    if (quoted && word.quoted.empty())
        word.quoted.assign(word.text.size(), '\0');
    word.text.push_back(c);
    if (flagged)
        word.quoted.push_back(quoted ? '\1' : '\0');
}

Word command_line_word(std::string_view text)
{
    Word word;
    word.text = text;
    word.argument_file = !text.empty() && text.front() == '@';
    return word;
}

void split_feed(Splitter& splitter, std::string_view text, std::vector<Word>& words)
{
    if (splitter.nul_form) {
        feed_nul_form(splitter, text, words);
        return;
    }
    for (const char c : text) {
        if (c == '\0') {
            // No name holds a NUL byte: it ends the word even inside quotes.
            splitter.quote = 0;
            if (splitter.in_word)
                deliver(splitter, words);
        } else if (splitter.quote != 0) {
            if (c == splitter.quote)
                splitter.quote = 0;
            else
                append_to_word(splitter.word, c, true);
        } else if (c == '"' || c == '\'') {
            splitter.quote = c;
            splitter.in_word = true;
        } else if (is_white_space(c)) {
            if (splitter.in_word)
                deliver(splitter, words);
        } else {
            append_to_word(splitter.word, c, false);
            splitter.in_word = true;
        }
    }
}

void split_end(Splitter& splitter, std::vector<Word>& words)
{
    splitter.quote = 0;
    if (splitter.nul_form ? !splitter.word.text.empty() : splitter.in_word)
        deliver(splitter, words);
}

std::vector<Word> split_words(std::string_view text)
{
    Splitter splitter;
    splitter.nul_form = !text.empty() && text.back() == '\0';
    std::vector<Word> words;
    split_feed(splitter, text, words);
    split_end(splitter, words);
    return words;
}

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

void expand_mask(const Word& word, const StartupHost& host, std::vector<std::string>& out)
{
    const std::string& text = word.text;
    const std::string_view quoted = word.quoted.size() == text.size() ? word.quoted : std::string_view();
    const auto is_separator = [&](char c) { return host.separators.find(c) != std::string_view::npos; };

    // Every path found so far, each up to and including the separators
    // after the component last taken.
    // A root such as a drive prefix is where the first path begins.
    const std::size_t root = host.root_length != nullptr ? std::min(host.root_length(text), text.size()) : 0;
    std::vector<std::string> paths{text.substr(0, root)};
    bool matched = false;    // a component has been matched against a directory
    bool unchecked = false;  // bytes taken as typed since then
    std::vector<std::string> names;
    ComponentMask mask;
    for (std::size_t start = root; start < text.size() && !paths.empty();) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        std::size_t next = end;
        while (next < text.size() && is_separator(text[next]))
            ++next;
        const std::string_view component = std::string_view(text).substr(start, end - start);
        const std::string_view separator = std::string_view(text).substr(end, next - end);
        if (!component.empty()
            && compile_component(component, quoted.empty() ? quoted : quoted.substr(start, end - start),
                                 mask)) {
            std::vector<std::string> found;
            for (const std::string& path : paths) {
                names.clear();
                if (host.list_matches(host.context, path.empty() ? std::string(".") : path, mask, names) != 0)
                    continue;
                for (const std::string& name : names) {
                    std::string& match = found.emplace_back(path);
                    match.append(name).append(separator);
                }
            }
            paths = std::move(found);
            matched = true;
            unchecked = !separator.empty();
        } else {
            for (std::string& path : paths)
                path.append(text, start, next - start);
            unchecked = matched;
        }
        start = next;
    }
    if (matched && unchecked) {
        // What was typed after the last wildcard component must exist too.
        std::erase_if(paths, [&](const std::string& path) { return !host.exists(host.context, path); });
    }
    if (!matched || paths.empty()) {
        out.push_back(text);
        return;
    }
    std::sort(paths.begin(), paths.end());
    for (std::string& path : paths)
        out.push_back(std::move(path));
}

void expand_arguments(Arguments& args, std::string_view program, std::vector<Word> words,
                      const StartupHost& host)
{
    args.words.clear();
    args.words.emplace_back(program);

    // The command line, then the argument file being read and the chain of
    // those that named it. Kept on a stack of our own, so that no chain of
    // nested files is too deep for it.
    std::vector<Frame> stack(1);
    stack.back().words = std::move(words);
    std::set<FileIdentity> chain;  // the files on the stack
    std::string buffer;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.words.size()) {
            if (top.has_id)
                chain.erase(top.id);
            stack.pop_back();
            continue;
        }
        Word word = std::move(top.words[top.next++]);
        if (word.argument_file) {
            Frame file;
            if (read_argument_file(host, word.text.substr(1), chain, buffer, file) == 0) {
                chain.insert(file.id);
                stack.push_back(std::move(file));
                continue;
            }
        }
        if (word.mask)
            expand_mask(word, host, args.words);
        else
            args.words.push_back(std::move(word.text));
    }

    args.vector.clear();
    args.vector.reserve(args.words.size() + 1);
    for (std::string& word : args.words)
        args.vector.push_back(word.data());
    args.vector.push_back(nullptr);
}
