// Splitting text into words (see words.h).
#include "words.h"

#include <algorithm>
#include <utility>

namespace {

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_wildcard_char(char c)
{
    return c == '*' || c == '?' || c == '[';
}

// Quote state is left alone here. The moved-from word is replaced by a fresh one, so its mask and
// '@' flags cannot leak into the next word.
void deliver(Splitter& splitter, std::vector<Word>& words)
{
    words.push_back(std::move(splitter.word));
    splitter.word = Word{};
    splitter.in_word = false;
}

// Quotes, blanks, wildcards and '@' are plain bytes in this form. Text after the last NUL stays in
// `splitter.word` for the next call to extend, and empty names are dropped.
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

}  // namespace

void append_to_word(Word& word, char c, bool quoted)
{
    // Only the first byte decides this, so it must be tested before `c` is appended.
    if (word.text.empty())
        word.argument_file = c == '@' && !quoted;
    if (!quoted && is_wildcard_char(c))
        word.mask = true;
    // The quoted flags are kept from the first quoted byte on.
    const bool flagged = quoted || !word.quoted.empty();
    // Earlier bytes get their zeros before `c` goes in, which keeps one flag per byte: a plain `a`
    // followed by a quoted `*` gives flags 0, 1.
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

// Quote and word state live in `splitter`, so a piece may end anywhere: `"a b` followed by `c" d`
// delivers `a bc`, and `d` waits for split_end().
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
            // Set at the opening quote, so that `""` still delivers an empty word.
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

bool is_one_plain_word(std::string_view text)
{
    return !text.empty() && !text.starts_with('@') && std::none_of(text.begin(), text.end(), [](char c) {
        return c == '\0' || c == '"' || c == '\'' || is_white_space(c) || is_wildcard_char(c);
    });
}

void split_end(Splitter& splitter, std::vector<Word>& words)
{
    splitter.quote = 0;
    // The NUL form never sets `in_word`, so leftover text is what shows an unterminated last name.
    if (splitter.nul_form ? !splitter.word.text.empty() : splitter.in_word)
        deliver(splitter, words);
}

std::vector<Word> split_words(std::string_view text)
{
    Splitter splitter;
    // The last byte picks the form for the whole text: "a b\0" is one word, while "a\0b c" is
    // three.
    splitter.nul_form = !text.empty() && text.back() == '\0';
    std::vector<Word> words;
    split_feed(splitter, text, words);
    split_end(splitter, words);
    return words;
}
