// The lines of a run, and the outputs whose publication goes on beside the
// conversion of the next files.
//
// Publishing an output is mostly waiting: for its data to reach stable
// storage, then for its directory. A run of many files waits for several of
// them at once while it goes on with the next files:
// - a small output on a file system that can flush all of its files at once
//   (output_flush_file_system()) is flushed with the others: one thread makes
//   those flushes, one at a time, each covering every such output handed over
//   before it began on that file system; the outputs handed over meanwhile
//   wait for the next. So a folder of many small images costs a flush of the
//   disk per batch of images rather than one per image. They are then named by the
//   thread that flushes their folder, one after the other, each batch before
//   that folder's flush;
// - any other output is flushed and named by a worker, several at once (up
//   to ALONE_MAX, with as many threads).
// The flush of a directory is one at a time: it covers every output named
// in that directory before it began, and those that are named while it goes
// on wait for the next, which the thread that made it makes too. So a folder
// of many files costs a flush of the folder per batch of names rather than
// one per file, and the threads do not queue on the directory inside the
// kernel. A thread waits by blocking (a mutex and condition variables), never
// by spinning. What the user sees stays what a run that does one file after
// the other shows:
// - each file's line comes in argument order, with the dots and messages it
//   would have, and its status word only once its output is published or
//   has failed: for a success, once its data is flushed, its name given
//   and a flush of its directory that began after the naming has returned;
//   should a flush that covered several outputs fail, every one of them
//   fails. A line whose turn has not come yet is held (Console::held) and
//   printed once the lines before it are; the line of the oldest file not
//   yet done goes out as it is made; each line is written out
//   (console_flush()) once its status word is printed;
// - what a file's checks find does not depend on it: before a name is
//   looked at, each output under way that may have the same name is waited
//   for (names_may_meet()), and a step of the run's own thread that fails
//   for want of what the outputs under way hold (descriptors, a name) is
//   tried once more after all of them are done;
// - a publication on a thread opens nothing: every descriptor it needs
//   beyond its output's is opened before it is handed over
//   (output_prepare_publication(): the folder's, one for the outputs of a
//   folder), by the run's thread, so it never fails
//   for want of one that the run took meanwhile; where that open fails, the
//   output is published in its turn, with the descriptors a run without
//   threads would have.
//   (The placeholder that claims a name on a file system without links is
//   made without a descriptor where none is left, on Linux; a host without
//   that call can still fail it for want of one.)
// Where the host gives no thread, each output is published in its turn.
#ifndef UNFCD_PUBLISHING_H_
#define UNFCD_PUBLISHING_H_

#include "console.h"
#include "output_file.h"
#include "thread.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// How many files may be under way at once, the one being converted
// included: each holds an open output and its held prints. With 64 rather
// than 16, a folder of 10,000 small images took a quarter less time, and
// with 256 rather than 64, once they were flushed together, a sixth to a
// third less (bench/README.md).
inline constexpr std::size_t LINES_MAX = 256;

// How many of them may hold an output that is flushed on its own (not with
// others): each holds its descriptors and, on file systems without unnamed
// temporaries, guarded files, and they share ALONE_MAX threads, the workers.
// A file system that flushes each file on its own (FAT, exFAT, NTFS) so
// keeps the 64 outputs under way that it had before.
inline constexpr std::size_t ALONE_MAX = 64;

// Where a line is.
enum class LineState {
    FREE,        // no file
    CONVERTING,  // the file being converted
    PUBLISHING,  // converted, its output handed to its thread
    ENDED,       // its status word printed (held)
};

// The job between the run and a line's thread.
enum class Job {
    IDLE,      // nothing to do
    QUEUED,    // its worker is to publish `output`
    FLUSHING,  // `output` waits for the flush of its file system
    NAMED,     // `output` is named and waits for a flush of its folder
    DONE,      // published or failed: `result` says which
};

// Where a line's output is in a flush that covers several outputs: of their
// file system (for their data), or of their directory (for their names).
// One thread makes each kind at a time, for every output that came to it
// since the one before.
enum class Batch {
    NONE,     // not waiting for such a flush
    WAITING,  // waiting for one that begins after it came
    COVERED,  // in the flush under way
};

struct Lines;

// A thread that publishes outputs flushed on their own: those of the lines
// in the slots of the ring that are `index` apart by ALONE_MAX.
struct Worker {
    Lines* lines = nullptr;
    std::size_t index = 0;
    std::condition_variable changed;  // one of its lines' jobs has changed
    Thread thread;                    // once started
};

