// Splitting a Windows command line (see windows_command_line.h).
#include "windows_command_line.h"

#include <utility>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

void deliver(Word& word, std::vector<Word>& words)
{
    // Quoted or not, an '@' in front names an argument file; only quoted
    // wildcards are taken literally.
    word.argument_file = word.text.starts_with('@');
    words.push_back(std::move(word));
    word = Word{};
}

}  // namespace

void split_command_line(std::string_view line, std::string& program, std::vector<Word>& words)
{
    // Argument 0: no escapes, double quotes only group.
    program.clear();
    std::size_t i = 0;
    for (bool in_quotes = false; i < line.size() && (in_quotes || !is_blank(line[i])); ++i) {
        if (line[i] == '"')
            in_quotes = !in_quotes;
        else
            program.push_back(line[i]);
    }

    Word word;
    bool in_word = false;    // a word has begun (an empty "" begins one too)
    bool in_quotes = false;  // a stretch in double quotes is open
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\') {
            std::size_t run = 0;
            while (i + run < line.size() && line[i + run] == '\\')
                ++run;
            in_word = true;
            const bool before_quote = i + run < line.size() && line[i + run] == '"';
            for (std::size_t n = before_quote ? run / 2 : run; n > 0; --n)
                append_to_word(word, '\\', in_quotes);
            i += run;
            if (before_quote && run % 2 == 1) {
                append_to_word(word, '"', true);
                ++i;
            }
            continue;
        }
        if (in_quotes) {
            if (c == '"')
                in_quotes = false;
            else
                append_to_word(word, c, true);
        } else if (c == '"') {
            in_quotes = true;
            in_word = true;
        } else if (is_blank(c)) {
            if (in_word) {
                deliver(word, words);
                in_word = false;
            }
        } else {
            append_to_word(word, c, false);
            in_word = true;
        }
        ++i;
    }
    if (in_word)
        deliver(word, words);
}
