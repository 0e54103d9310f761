// The output's bookkeeping, the same on every host: which temporary it is
// written into, when its data goes to the disk, when it counts as published,
// and that whatever was not published is discarded. The system calls are the
// host's (output_file_host.h).
#include "output_file.h"

#include "output_file_host.h"
#include "write_behind.h"

#include <cerrno>
#include <chrono>
#include <string>

namespace {

// Below this size an output gets no space reserved ahead: the reservation
// costs more than the fragments it could save, and a small file that was
// given one is slower to delete afterwards.
constexpr std::int64_t RESERVE_MIN_SIZE = 1 << 20;

// Below this size an output's data is flushed with other outputs', by one
// flush of their file system, where it can: for a small image its own flush
// is nearly all of the time, and one flush for several costs about as much
// as one for each. A larger image keeps a flush of its own, which never waits
// for other programs' data.
constexpr std::int64_t FLUSH_TOGETHER_MAX_SIZE = 1 << 20;

// Write-behind. What the copy has written is handed to the disk as soon as
// there is this much of it, in practice after every chunk, so that the disk
// starts at once, for small images too. How much may be handed over and not
// yet waited for is the pace's (write_behind.h): the disk keeps up with the
// copy, and the dirty memory stays bounded.
constexpr std::int64_t WRITE_BEHIND_START = 256 << 10;

// The time on a clock that only goes forward, in nanoseconds: what the
// write-behind's pace is measured with.
std::int64_t steady_nanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether a flush's result is a failure. A file system that cannot flush at
// all (EINVAL or ENOTSUP, as some FUSE and special ones answer) has nothing
// to flush to: that counts as flushed.
bool flush_failed(int result)
{
    return result != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP;
}

// A hidden temporary `.unfcd-PID-N.tmp` beside the output, the first N from
// the run's next number on that is free.
OutputResult create_hidden_output(OutputFile& output, OutputFacts& facts, const OutputName& name)
{
    const std::string prefix = name.path.substr(0, name.name_start) + ".unfcd-"
        + std::to_string(output_process_id()) + "-";
    for (int attempt = facts.next_temp; attempt < facts.next_temp + 100; ++attempt) {
        std::string temp = prefix + std::to_string(attempt) + ".tmp";
        switch (open_hidden_output(output, temp)) {
        case OUTPUT_OK:
            output.temp_path = std::move(temp);
            facts.next_temp = attempt + 1;
            return OUTPUT_OK;
        case OUTPUT_TAKEN:
            break;
        case OUTPUT_FAILED:
        case OUTPUT_WRITE_FAILED:
            return OUTPUT_FAILED;
        }
    }
    return OUTPUT_FAILED;
}

}  // namespace

OutputFile::~OutputFile()
{
    output_discard(*this);
}

OutputResult output_create(OutputFile& output, OutputFacts& facts, const OutputName& name, std::int64_t size)
{
    output.path = name.path;
    output.name_start = name.name_start;
    // A name that does not fit would only fail once the whole image had
    // been copied.
    if (!output_name_usable(facts, name))
        return OUTPUT_FAILED;
    if (open_unnamed_output(output, facts, name) != OUTPUT_OK) {
        if (errno != EOPNOTSUPP || create_hidden_output(output, facts, name) != OUTPUT_OK)
            return OUTPUT_FAILED;
    }
    if (size >= RESERVE_MIN_SIZE)
        reserve_output_space(output, size);
    // (A hidden temporary keeps a flush of its own: it holds guarded files,
    // which only so many outputs under way may.)
    output.flush_together = output.temp_path.empty() && size < FLUSH_TOGETHER_MAX_SIZE
        && output_file_system_flushes_together(output, facts);
    return OUTPUT_OK;
}

