// The run's lines in order, and the threads that publish outputs beside the
// conversion of the next files (publishing.h).
#include "publishing.h"

#include "path.h"

#include <utility>

namespace {

// A line's state.
enum : int {
    LINE_FREE,        // no file
    LINE_CONVERTING,  // the file being converted
    LINE_PUBLISHING,  // converted, its output handed to its thread
    LINE_ENDED,       // its status word printed (held)
};

// The job between the run and a line's thread.
enum : int {
    JOB_IDLE,    // nothing to do
    JOB_QUEUED,  // the thread is to publish `output`
    JOB_DONE,    // published or failed: `result` says which
    JOB_QUIT,    // the thread is to end
};

Line& line_at(Lines& lines, std::uint64_t number)
{
    return lines.lines[number % LINES_MAX];
}

const Line& line_at(const Lines& lines, std::uint64_t number)
{
    return lines.lines[number % LINES_MAX];
}

// A line's thread: publishes each output it is handed, until told to end.
void publish_on_thread(void* arg)
{
    Line& line = *static_cast<Line*>(arg);
    for (;;) {
        int job = line.job.load();
        while (job != JOB_QUEUED && job != JOB_QUIT) {
            line.job.wait(job);
            job = line.job.load();
        }
        if (job == JOB_QUIT)
            return;
        line.result = output_publish(*line.output);
        line.job.store(JOB_DONE);
        line.job.notify_all();
    }
}

void wait_for_job(Line& line)
{
    for (int job = line.job.load(); job == JOB_QUEUED; job = line.job.load())
        line.job.wait(job);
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
        if (line.state == LINE_CONVERTING)
            return;
        if (line.state == LINE_PUBLISHING) {
            if (lines.first >= wait_until && line.job.load() != JOB_DONE)
                break;
            wait_for_job(line);
            line.job.store(JOB_IDLE);
            print_status(console, report_publication(console, line.output->path, line.result, line.length));
            line.output.reset();
        }
        line.state = LINE_FREE;
        ++lines.first;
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
    for (Line& line : lines) {
        if (!line.thread.started)
            continue;
        wait_for_job(line);
        line.job.store(JOB_QUIT);
        line.job.notify_all();
        thread_join(line.thread);
    }
}

void line_begin(Console& console, Lines& lines)
{
    // Room for one more: at most LINES_MAX - 1 lines before it.
    print_lines(console, lines, lines.next >= LINES_MAX ? lines.next + 1 - LINES_MAX : 0);
    Line& line = line_at(lines, lines.next);
    line.state = LINE_CONVERTING;
    line.held.clear();
    console.held = lines.first == lines.next ? nullptr : &line.held;
    ++lines.next;
}

void line_end(Console& console, Lines& lines, int result)
{
    print_status(console, result);
    line_at(lines, lines.next - 1).state = LINE_ENDED;
    console.held = nullptr;
    print_lines(console, lines, 0);
}

int line_publish_later(Console& console, Lines& lines, std::unique_ptr<OutputFile>& output,
                       std::int64_t length)
{
    Line& line = line_at(lines, lines.next - 1);
    if (lines.serial)
        return -1;
    if (!line.thread.started && thread_start(line.thread, publish_on_thread, &line) != 0) {
        // From now on every output is published in its turn.
        lines.serial = true;
        return -1;
    }
    line.length = length;
    line.output = std::move(output);
    line.state = LINE_PUBLISHING;
    line.job.store(JOB_QUEUED);
    line.job.notify_all();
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
        if (line_at(lines, n).state == LINE_PUBLISHING)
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
    for (std::uint64_t n = lines.next - 1; n-- > lines.first;) {
        const Line& line = line_at(lines, n);
        if (line.state == LINE_PUBLISHING && names_may_meet(line.output->path, path)) {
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
