// The run's lines in order, and the threads that publish outputs beside the
// conversion of the next files (publishing.h).
#include "publishing.h"

#include "line_end.h"
#include "path.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

namespace {

Line& line_at(Lines& lines, std::uint64_t number)
{
    return lines.lines[number % LINES_MAX];
}

const Line& line_at(const Lines& lines, std::uint64_t number)
{
    return lines.lines[number % LINES_MAX];
}

// Whether one flush of a directory covers both outputs handed over: the
// directory each took for it (output_prepare_publication()) is the same.
bool same_directory(const OutputFile& a, const OutputFile& b)
{
    return a.directory == b.directory;
}

// Ends the line's job with `result`, for the run to print. Called with the
// lines' mutex held; the run is told once it is released (a waiter woken
// while it is held would only wait for it).
void end_job(Line& line, OutputResult result)
{
    line.result = result;
    line.job = Job::DONE;
}

// Tells the run, or the thread, that waits for one of `lines` that its job
// has changed. Called with `lock` held, which it releases meanwhile: a
// waiter woken while it is held would only wait for it.
void tell_changed(std::span<Line* const> lines, std::unique_lock<std::mutex>& lock)
{
    if (lines.empty())
        return;
    lock.unlock();
    for (Line* line : lines)
        line->job_changed.notify_all();
    lock.lock();
}

// Flushes folders until no output waits for one: each flush covers every
// output named in one folder so far, and once it has returned their jobs
// end with what it came to; then the outputs named meanwhile. The outputs
// that a flush of their file system has flushed are named here first, by
// the thread that flushes their folder, never while it does: on XFS, a flush
// of a folder holds a lock on it until the log is on the disk, and a naming
// that meets that lock backs off for a tick of the clock at a time. Called
// with `lock` held and `lines.flushing` set, which it clears.
void flush_waiting_folders(Lines& lines, std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        std::array<Line*, LINES_MAX> covered{};
        std::size_t count = 0;
        for (Line& line : lines.lines) {
            if (line.folder_flush == Batch::WAITING
                && (count == 0 || same_directory(*line.output, *covered[0]->output))) {
                line.folder_flush = Batch::COVERED;
                covered[count++] = &line;
            }
        }
        if (count == 0)
            break;
        lock.unlock();
        std::array<OutputResult, LINES_MAX> named{};
        OutputFile* flush_through = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            Line& line = *covered[i];
            named[i] = line.to_name ? output_publish_flushed_name(*line.output) : OUTPUT_OK;
            if (named[i] == OUTPUT_OK && flush_through == nullptr)
                flush_through = line.output.get();
        }
        const int flushed = flush_through == nullptr ? 0 : output_flush_directory(*flush_through);
        lock.lock();
        for (std::size_t i = 0; i < count; ++i) {
            Line& line = *covered[i];
            line.folder_flush = Batch::NONE;
            line.to_name = false;
            end_job(line, named[i] == OUTPUT_OK ? output_publish_end(*line.output, flushed) : named[i]);
        }
        tell_changed(std::span(covered.data(), count), lock);
    }
    lines.flushing = false;
}

// Hands the line's named output to the flushes of folders. Unless a flush
// is under way, or asked for, whose thread takes it up next, this thread
// flushes. Called with `lock` held.
void flush_folders(Lines& lines, Line& line, std::unique_lock<std::mutex>& lock)
{
    line.folder_flush = Batch::WAITING;
    line.job = Job::NAMED;
    if (lines.flushing)
        return;
    lines.flushing = true;
    flush_waiting_folders(lines, lock);
}

// The thread that flushes folders for the outputs flushed with others, once
// asked: the thread that flushed their data goes on with the next ones
// meanwhile.
void flush_folders_on_thread(void* arg)
{
    Lines& lines = *static_cast<Lines*>(arg);
    std::unique_lock lock(lines.mutex);
    for (;;) {
        lines.folders_changed.wait(lock, [&] { return lines.folders_asked || lines.ending; });
        if (!lines.folders_asked)
            return;
        lines.folders_asked = false;
        flush_waiting_folders(lines, lock);
    }
}