OutputResult output_write(OutputFile& output, std::span<const std::byte> data)
{
    while (!data.empty()) {
        const std::int64_t n = write_output(output, data);
        if (n < 0)
            return OUTPUT_WRITE_FAILED;
        if (n == 0) {
            errno = ENOSPC;
            return OUTPUT_WRITE_FAILED;
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return OUTPUT_OK;
}

OutputResult output_write_behind(OutputFile& output, std::int64_t length)
{
    if (!output.write_behind)
        return OUTPUT_OK;
    int result = 0;
    if (length - output.write_started >= WRITE_BEHIND_START) {
        result = write_back_output(output, output.write_started, length - output.write_started, false);
        if (result == 0)
            output.write_started = length;
    }
    while (result == 0 && output.write_started - output.written_back >= output.pace.limit) {
        // The oldest window is waited for, the others stay on their way.
        const std::int64_t wait_began = steady_nanoseconds();
        result = write_back_output(output, output.written_back, WRITE_BEHIND_WINDOW, true);
        if (result == 0) {
            output.written_back += WRITE_BEHIND_WINDOW;
            // The system is asked for the bound only once the pace may
            // change: a smaller image costs no call for it.
            if (output.pace.bound < 0 && output.written_back >= WRITE_BEHIND_PACE_START)
                output.pace.bound = write_behind_bound(dirty_page_limit());
            const std::int64_t now = steady_nanoseconds();
            write_behind_waited(output.pace, output.written_back, now, now - wait_began);
        }
    }
    if (result != 0) {
        // Without the call the final flush does all the work; any other
        // error is the disk's.
        if (errno != EOPNOTSUPP && errno != EINVAL && errno != ESPIPE)
            return OUTPUT_WRITE_FAILED;
        output.write_behind = false;
    }
    return OUTPUT_OK;
}

int output_prepare_publication(OutputFile& output, OutputFacts& facts)
{
    if (output.directory)
        return 0;
    // One descriptor for a folder of outputs: an open of the folder for each
    // would cost two calls more per file, and on XFS it holds up the naming
    // of the output before it for a tick of the clock.
    std::shared_ptr<OutputDirectory> directory = facts.directory.lock();
    if (!directory || !is_output_directory(*directory, output)) {
        directory = open_output_directory(output);
        if (!directory)
            return -1;
        facts.directory = directory;
    }
    output.directory = std::move(directory);
    return 0;
}

OutputResult output_publish_name(OutputFile& output)
{
    // The data is on stable storage before the name is: a name that a power
    // cut leaves always holds the whole image.
    if (flush_failed(flush_output_data(output))) {
        output_discard(output);
        return OUTPUT_WRITE_FAILED;
    }
    return output_publish_flushed_name(output);
}

int output_flush_file_system(OutputFile& output)
{
    return flush_output_file_system(output);
}

OutputResult output_publish_flushed_name(OutputFile& output)
{
    const OutputResult result = publish_output(output);
    if (result != OUTPUT_OK) {
        output_discard(output);
        return result;
    }
    output.temp_path.clear();
    return OUTPUT_OK;
}

int output_flush_directory(OutputFile& output)
{
    return flush_failed(flush_output_directory(output)) ? -1 : 0;
}

OutputResult output_publish_end(OutputFile& output, int flushed)
{
    // Its directory may have been flushed through another output's.
    output.directory.reset();
    // The name itself could not be put on stable storage: the conversion has
    // failed, and its name is taken back.
    if (flushed != 0) {
        withdraw_output(output);
        return OUTPUT_WRITE_FAILED;
    }
    output.published = true;
    return OUTPUT_OK;
}

OutputResult output_publish(OutputFile& output)
{
    const OutputResult result = output_publish_name(output);
    if (result != OUTPUT_OK)
        return result;
    return output_publish_end(output, output_flush_directory(output));
}

void output_discard(OutputFile& output)
{
    // Once published, the file is the user's.
    if (output.published)
        return;
    discard_output(output);
    output.fd = -1;
    output.temp_path.clear();
}
