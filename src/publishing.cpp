// The run's lines in order, and the threads that publish outputs beside the
// conversion of the next files (publishing.h).
#include "publishing.h"

#include "line_end.h"
#include "path.h"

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

// A line's thread: publishes each output it is handed, until told to end.
void publish_on_thread(void* arg)
{
    Line& line = *static_cast<Line*>(arg);
    for (;;) {
        Job job = line.job.load();
        while (job != Job::QUEUED && job != Job::QUIT) {
            line.job.wait(job);
            job = line.job.load();
        }
        if (job == Job::QUIT)
            return;
        line.result = output_publish(*line.output);
        line.job.store(Job::DONE);
        line.job.notify_all();
    }
}

void wait_for_job(Line& line)
{
    for (Job job = line.job.load(); job == Job::QUEUED; job = line.job.load())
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
        if (line.state == LineState::CONVERTING)
            return;
        if (line.state == LineState::PUBLISHING) {
            if (lines.first >= wait_until && line.job.load() != Job::DONE)
                break;
            wait_for_job(line);
            line.job.store(Job::IDLE);
            print_status(console, report_publication(console, line.output->path, line.result, line.length));
            line.output.reset();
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
    for (Line& line : lines) {
        if (!line.thread.started)
            continue;
        wait_for_job(line);
        line.job.store(Job::QUIT);
        line.job.notify_all();
        thread_join(line.thread);
    }
}

void line_begin(Console& console, Lines& lines)
{
    // Room for one more: at most LINES_MAX - 1 lines before it.
    print_lines(console, lines, lines.next >= LINES_MAX ? lines.next + 1 - LINES_MAX : 0);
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

int line_publish_later(Console& console, Lines& lines, std::unique_ptr<OutputFile>& output,
                       std::int64_t length)
{
    Line& line = line_at(lines, lines.next - 1);
    if (lines.serial)
        return -1;
    // What the publication will open is opened here, so that the thread
    // opens nothing. Without it (short of descriptors, say), the output is
    // published in its turn, as a run without threads publishes it: the
    // folder is then opened once the output's own descriptor is closed.
    if (output_prepare_publication(*output) != 0)
        return -1;
    if (!line.thread.started && thread_start(line.thread, publish_on_thread, &line) != 0) {
        // From now on every output is published in its turn.
        lines.serial = true;
        return -1;
    }
    line.length = length;
    line.output = std::move(output);
    line.state = LineState::PUBLISHING;
    line.job.store(Job::QUEUED);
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
    for (std::uint64_t n = lines.next - 1; n-- > lines.first;) {
        const Line& line = line_at(lines, n);
        if (line.state == LineState::PUBLISHING && names_may_meet(line.output->path, path)) {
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
