// The ISO file being written.
//
// The image goes into a temporary file in the output's own directory, and
// only once all of it has been written, flushed to stable storage and closed
// without error does it get its final name, by an operation that never
// replaces an entry that is not its own; then the directory is flushed, so
// that the name survives a power cut too. Whatever stops the program before
// then, the final name holds nothing (at most, after a SIGKILL, the empty
// placeholder that claimed it where a plain rename follows).
#ifndef UNFCD_OUTPUT_FILE_H_
#define UNFCD_OUTPUT_FILE_H_

#include "write_behind.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The name an output is to be published under, and where its file name
// begins: the directory part before that stays as the user typed it.
struct OutputName {
    std::string path;
    std::size_t name_start = 0;
};

// The directory that outputs go into, opened for the flushes after their
// naming: once for the outputs of a run that go into it one after another,
// and closed with the last of them.
struct OutputDirectory {
    std::string path;  // as it was opened
    // -1 where the directory cannot be opened to be flushed, which counts as
    // flushed.
    int fd = -1;
    // Which directory it is (device and inode where the host has them).
    std::uint64_t device = 0;
    std::uint64_t file_number = 0;

    OutputDirectory() = default;
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;
    ~OutputDirectory();  // closes it
};

// What the system said about making outputs, which the outputs of one run
// share: answers that cost a call and stay the same from one file to the
// next. Owned by the caller, which passes it to every output_create() of the
// run.
struct OutputFacts {
    int unnamed_linkable = -1;    // unnamed temporaries can be named: 1, 0, or -1 (not known yet)
    std::string limit_directory;  // the directory whose file-name limit is known; empty for none
    long name_max = -1;           // that limit in bytes; -1 for none
    // The number of the next hidden temporary: each output of the run takes
    // a number of its own, so that one never tries the name of another that
    // is still being published.
    int next_temp = 0;
    // Whether the file system of `flush_device` flushes every file of it at
    // once (output_flush_file_system()): 1, 0, or -1 (not known yet).
    int flushes_together = -1;
    std::uint64_t flush_device = 0;
    // The directory the last output went into, while an output holds it.
    std::weak_ptr<OutputDirectory> directory;
};

struct OutputFile {
    int fd = -1;
    std::string path;            // the final name, as it will be published
    std::size_t name_start = 0;  // where its file name begins, after the directory
    std::string temp_path;       // the hidden temporary; empty for an unnamed one
    int temp_guard = -1;         // the signal guard's hold on it, where the host has one
    // Its directory, for the flush after the naming, once
    // output_prepare_publication() has taken it.
    std::shared_ptr<OutputDirectory> directory;
    bool published = false;
    // Which file it is (device and inode where the host has them), taken
    // when it is opened: a name is only ever taken back while it still names
    // this file.
    std::uint64_t device = 0;
    std::uint64_t file_number = 0;
    // Write-behind (output_write_behind()): the data before `write_started`
    // has been handed to the disk while the copy went on, and the data before
    // `written_back` is there; `write_behind` is false once the host or file
    // system turned out to have no such call. `pace` says how much may be
    // between the two.
    std::int64_t write_started = 0;
    std::int64_t written_back = 0;
    bool write_behind = true;
    WriteBehindPace pace;
    // Whether its data may be flushed with other outputs', by one flush of
    // their file system (output_flush_file_system()), rather than by a
    // flush of its own: it is small, and its file system can.
    bool flush_together = false;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // discards an output that was not published
};

enum OutputResult {
    OUTPUT_OK = 0,
    OUTPUT_TAKEN,         // something already stands under the final name
    OUTPUT_FAILED,        // the name cannot be created (see errno)
    OUTPUT_WRITE_FAILED,  // the data could not be written or closed
};

enum OutputNameState {
    NAME_FREE,     // the system says for certain that nothing stands there
    NAME_TAKEN,    // a directory entry stands there
    NAME_UNKNOWN,  // the system cannot say (an I/O error, a path too long)
};

