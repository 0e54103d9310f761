// Output publication on POSIX hosts.
//
// Preferred: an unnamed temporary in the output's directory, linked under
// its final name once complete and flushed (nothing is ever left behind, even
// by a crash). Where the file system has none: a hidden temporary created
// exclusively in the same directory, given its name without replacing
// anything but a placeholder of its own (publish_hidden_file()), and removed
// on every failure path and by the signals that end the program
// (signal_guard-posix.cpp). These are the system calls beneath
// output_file.cpp.
#include "output_file_host.h"

#include "file_ops.h"
#include "signal_guard-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace {

// A close whose EINTR is not a failure: the descriptor is released either
// way, and what was written is still on its way to the disk.
int close_output(int fd)
{
    return close(fd) == 0 || errno == EINTR ? 0 : -1;
}

// Takes which file the open output is, for taking its name back should a
// step after the naming fail. Returns 0, or -1 with errno set.
int identify_output(OutputFile& output)
{
    struct stat st {};
    if (retry_on_eintr([&] { return fstat(output.fd, &st); }) != 0)
        return -1;
    output.device = static_cast<std::uint64_t>(st.st_dev);
    output.file_number = static_cast<std::uint64_t>(st.st_ino);
    return 0;
}

// Whether `name` fits the directory's file system at all; the unnamed
// temporary would not find out until it is published. The limit is asked
// once for each directory in turn.
bool name_fits(OutputFacts& facts, const std::string& dir, std::string_view name)
{
    // (`dir` is never empty: "." stands for the current directory.)
    if (facts.limit_directory != dir) {
        // -1 with errno untouched means no limit, so errno is cleared before
        // each try: one left at EINTR by an interrupted try would otherwise
        // make that answer look like another interruption.
        const long name_max = retry_on_eintr([&] {
            errno = 0;
            return pathconf(dir.c_str(), _PC_NAME_MAX);
        });
        if (name_max < 0 && errno != 0)
            return false;
        facts.limit_directory = dir;
        facts.name_max = name_max;
    }
    if (facts.name_max >= 0 && name.size() > static_cast<std::size_t>(facts.name_max)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// The directory the output goes into.
std::string directory_of(const std::string& path, std::size_t name_start)
{
    return name_start == 0 ? std::string(".") : path.substr(0, name_start);
}

// Opens the directory of `output` to flush it. Returns the descriptor, or -1
// with errno set: EOPNOTSUPP for a directory that the user may write to but
// not read (mode -wx), which cannot be opened to be flushed and, like a file
// system without the call, counts as flushed.
int open_directory(const OutputFile& output)
{
    const std::string dir = directory_of(output.path, output.name_start);
    const int fd = retry_on_eintr([&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0 && errno == EACCES)
        errno = EOPNOTSUPP;
    return fd;
}

// Makes the call `give_name`, which gives the output a name, unless the
// program has begun to end: a signal that comes first leaves the output a
// temporary, which goes; one that comes during the call waits for it
// (NamingStep). Returns the call's result, or -1 with errno ECANCELED.
template <typename Call>
int name_unless_ending(Call give_name)
{
    const NamingStep step;
    if (!step.may_go_on) {
        errno = ECANCELED;
        return -1;
    }
    return give_name();
}

// The unnamed file has to be linked while it is still open; a close that
// fails afterwards takes the new name away again, but only if it still names
// this very file.
OutputResult publish_unnamed_file(OutputFile& output)
{
    if (name_unless_ending([&] { return link_unnamed_file(output.fd, output.path.c_str()); }) != 0)
        return errno == EEXIST ? OUTPUT_TAKEN : OUTPUT_FAILED;
    const int closed = close_output(output.fd);
    output.fd = -1;
    if (closed != 0) {
        withdraw_output(output);
        return OUTPUT_WRITE_FAILED;
    }
    return OUTPUT_OK;
}

// Gives the closed hidden temporary its final name without replacing
// anything: an atomic no-replace rename where the system has one, else a
// hard link, else (file systems without links, such as FAT and exFAT) a
// plain rename over a placeholder of our own. The placeholder claims the
// name first, created exclusively, so the rename replaces that empty file
// of ours: only a program that deletes it and puts a file of its own there
// in the instant before the rename has that file replaced, as no rename of
// such a file system refuses to replace. A SIGKILL in the moment between
// the two leaves the placeholder behind.
OutputResult publish_hidden_file(OutputFile& output)
{
    const char* from = output.temp_path.c_str();
    const char* to = output.path.c_str();
    if (name_unless_ending([&] { return rename_no_replace(from, to); }) == 0)
        return OUTPUT_OK;
    if (errno == EEXIST)
        return OUTPUT_TAKEN;
    if (errno != EOPNOTSUPP)
        return OUTPUT_FAILED;
    if (name_unless_ending([&] { return retry_on_eintr([&] { return link(from, to); }); }) == 0) {
        // A temporary's name that is gone already (a signal's handler, which
        // waited for the link, has removed it) is as good as removed.
        if (retry_on_eintr([&] { return unlink(from); }) == 0 || errno == ENOENT)
            return OUTPUT_OK;
        // Both names hold the image: take back the new one rather than
        // leave the temporary behind.
        withdraw_output(output);
        return OUTPUT_FAILED;
    }
    // Whatever else refused the link (no links at all, a file system that
    // says so in its own way), the claim below is safe; a name that cannot
    // be created at all fails there.
    if (errno == EEXIST)
        return OUTPUT_TAKEN;
    if (errno == ECANCELED)
        return OUTPUT_FAILED;
    int placeholder_guard = -1;
    if (create_guarded_placeholder(to, placeholder_guard) != 0)
        return errno == EEXIST ? OUTPUT_TAKEN : OUTPUT_FAILED;
    if (name_unless_ending([&] { return retry_on_eintr([&] { return rename(from, to); }); }) == 0) {
        release_guarded_file(placeholder_guard);
        return OUTPUT_OK;
    }
    const int publish_errno = errno;
    remove_guarded_file(placeholder_guard);
    errno = publish_errno;
    return OUTPUT_FAILED;
}

}  // namespace

OutputNameState output_name_state(const char* path)
{
    struct stat st {};
    if (retry_on_eintr([&] { return lstat(path, &st); }) == 0)
        return NAME_TAKEN;
    // Only "no such entry" makes the name free.
    return errno == ENOENT ? NAME_FREE : NAME_UNKNOWN;
}

bool output_name_usable(OutputFacts& facts, const OutputName& name)
{
    return name_fits(facts, directory_of(name.path, name.name_start),
                     std::string_view(name.path).substr(name.name_start));
}

OutputResult open_unnamed_output(OutputFile& output, OutputFacts& facts, const OutputName& name)
{
    if (facts.unnamed_linkable == 0) {
        errno = EOPNOTSUPP;
        return OUTPUT_FAILED;
    }
    const int fd = open_unnamed_file(directory_of(name.path, name.name_start).c_str());
    if (fd < 0)
        return OUTPUT_FAILED;
    if (facts.unnamed_linkable < 0)
        facts.unnamed_linkable = can_link_unnamed_file(fd) ? 1 : 0;
    if (facts.unnamed_linkable == 0) {
        close(fd);
        errno = EOPNOTSUPP;
        return OUTPUT_FAILED;
    }
    output.fd = fd;
    if (identify_output(output) != 0) {
        const int identify_errno = errno;
        close(fd);
        output.fd = -1;
        errno = identify_errno;
        return OUTPUT_FAILED;
    }
    return OUTPUT_OK;
}

std::uint64_t output_process_id()
{
    return static_cast<std::uint64_t>(getpid());
}

OutputResult open_hidden_output(OutputFile& output, const std::string& temp)
{
    output.fd = create_guarded_file(GUARDED_TEMPORARY, temp.c_str(), output.temp_guard);
    if (output.fd < 0)
        return errno == EEXIST ? OUTPUT_TAKEN : OUTPUT_FAILED;
    if (identify_output(output) != 0) {
        const int identify_errno = errno;
        close(output.fd);
        output.fd = -1;
        remove_guarded_file(output.temp_guard);
        output.temp_guard = -1;
        errno = identify_errno;
        return OUTPUT_FAILED;
    }
    return OUTPUT_OK;
}

void reserve_output_space(OutputFile& output, std::int64_t size)
{
    reserve_space(output.fd, size);
}

std::int64_t write_output(OutputFile& output, std::span<const std::byte> data)
{
    return retry_on_eintr([&] { return write(output.fd, data.data(), data.size()); });
}

int write_back_output(OutputFile& output, std::int64_t offset, std::int64_t size, bool wait)
{
    return write_back(output.fd, offset, size, wait);
}

std::int64_t dirty_page_limit()
{
    return dirty_limit();
}

int flush_output_data(OutputFile& output)
{
    return flush_data(output.fd);
}

std::int64_t output_length(const OutputFile& output)
{
    struct stat st {};
    if (retry_on_eintr([&] { return fstat(output.fd, &st); }) != 0)
        return -1;
    return st.st_size;
}

bool output_file_system_flushes_together(const OutputFile& output, OutputFacts& facts)
{
    if (facts.flushes_together < 0 || facts.flush_device != output.device) {
        facts.flushes_together = can_flush_file_system(output.fd) ? 1 : 0;
        facts.flush_device = output.device;
    }
    return facts.flushes_together == 1;
}

int flush_output_file_system(OutputFile& output)
{
    return flush_file_system(output.fd);
}

OutputResult publish_output(OutputFile& output)
{
    if (output.temp_path.empty())
        return publish_unnamed_file(output);
    const int closed = close_output(output.fd);
    output.fd = -1;
    if (closed != 0)
        return OUTPUT_WRITE_FAILED;
    const OutputResult result = publish_hidden_file(output);
    if (result == OUTPUT_OK) {
        release_guarded_file(output.temp_guard);
        output.temp_guard = -1;
    }
    return result;
}

OutputDirectory::~OutputDirectory()
{
    if (fd >= 0)
        close(fd);
}

std::shared_ptr<OutputDirectory> open_output_directory(const OutputFile& output)
{
    auto directory = std::make_shared<OutputDirectory>();
    directory->path = directory_of(output.path, output.name_start);
    directory->fd = open_directory(output);
    if (directory->fd < 0)
        return errno == EOPNOTSUPP ? directory : nullptr;
    struct stat st {};
    if (retry_on_eintr([&] { return fstat(directory->fd, &st); }) != 0) {
        const int stat_errno = errno;
        directory.reset();
        errno = stat_errno;
        return nullptr;
    }
    directory->device = static_cast<std::uint64_t>(st.st_dev);
    directory->file_number = static_cast<std::uint64_t>(st.st_ino);
    return directory;
}

bool is_output_directory(const OutputDirectory& directory, const OutputFile& output)
{
    // The same path may name another directory by now (the folder renamed,
    // another put in its place): the directory is looked at again.
    const std::string path = directory_of(output.path, output.name_start);
    struct stat st {};
    return directory.fd >= 0 && directory.path == path
        && retry_on_eintr([&] { return stat(path.c_str(), &st); }) == 0
        && static_cast<std::uint64_t>(st.st_dev) == directory.device
        && static_cast<std::uint64_t>(st.st_ino) == directory.file_number;
}

int flush_output_directory(OutputFile& output)
{
    if (output.directory) {
        if (output.directory->fd < 0) {
            // It cannot be opened to be flushed, which counts as flushed
            // (open_directory()).
            errno = EOPNOTSUPP;
            return -1;
        }
        return retry_on_eintr([&] { return fsync(output.directory->fd); });
    }
    const int fd = open_directory(output);
    if (fd < 0)
        return -1;
    const int flushed = retry_on_eintr([&] { return fsync(fd); });
    const int flush_errno = errno;
    close(fd);
    errno = flush_errno;
    return flushed;
}

void withdraw_output(OutputFile& output)
{
    remove_if_same_file(output.path.c_str(), static_cast<dev_t>(output.device),
                        static_cast<ino_t>(output.file_number));
}

void discard_output(OutputFile& output)
{
    // An unnamed temporary goes with its descriptor.
    if (output.fd >= 0)
        close(output.fd);
    output.directory.reset();
    if (!output.temp_path.empty()) {
        remove_guarded_file(output.temp_guard);
        output.temp_guard = -1;
    }
}