// Flushes the data of the outputs that wait for a flush of their file
// system, on the file system of the oldest of them (whose descriptor, the
// first opened, reports every write error since): the flush covers the
// data of every output written before it began. Then they are handed to the
// flushes of folders, to be named there. (A flush for one output is a flush
// of the file system too: an output flushed on its own here would hold up
// the next ones, which then came one at a time.)
// Called with `lock` held; returns false where no output waits.
bool flush_file_system_once(Lines& lines, std::unique_lock<std::mutex>& lock)
{
    Line* oldest = nullptr;
    for (Line& line : lines.lines) {
        if (line.data_flush == Batch::WAITING && (oldest == nullptr || line.number < oldest->number))
            oldest = &line;
    }
    if (oldest == nullptr)
        return false;
    std::array<Line*, LINES_MAX> covered{};
    std::size_t count = 0;
    for (Line& line : lines.lines) {
        if (line.data_flush == Batch::WAITING && line.output->device == oldest->output->device) {
            line.data_flush = Batch::COVERED;
            covered[count++] = &line;
        }
    }
    lines.data_waiting -= count;
    lock.unlock();
    const bool flushed = output_flush_file_system(*oldest->output) == 0;
    if (!flushed) {
        for (std::size_t i = 0; i < count; ++i)
            output_discard(*covered[i]->output);
    }
    lock.lock();
    std::array<Line*, LINES_MAX> ended{};
    std::size_t ended_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Line& line = *covered[i];
        line.data_flush = Batch::NONE;
        if (flushed) {
            line.to_name = true;
            line.folder_flush = Batch::WAITING;
        } else {
            end_job(line, OUTPUT_WRITE_FAILED);
            ended[ended_count++] = &line;
        }
    }
    const bool ask = flushed && !lines.flushing;
    if (ask) {
        lines.flushing = true;
        lines.folders_asked = true;
    }
    tell_changed(std::span(ended.data(), ended_count), lock);
    if (ask) {
        lock.unlock();
        lines.folders_changed.notify_one();
        lock.lock();
    }
    return true;
}

// The thread that flushes the data of the outputs flushed with others.
void flush_data_on_thread(void* arg)
{
    Lines& lines = *static_cast<Lines*>(arg);
    std::unique_lock lock(lines.mutex);
    for (;;) {
        lines.data_changed.wait(lock, [&] { return lines.data_waiting > 0 || lines.ending; });
        if (!flush_file_system_once(lines, lock))
            return;
    }
}

// Starts the threads for the outputs flushed with others, unless they run.
// Returns 0, or -1 where the host gives no thread.
int start_batch_threads(Lines& lines)
{
    if (!lines.data_thread.started && thread_start(lines.data_thread, flush_data_on_thread, &lines) != 0)
        return -1;
    if (!lines.folder_thread.started
        && thread_start(lines.folder_thread, flush_folders_on_thread, &lines) != 0)
        return -1;
    return 0;
}

// The line of the worker `index` whose output is to be published, or null.
Line* queued_line(Lines& lines, std::size_t index)
{
    for (std::size_t slot = index; slot < LINES_MAX; slot += ALONE_MAX) {
        if (lines.lines[slot].job == Job::QUEUED)
            return &lines.lines[slot];
    }
    return nullptr;
}

// A worker: publishes each output that its lines are handed, until the run
// ends. The flush of the output's folder may be left to another thread.
void publish_on_thread(void* arg)
{
    Worker& worker = *static_cast<Worker*>(arg);
    Lines& lines = *worker.lines;
    std::unique_lock lock(lines.mutex);
    for (;;) {
        Line* queued = nullptr;
        worker.changed.wait(lock, [&] {
            queued = queued_line(lines, worker.index);
            return queued != nullptr || lines.ending;
        });
        if (queued == nullptr)
            return;
        Line& line = *queued;
        lock.unlock();
        const OutputResult result = output_publish_name(*line.output);
        lock.lock();
        if (result == OUTPUT_OK) {
            flush_folders(lines, line, lock);
        } else {
            end_job(line, result);
            Line* const ended = &line;
            tell_changed(std::span(&ended, 1), lock);
        }
    }
}

// Starts the worker `index`, unless it runs. Returns 0, or -1 where the host
// gives no thread.
int start_worker(Lines& lines, std::size_t index)
{
    Worker& worker = lines.workers[index];
    if (worker.thread.started)
        return 0;
    worker.lines = &lines;
    worker.index = index;
    return thread_start(worker.thread, publish_on_thread, &worker);
}

// Sets the line's job and tells its thread, or the run, that waits for it.
void set_job(Lines& lines, Line& line, Job job)
{
    {
        const std::lock_guard lock(lines.mutex);
        line.job = job;
    }
    line.job_changed.notify_all();
}

void wait_for_job(Lines& lines, Line& line)
{
    std::unique_lock lock(lines.mutex);
    line.job_changed.wait(
        lock, [&] { return line.job != Job::QUEUED && line.job != Job::FLUSHING && line.job != Job::NAMED; });
}

// Prints the lines that are done, in order, waiting for each one before line
// `wait_until` that is not done yet. Stops at the first other line that is
// not done, or at the line being converted, whose held prints go out and
// whose next prints go out as they are made: it is the oldest now.
void print_lines(Console& console, Lines& lines, std::uint64_t wait_until)
{
    // What these lines print goes out; the prints of the line being
    // converted stay held, unless it turns out to be the oldest.
    std::vector<HeldPrint>* const held = console.held;
    console.held = nullptr;
    while (lines.first < lines.next) {
        Line& line = line_at(lines, lines.first);
        console_replay(console, line.held);
        if (line.state == LineState::CONVERTING)
            return;
        if (line.state == LineState::PUBLISHING) {
            if (lines.first >= wait_until && line.job.load() != Job::DONE)
                break;
            wait_for_job(lines, line);
            set_job(lines, line, Job::IDLE);
            print_status(console, report_publication(console, line.output->path, line.result, line.length));
            line.output.reset();
            if (line.alone)
                --lines.alone;
        }
        line.state = LineState::FREE;
        ++lines.first;
        // A finished line is written out at once, also where standard output
        // is not a terminal: a signal that ends the run then leaves a log
        // with every line that was done.
        console_flush(console);
    }
    console.held = held;
}