// What stands under `path`. NAME_TAKEN for any directory entry: a file, even
// one that is empty or unreadable, a directory, or a symbolic link, dangling
// or not. Only a name that is NAME_FREE may be used.
OutputNameState output_name_state(const char* path);

// Prepares an output to be published as `name`, a name that is free,
// reserving `size` bytes for it where the file system allows and that pays.
// Returns OUTPUT_OK, or OUTPUT_FAILED when the name cannot be made: it is too
// long, or no temporary can be made beside it.
OutputResult output_create(OutputFile& output, OutputFacts& facts, const OutputName& name, std::int64_t size);

// Writes all of `data`, retrying partial writes. Returns OUTPUT_OK or
// OUTPUT_WRITE_FAILED.
OutputResult output_write(OutputFile& output, std::span<const std::byte> data);

// Tells the output that its first `length` bytes are written: they are sent
// on to the disk while the copy goes on, so that the disk works at the same
// time as the copy, the flush before publication only waits for the last of
// them, and dirty memory stays bounded. Returns OUTPUT_OK or
// OUTPUT_WRITE_FAILED (the disk refused the data).
OutputResult output_write_behind(OutputFile& output, std::int64_t length);

// The number of bytes the file holds now, or -1.
std::int64_t output_length(const OutputFile& output);

// Takes, ahead of output_publish(), every descriptor that the publication
// needs beyond the output's own (the directory's, for its flush), so that
// output_publish() opens nothing: it can then run on another thread while
// the caller goes on opening files, and never finds itself short of a
// descriptor that the caller took meanwhile. The directory's is the one the
// output before it took (kept in `facts`) while that is still open and still
// the directory of this output's name. Returns 0, or -1 with errno set (EMFILE
// or ENFILE when the process or the system is short of descriptors);
// output_publish() then opens what it needs itself.
int output_prepare_publication(OutputFile& output, OutputFacts& facts);

// Flushes the output's data to stable storage, closes it, gives it its final
// name and flushes the directory that holds it. Returns OUTPUT_OK,
// OUTPUT_TAKEN (the name was taken meanwhile), OUTPUT_WRITE_FAILED (a flush
// or the close failed) or OUTPUT_FAILED (the name cannot be created). On any
// result but OUTPUT_OK nothing of the output is left behind. A file system
// that cannot flush at all (EINVAL or ENOTSUP) counts as flushed.
OutputResult output_publish(OutputFile& output);

// The steps of output_publish(), for a caller that flushes one directory
// for several outputs named in it:
//
// Flushes the output's data to stable storage, closes it and gives it its
// final name. Returns as output_publish() does; on any result but OUTPUT_OK
// nothing of the output is left behind.
OutputResult output_publish_name(OutputFile& output);

// The steps of output_publish_name(), for a caller that flushes the data of
// several outputs on one file system at once (those with `flush_together`):
//
// Flushes every file of the output's file system to stable storage: the data
// and metadata of every output on it that was written before the call, once
// it returns 0, and any write error on it since `output` was created makes
// it fail. Returns 0, or -1 with errno set. Other programs' files on that
// file system are flushed too.
int output_flush_file_system(OutputFile& output);

// Closes an output whose data output_flush_file_system() has flushed, and
// gives it its final name. Returns as output_publish_name() does.
OutputResult output_publish_flushed_name(OutputFile& output);

// Flushes the directory of an output that output_publish_name() has named:
// every name given in that directory before the call is on stable storage
// once it returns 0. Returns 0, or -1 with errno set. Like a flush of data,
// one that the file system cannot do at all counts as done.
int output_flush_directory(OutputFile& output);

// Ends the publication of a named output with what the flush of a directory
// (by output_flush_directory(), begun after the naming) returned for it,
// `flushed`: OUTPUT_OK, or, for a flush that failed, OUTPUT_WRITE_FAILED
// with its name taken back.
OutputResult output_publish_end(OutputFile& output, int flushed);

// Throws away an output that has not been published. Safe to call twice.
void output_discard(OutputFile& output);

#endif  // UNFCD_OUTPUT_FILE_H_
