// Reading argument files, with their cycle guard (see argument_file.h).
#include "argument_file.h"

#include "expand.h"
#include "list_text.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace {

// Argument files are read in pieces of this size, whatever their length.
constexpr std::size_t READ_CHUNK = 65536;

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

// Reads the bytes of an open argument file through `list` into `words`.
// Reads no further than the length `size` that the file had when it was
// opened, so that a file that keeps growing cannot hold the start-up up. A
// file that has become shorter ends where it now ends; one that cannot be
// read gives no words at all (returns false), for half of a list could name
// a file that nobody meant (the first half of a word, say). Neither does one
// that is not a list (list_text.h), which is read no further than the piece
// that shows it.
bool read_words(const StartupHost& host, std::intptr_t handle, std::int64_t size, ListText& list,
                std::string& buffer, std::vector<Word>& words)
{
    buffer.resize(READ_CHUNK);
    std::int64_t offset = 0;
    while (offset < size) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(READ_CHUNK), size - offset));
        const std::int64_t got = host.read_file(host.context, handle, offset, buffer.data(), want);
        if (got < 0 || static_cast<std::uint64_t>(got) > want)
            return false;
        if (got == 0)
            break;
        list_feed(list, std::string_view(buffer.data(), static_cast<std::size_t>(got)), words);
        if (list.not_list)
            return false;
        offset += got;
    }
    list_end(list, words);
    return !list.not_list;
}

// Reads the argument file `path` into `frame`. Returns false, with `frame`
// as it was, when the file cannot be opened or read to its end, or is one
// of the files in `chain`.
bool read_argument_file(const StartupHost& host, const std::string& path, const std::set<FileIdentity>& chain,
                        std::string& buffer, Frame& frame)
{
    FileIdentity id;
    std::int64_t size = 0;
    const std::intptr_t handle = host.open_file(host.context, path, id, size);
    if (handle < 0)
        return false;
    const OpenFile file(host, handle);
    if (chain.contains(id))
        return false;

    bool last_byte_nul = false;
    if (size > 0) {
        char last = 'x';
        const std::int64_t got = host.read_file(host.context, handle, size - 1, &last, 1);
        if (got < 0 || got > 1)
            return false;
        last_byte_nul = got == 1 && last == '\0';
    }
    ListText list;
    list.last_byte_nul = last_byte_nul;
    list.code_page = host.decode_code_page;
    list.other_code_page = host.decode_other_code_page;
    list.names_entry = host.names_entry;
    list.context = host.context;
    std::vector<Word> words;
    if (!read_words(host, handle, size, list, buffer, words))
        return false;
    frame.words = std::move(words);
    frame.has_id = true;
    frame.id = id;
    return true;
}

// Whether the word `word` names an existing entry as it is.
bool names_entry(const StartupHost& host, const Word& word)
{
    return host.names_entry != nullptr && host.names_entry(host.context, word.text);
}

// Appends what `word`, which is no argument file (or none that could be
// read), stands for to `out`: a word that names an existing entry as it is
// stands for that entry, a mask for its matches, and any other word for
// itself. Its other reading, if it has one, is looked for where the word
// finds no entry.
void take_word(Word& word, const StartupHost& host, std::vector<std::string>& out)
{
    Word* other = word.other_reading.empty() ? nullptr : &word.other_reading.front();
    if ((word.mask || other != nullptr) && names_entry(host, word)) {
        out.push_back(std::move(word.text));
    } else if (other != nullptr && names_entry(host, *other)) {
        out.push_back(std::move(other->text));
    } else if (!(word.mask && expand_mask(word, host, out))
               && !(other != nullptr && other->mask && expand_mask(*other, host, out))) {
        out.push_back(std::move(word.text));
    }
}

}  // namespace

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
            const Word* other = word.other_reading.empty() ? nullptr : &word.other_reading.front();
            if (read_argument_file(host, word.text.substr(1), chain, buffer, file)
                || (other != nullptr
                    && read_argument_file(host, other->text.substr(1), chain, buffer, file))) {
                chain.insert(file.id);
                stack.push_back(std::move(file));
                continue;
            }
        }
        take_word(word, host, args.words);
    }

    args.vector.clear();
    args.vector.reserve(args.words.size() + 1);
    for (std::string& word : args.words)
        args.vector.push_back(word.data());
    args.vector.push_back(nullptr);
}