struct Line {
    LineState state = LineState::FREE;
    std::vector<HeldPrint> held;         // its prints, while its turn has not come
    std::unique_ptr<OutputFile> output;  // while it is published
    std::int64_t length = 0;             // the output's length
    bool alone = false;                  // the output is flushed on its own, by a worker
    std::uint64_t name_key = 0;          // of the output's name, to tell names apart quickly
    // Between the run and the threads, changed with the lines' mutex held;
    // the run may look at it without the mutex to see whether it is done.
    std::atomic<Job> job{Job::IDLE};
    std::condition_variable job_changed;  // `job` has changed
    std::uint64_t number = 0;             // its line number, while it is published
    // In the flushes that cover several outputs, with the lines' mutex held:
    // that of its file system, after which it is to be named (`to_name`) by
    // the thread that flushes folders, and that of its folder.
    Batch data_flush = Batch::NONE;
    bool to_name = false;
    Batch folder_flush = Batch::NONE;
    OutputResult result = OUTPUT_OK;  // the publication's, once the job is done
};

struct Lines {
    std::array<Line, LINES_MAX> lines;      // a ring: line number N is lines[N % LINES_MAX]
    std::array<Worker, ALONE_MAX> workers;  // line N's is workers[N % LINES_MAX % ALONE_MAX]
    std::uint64_t first = 0;                // the oldest line not yet printed in full
    std::uint64_t next = 0;                 // the number the next line gets
    std::size_t alone = 0;                  // lines under way that are `alone`, for the run
    bool serial = false;                    // no thread was given: every output is published in its turn
    // What the threads share with the run and with each other: the jobs,
    // and the flushes of file systems and of directories (one of each kind
    // under way at a time).
    std::mutex mutex;
    bool flushing = false;  // a thread is flushing folders, or has been asked to
    // The outputs that are flushed with others: how many wait for the flush
    // of their file system, and the threads that make those flushes and,
    // once asked (`folders_asked`), names them and flushes their folders;
    // they, and the workers, end once `ending` is set and nothing is left.
    std::size_t data_waiting = 0;
    bool folders_asked = false;
    bool ending = false;
    std::condition_variable data_changed;     // `data_waiting` or `ending` has changed
    std::condition_variable folders_changed;  // `folders_asked` or `ending` has changed
    Thread data_thread;
    Thread folder_thread;

    Lines() = default;
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    ~Lines();  // waits for the threads to end
};

// Begins the next file's line: waits, if LINES_MAX files are under way,
// until the oldest is done, and directs the console's prints to the new
// line, which is held while lines before it are still under way.
void line_begin(Console& console, Lines& lines);

// Ends the line being converted with its status word for `result` (0 or 1),
// printed in the line's turn.
void line_end(Console& console, Lines& lines, int result);

// Hands the publication of the line's `output`, `length` bytes long, to a
// thread, which publishes it while the run goes on; its line ends once it
// is done; what the publication opens is opened now, the folder shared with
// the output before it (`facts`). Returns 0, or -1 (with `output` left to the caller, who then
// publishes it at once) where the host gives no thread or the descriptors
// for the publication cannot be had now.
int line_publish_later(Console& console, Lines& lines, OutputFacts& facts,
                       std::unique_ptr<OutputFile>& output, std::int64_t length);

// Prints the lines before the one being converted that are done, without
// waiting for any.
void lines_print_done(Console& console, Lines& lines);

// Whether files before the one being converted are still being published.
bool lines_under_way(const Lines& lines);

// Waits until every file before the one being converted is done, printing
// their lines; the current line is then printed as it is made.
void lines_wait(Console& console, Lines& lines);

// Waits until every output under way whose name may be `path` (a name to be
// opened or looked at) is done.
void lines_wait_for_name(Console& console, Lines& lines, std::string_view path);

// Waits for every line and prints it: the end of the run.
void lines_finish(Console& console, Lines& lines);

// Whether the file names of two paths may name the same file on some file
// system: the same name ignoring ASCII case, or either name beyond ASCII
// (which a file system may fold or normalize in ways of its own). Their
// directories are not compared: two spellings of one directory look apart.
bool names_may_meet(std::string_view a, std::string_view b);

// A number for the file name of `path` that two paths share wherever
// names_may_meet() holds for them: a hash of the name ignoring ASCII case, or
// 0 for a name beyond ASCII, which may meet any. Two numbers that
// name_keys_may_meet() tells apart rule a meeting out without comparing the
// names.
std::uint64_t name_key(std::string_view path);
bool name_keys_may_meet(std::uint64_t a, std::uint64_t b);

#endif  // UNFCD_PUBLISHING_H_