bool is_ascii(std::string_view name)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Lines::~Lines()
{
    for (Line& line : lines)
        wait_for_job(*this, line);
    {
        const std::lock_guard lock(mutex);
        ending = true;
    }
    for (Worker& worker : workers) {
        worker.changed.notify_all();
        if (worker.thread.started)
            thread_join(worker.thread);
    }
    // The thread that flushes data may still ask for a flush of folders: it
    // ends first.
    data_changed.notify_all();
    if (data_thread.started)
        thread_join(data_thread);
    folders_changed.notify_all();
    if (folder_thread.started)
        thread_join(folder_thread);
}

void line_begin(Console& console, Lines& lines)
{
    // Room for one more: at most LINES_MAX - 1 lines before it, of which at
    // most ALONE_MAX - 1 hold an output flushed on its own.
    print_lines(console, lines, lines.next >= LINES_MAX ? lines.next + 1 - LINES_MAX : 0);
    while (lines.alone >= ALONE_MAX)
        print_lines(console, lines, lines.first + 1);
    Line& line = line_at(lines, lines.next);
    line.state = LineState::CONVERTING;
    line.held.clear();
    console.held = lines.first == lines.next ? nullptr : &line.held;
    ++lines.next;
}

void line_end(Console& console, Lines& lines, int result)
{
    print_status(console, result);
    line_at(lines, lines.next - 1).state = LineState::ENDED;
    console.held = nullptr;
    print_lines(console, lines, 0);
}

int line_publish_later(Console& console, Lines& lines, OutputFacts& facts,
                       std::unique_ptr<OutputFile>& output, std::int64_t length)
{
    const std::size_t slot = (lines.next - 1) % LINES_MAX;
    Line& line = lines.lines[slot];
    if (lines.serial)
        return -1;
    // What the publication will open is opened here, so that the thread
    // opens nothing. Without it (short of descriptors, say), the output is
    // published in its turn, as a run without threads publishes it: the
    // folder is then opened once the output's own descriptor is closed.
    if (output_prepare_publication(*output, facts) != 0)
        return -1;
    const bool together = output->flush_together;
    Worker& worker = lines.workers[slot % ALONE_MAX];
    if ((together ? start_batch_threads(lines) : start_worker(lines, slot % ALONE_MAX)) != 0) {
        // From now on every output is published in its turn.
        lines.serial = true;
        return -1;
    }
    line.alone = !together;
    if (line.alone)
        ++lines.alone;
    line.length = length;
    line.name_key = name_key(output->path);
    line.state = LineState::PUBLISHING;
    {
        const std::lock_guard lock(lines.mutex);
        line.output = std::move(output);
        line.number = lines.next - 1;
        if (together) {
            line.data_flush = Batch::WAITING;
            line.job = Job::FLUSHING;
            ++lines.data_waiting;
        } else {
            line.job = Job::QUEUED;
        }
    }
    if (together)
        lines.data_changed.notify_one();
    else
        worker.changed.notify_one();
    console.held = nullptr;
    return 0;
}

void lines_print_done(Console& console, Lines& lines)
{
    print_lines(console, lines, 0);
}

bool lines_under_way(const Lines& lines)
{
    for (std::uint64_t n = lines.first; n + 1 < lines.next; ++n) {
        if (line_at(lines, n).state == LineState::PUBLISHING)
            return true;
    }
    return false;
}

void lines_wait(Console& console, Lines& lines)
{
    print_lines(console, lines, lines.next);
}

void lines_wait_for_name(Console& console, Lines& lines, std::string_view path)
{
    // The newest such line: waiting for it waits for those before it too.
    const std::uint64_t key = name_key(path);
    for (std::uint64_t n = lines.next - 1; n-- > lines.first;) {
        const Line& line = line_at(lines, n);
        if (line.state == LineState::PUBLISHING && name_keys_may_meet(key, line.name_key)
            && names_may_meet(line.output->path, path)) {
            print_lines(console, lines, n + 1);
            return;
        }
    }
}

void lines_finish(Console& console, Lines& lines)
{
    print_lines(console, lines, lines.next);
}

bool names_may_meet(std::string_view a, std::string_view b)
{
    a.remove_prefix(file_name_start(a));
    b.remove_prefix(file_name_start(b));
    if (!is_ascii(a) || !is_ascii(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    }
    return true;
}

std::uint64_t name_key(std::string_view path)
{
    path.remove_prefix(file_name_start(path));
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return 0;
        hash = (hash ^ static_cast<unsigned char>(lower_ascii(c))) * 1099511628211ULL;
    }
    return hash | 1;
}

bool name_keys_may_meet(std::uint64_t a, std::uint64_t b)
{
    return a == 0 || b == 0 || a == b;
}
