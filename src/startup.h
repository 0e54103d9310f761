// The program's start-up: turns the host's command line into the argument
// vector that unfcd_main() receives.
//
// On the way it reads argument files and expands wildcard masks:
//
// - A word that begins with an '@' (outside quotes) and names a regular file
//   that can be opened is replaced, at its own place, by that file's words.
//   Those are split at runs of white space (line ends included); a stretch
//   in single or double quotes may hold white space, and the quote
//   characters are removed. A NUL byte, which no name can hold, ends a word
//   even inside quotes. When the file's last byte is NUL,
//   its NUL-separated strings are taken as they are instead: no splitting at
//   white space, no quotes, no argument files, no masks. Argument files may
//   name further ones; a file that is already being read further up the
//   chain is not read again, and such a word, like one whose file cannot be
//   opened, stays as typed.
// - A word from an argument file in which a path component holds a wildcard
//   ('*', '?' or a bracket set, see compile_component()) outside quotes is a
//   mask: it is replaced by the paths of all matching directory entries,
//   files and directories alike but never hidden ones, the directory part
//   as typed, in ascending byte order. A mask that matches nothing stays as
//   typed (quotes removed). Wildcard characters inside quotes stand for
//   themselves.
//
// The splitting, matching and expansion below are the same on every host;
// reading files and directories goes through a StartupHost, which each host
// provides (startup-posix.cpp, startup-win32.cpp). Where the shell has
// already expanded the command line's masks (POSIX), the host hands the
// command line's words over as they are and only '@' words are processed; a
// host whose shell does not (Windows) splits the raw command line itself,
// so that it knows which wildcards stood in quotes (startup-win32.h).
#ifndef UNFCD_STARTUP_H_
#define UNFCD_STARTUP_H_

#include <bitset>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Arguments {
    std::vector<std::string> words;  // argument 0 (the program), then the file names
    std::vector<char*> vector;       // writable pointers into `words`, then a null
};

// One word of a command line or of an argument file, quotes removed.
struct Word {
    std::string text;
    // Empty when no byte of `text` stood inside quotes; otherwise one byte
    // per byte of `text`, non-zero where that byte stood inside quotes.
    std::string quoted;
    bool argument_file = false;  // begins with an '@' outside quotes
    bool mask = false;           // holds '*', '?' or '[' outside quotes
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

// Delivers the last word, if any. An unterminated quote runs to here.
void split_end(Splitter& splitter, std::vector<Word>& words);

// The words of a whole text, in the NUL form when its last byte is NUL. In
// that form empty strings are skipped; otherwise a pair of quotes with
// nothing between them, such as "", is an empty word of its own.
std::vector<Word> split_words(std::string_view text);

// One path component of a mask, compiled for matching.
//
// '*' matches any run of bytes, '?' any one byte, and a bracket set one byte
// of those it lists: single bytes and ranges such as "a-f" (by byte value; a
// reversed range such as "z-a" holds nothing). A '!' right after the '['
// negates the set. A ']' right after the '[' or "[!" is a member, as is a
// '-' at either end of the set; the first ']' after that closes it. A '['
// with no closing ']' in the component is an ordinary byte. Bytes that stood
// inside quotes are always ordinary (inside a set: members).
//
// Case: when the component holds a capital letter (A-Z) it matches
// case-sensitively, otherwise ASCII letters match either case.
struct ComponentMask {
    struct Token {
        enum Kind : unsigned char { BYTE, ANY, STAR, SET } kind = BYTE;
        unsigned char byte = 0;  // BYTE: the byte, lower-cased when ignore_case
        std::bitset<256> set;    // SET: the bytes it matches (both cases when ignore_case)
    };
    std::vector<Token> tokens;
    bool ignore_case = false;
    bool wildcard = false;  // holds a '*', a '?' or a set
};

// Compiles `component`; `quoted` is empty or as Word::quoted. Returns
// whether it holds a wildcard.
bool compile_component(std::string_view component, std::string_view quoted, ComponentMask& mask);

// Whether `name`, a directory entry's name, matches. A name that begins with
// '.' (a hidden entry, and the directory's own "." and "..") never matches.
bool component_matches(const ComponentMask& mask, std::string_view name);

// The two steps above for an unquoted mask.
bool match_component(std::string_view mask, std::string_view name);

// Tells two files apart (on POSIX: device and inode).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What the start-up needs from the host. `context` is passed to every call.
struct StartupHost {
    void* context = nullptr;
    // The bytes that separate path components ("/" on POSIX).
    std::string_view separators = "/";
    // The length of the part at the start of `path` that names where the
    // path begins and is taken as typed, never matched: a drive such as
    // "C:" on Windows. None when not set.
    std::size_t (*root_length)(std::string_view path) = nullptr;
    // Opens `path` as an argument file: only a regular file, and without
    // ever blocking. Sets `id` and `size` and returns a handle >= 0, or -1.
    std::intptr_t (*open_file)(void* context, const std::string& path, FileIdentity& id,
                               std::int64_t& size) = nullptr;
    // Reads up to `count` bytes at `offset`. Returns the number read, 0 at
    // the end of the file, -1 on an error.
    std::int64_t (*read_file)(void* context, std::intptr_t handle, std::int64_t offset, char* buffer,
                              std::size_t count) = nullptr;
    void (*close_file)(void* context, std::intptr_t handle) = nullptr;
    // Appends to `names` the name of every entry of the directory `path`
    // that `mask` matches (component_matches()) and that the host does not
    // count as hidden. Returns 0, or -1 when the directory cannot be read.
    int (*list_matches)(void* context, const std::string& path, const ComponentMask& mask,
                        std::vector<std::string>& names) = nullptr;
    // Whether any directory entry stands under `path`.
    bool (*exists)(void* context, const std::string& path) = nullptr;
};

// Appends the words that `word`, a mask, stands for to `out`: the matching
// paths in ascending byte order, or the word itself when nothing matches.
void expand_mask(const Word& word, const StartupHost& host, std::vector<std::string>& out);

// Builds `args`: `program` as argument 0, then `words` with their argument
// files read and their masks expanded.
void expand_arguments(Arguments& args, std::string_view program, std::vector<Word> words,
                      const StartupHost& host);

// Builds `args` from the host's argc/argv; argument 0 is always present.
// Implemented by the POSIX host; Windows builds them from its command line
// instead (startup-win32.h).
void build_arguments(Arguments& args, int argc, char** argv);

#endif  // UNFCD_STARTUP_H_
