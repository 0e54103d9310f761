// The start-up on POSIX hosts. The shell has already split the command line
// and expanded its masks, so of the command line's words only those that
// begin with '@' are processed; the words of argument files are split and
// expanded in full.
#include "startup.h"

#include "argument_file.h"
#include "eintr.h"
#include "input_file.h"
#include "mask.h"
#include "startup_host.h"
#include "words.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace {

std::intptr_t open_argument_file(void*, const std::string& path, FileIdentity& id, std::int64_t& size)
{
    return open_regular_file(path.c_str(), id, size);
}

std::int64_t read_argument_file(void*, std::intptr_t handle, std::int64_t offset, char* buffer,
                                std::size_t count)
{
    return retry_on_eintr(
        [&] { return pread(static_cast<int>(handle), buffer, count, static_cast<off_t>(offset)); });
}

void close_argument_file(void*, std::intptr_t handle)
{
    close(static_cast<int>(handle));
}

struct CloseDirectory {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool list_matches(void*, const std::string& path, const ComponentMask& mask, std::vector<std::string>& names)
{
    const int fd = retry_on_eintr(
        [&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    // fdopendir() checks the descriptor with calls of its own, which a
    // signal can interrupt as well.
    DIR* opened = nullptr;
    do
        opened = fdopendir(fd);
    while (opened == nullptr && errno == EINTR);
    const std::unique_ptr<DIR, CloseDirectory> directory(opened);
    if (directory == nullptr) {
        close(fd);
        return false;
    }
    // Hidden entries, "." and ".." among them, begin with '.'; the matcher
    // leaves them out.
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(directory.get());
        // An interrupted read of the directory leaves the stream where it
        // was: read on.
        if (entry == nullptr && errno == EINTR)
            continue;
        if (entry == nullptr)
            return errno == 0;
        if (component_matches(mask, entry->d_name))
            names.emplace_back(entry->d_name);
    }
}

bool entry_exists(void*, const std::string& path)
{
    struct stat st {};
    return retry_on_eintr([&] { return lstat(path.c_str(), &st); }) == 0;
}

}  // namespace

void build_arguments(Arguments& args, int argc, char** argv)
{
    const StartupHost host{.separators = "/",
                           .open_file = open_argument_file,
                           .read_file = read_argument_file,
                           .close_file = close_argument_file,
                           .list_matches = list_matches,
                           .exists = entry_exists,
                           .names_entry = entry_exists};

    std::vector<Word> words;
    for (int i = 1; i < argc; ++i)
        words.push_back(command_line_word(argv[i]));
    // A program can be started with no argument 0 at all.
    expand_arguments(args, argc > 0 && argv[0] != nullptr ? argv[0] : "unfcd", std::move(words), host);
}
