// Output publication on POSIX hosts.
//
// Preferred: an unnamed temporary in the output's directory, linked under
// its final name once complete (nothing is ever left behind, even by a
// crash). Where the file system has none: a hidden temporary created
// exclusively in the same directory, renamed without replacing anything, and
// removed on every failure path.
#include "output_file.h"

#include "file_ops.h"
#include "path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Whether `name` fits the directory's file system at all; the unnamed
// temporary would not find out until it is published.
bool name_fits(const std::string& dir, const std::string& name)
{
    errno = 0;
    const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (name_max < 0 && errno != 0)
        return false;
    if (name_max >= 0 && name.size() > static_cast<std::size_t>(name_max)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// `dir_prefix`: the directory part of the output's name, separator
// included, or empty.
int create_hidden_file(OutputFile& output, const std::string& dir_prefix)
{
    const std::string prefix = dir_prefix + ".unfcd-" + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = prefix + std::to_string(attempt) + ".tmp";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            output.fd = fd;
            output.temp_path = std::move(temp);
            return OUTPUT_OK;
        }
        if (errno != EEXIST)
            return OUTPUT_FAILED;
    }
    return OUTPUT_FAILED;
}

// Gives the closed hidden temporary its final name without replacing
// anything: an atomic no-replace rename where the system has one, else a
// hard link, else (file systems without links) a rename after checking that
// the name is free.
int publish_hidden_file(OutputFile& output)
{
    const char* from = output.temp_path.c_str();
    const char* to = output.path.c_str();
    if (rename_no_replace(from, to) == 0)
        return OUTPUT_OK;
    if (errno == EEXIST)
        return OUTPUT_TAKEN;
    if (errno == EOPNOTSUPP) {
        if (link(from, to) == 0) {
            unlink(from);
            return OUTPUT_OK;
        }
        if (errno == EEXIST)
            return OUTPUT_TAKEN;
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK || errno == ENOSYS) {
            if (output_exists(to))
                return OUTPUT_TAKEN;
            if (rename(from, to) == 0)
                return OUTPUT_OK;
        }
    }
    return OUTPUT_FAILED;
}

}  // namespace

OutputFile::~OutputFile()
{
    output_discard(*this);
}

int output_exists(const char* path)
{
    struct stat st {};
    return lstat(path, &st) == 0 ? 1 : 0;
}

int output_create(OutputFile& output, const std::string& path, std::int64_t size)
{
    output.path = path;
    const std::size_t start = file_name_start(path);
    const std::string dir_prefix = path.substr(0, start);
    const std::string dir = dir_prefix.empty() ? std::string(".") : dir_prefix;
    if (!name_fits(dir, path.substr(start)))
        return OUTPUT_FAILED;
    output.fd = open_unnamed_file(dir.c_str());
    if (output.fd < 0) {
        if (errno != EOPNOTSUPP)
            return OUTPUT_FAILED;
        if (create_hidden_file(output, dir_prefix) != OUTPUT_OK)
            return OUTPUT_FAILED;
    }
    reserve_space(output.fd, size);
    return OUTPUT_OK;
}

int output_write(OutputFile& output, std::span<const std::byte> data)
{
    while (!data.empty()) {
        const ssize_t n = write(output.fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return OUTPUT_WRITE_FAILED;
        }
        if (n == 0) {
            errno = ENOSPC;
            return OUTPUT_WRITE_FAILED;
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return OUTPUT_OK;
}

int output_write_from_pipe(OutputFile& output, int pipe_fd, std::int64_t size, std::span<std::byte> buffer)
{
    while (size > 0 && !output.splice_refused) {
        const std::int64_t n = splice_move(pipe_fd, output.fd, size);
        if (n > 0) {
            size -= n;
            continue;
        }
        if (n == 0 || errno != EOPNOTSUPP)
            return OUTPUT_WRITE_FAILED;
        output.splice_refused = true;
    }
    while (size > 0) {
        const std::size_t want = size < static_cast<std::int64_t>(buffer.size())
            ? static_cast<std::size_t>(size)
            : buffer.size();
        const ssize_t n = read(pipe_fd, buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || output_write(output, buffer.first(static_cast<std::size_t>(n))) != OUTPUT_OK)
            return OUTPUT_WRITE_FAILED;
        size -= n;
    }
    return OUTPUT_OK;
}

std::int64_t output_length(const OutputFile& output)
{
    struct stat st {};
    if (fstat(output.fd, &st) != 0)
        return -1;
    return st.st_size;
}

int output_publish(OutputFile& output)
{
    if (output.temp_path.empty()) {
        // The unnamed file has to be linked while it is still open; a close
        // that fails afterwards takes the new name away again, but only if
        // it still names this very file.
        struct stat ours {};
        if (fstat(output.fd, &ours) != 0)
            return OUTPUT_WRITE_FAILED;
        if (link_unnamed_file(output.fd, output.path.c_str()) != 0) {
            const int result = errno == EEXIST ? OUTPUT_TAKEN : OUTPUT_FAILED;
            output_discard(output);
            return result;
        }
        const int closed = close(output.fd);
        output.fd = -1;
        if (closed != 0) {
            struct stat now {};
            if (lstat(output.path.c_str(), &now) == 0 && now.st_dev == ours.st_dev
                && now.st_ino == ours.st_ino)
                unlink(output.path.c_str());
            return OUTPUT_WRITE_FAILED;
        }
        output.published = true;
        return OUTPUT_OK;
    }
    const int closed = close(output.fd);
    output.fd = -1;
    if (closed != 0) {
        output_discard(output);
        return OUTPUT_WRITE_FAILED;
    }
    const int result = publish_hidden_file(output);
    if (result != OUTPUT_OK) {
        output_discard(output);
        return result;
    }
    output.temp_path.clear();
    output.published = true;
    return OUTPUT_OK;
}

void output_discard(OutputFile& output)
{
    if (output.fd >= 0) {
        close(output.fd);
        output.fd = -1;
    }
    if (!output.published && !output.temp_path.empty()) {
        unlink(output.temp_path.c_str());
        output.temp_path.clear();
    }
}
