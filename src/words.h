// Splitting text into words: the words of an argument file. (Windows splits
// its command line by rules of its own, windows_command_line.h, building the
// words with append_to_word().)
//
// Words are split at runs of white space (line ends included); a stretch in
// single or double quotes may hold white space, and the quote characters
// are removed. A NUL byte, which no name can hold, ends a word even inside
// quotes. When the text's last byte is NUL, its NUL-separated strings are
// taken as they are instead: no splitting at white space, no quotes, no
// argument files, no masks.
#ifndef UNFCD_WORDS_H_
#define UNFCD_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

// One word of a command line or of an argument file, quotes removed.
struct Word {
    std::string text;
    // Empty when no byte of `text` stood inside quotes; otherwise one byte
    // per byte of `text`, non-zero where that byte stood inside quotes.
    std::string quoted;
    bool argument_file = false;  // begins with an '@' outside quotes
    bool mask = false;           // holds '*', '?' or '[' outside quotes
    // At most one: the same word read in a second code page, where it reads
    // otherwise there (list_text.h). A name that finds no entry as this one
    // is looked for as that one.
    std::vector<Word> other_reading;
};

// A word of the command line as a POSIX shell hands it over: quotes removed
// and masks expanded already, so only an '@' at its start means anything.
Word command_line_word(std::string_view text);

// Splits text into words, in pieces: feed it the text in any number of
// chunks, then end it. The result does not depend on where the chunks are
// cut. Memory is that of the words delivered.
struct Splitter {
    bool nul_form = false;  // NUL-separated strings, taken as they are
    Word word;              // the word being gathered
    bool in_word = false;   // a word has begun (an empty "" begins one too)
    char quote = 0;         // the quote character whose stretch is open, or 0
};

// Appends one byte to `word`, which stood inside quotes or not, and keeps
// its flags (`quoted`, `argument_file`, `mask`) up to date: the splitters'
// way of building words.
void append_to_word(Word& word, char c, bool quoted);

void split_feed(Splitter& splitter, std::string_view text, std::vector<Word>& words);

// Whether the splitter gives `text` as one word, `text` itself, that is
// neither an argument file nor a mask.
bool is_one_plain_word(std::string_view text);

// Delivers the last word, if any. An unterminated quote runs to here.
void split_end(Splitter& splitter, std::vector<Word>& words);

// The words of a whole text, in the NUL form when its last byte is NUL. In
// that form empty strings are skipped; otherwise a pair of quotes with
// nothing between them, such as "", is an empty word of its own.
std::vector<Word> split_words(std::string_view text);

#endif  // UNFCD_WORDS_H_
