// The system calls beneath the output file. output_file.cpp holds the steps
// that every host shares (the temporary's name, when the output counts as
// published, what is discarded and when); each host's file
// (output_file-posix.cpp, output_file-win32.cpp) provides these calls.
#ifndef UNFCD_OUTPUT_FILE_HOST_H_
#define UNFCD_OUTPUT_FILE_HOST_H_

#include "output_file.h"

#include <cstdint>
#include <span>
#include <string>

// Whether the output can be made under `name` at all: its file name is not
// too long for the directory's file system (asked again only when the
// directory differs from the last one asked about).
bool output_name_usable(OutputFacts& facts, const OutputName& name);

// Opens an unnamed temporary in the output's directory and sets `output.fd`
// and which file it is (`output.device`, `output.file_number`).
// Returns OUTPUT_OK, or OUTPUT_FAILED with errno set to EOPNOTSUPP where the
// host or the file system has no unnamed temporaries that can be named.
OutputResult open_unnamed_output(OutputFile& output, OutputFacts& facts, const OutputName& name);

// The number that sets this process's hidden temporaries apart from those
// of any other.
std::uint64_t output_process_id();

// Creates the hidden temporary `temp`, never over an existing entry, and
// sets `output.fd` and which file it is. Returns OUTPUT_OK, OUTPUT_TAKEN
// when something already stands under `temp`, or OUTPUT_FAILED.
OutputResult open_hidden_output(OutputFile& output, const std::string& temp);

// Reserves `size` bytes for the open output. A hint: failures are ignored.
void reserve_output_space(OutputFile& output, std::int64_t size);

// One write call: writes a first part of `data`, which is not empty.
// Returns the number of bytes written, or -1.
std::int64_t write_output(OutputFile& output, std::span<const std::byte> data);

// Starts writing the `size` bytes at `offset` to the disk and, with `wait`,
// waits until they are there. Returns 0, or -1 with errno set: EOPNOTSUPP,
// EINVAL or ESPIPE where the host or file system has no such call.
int write_back_output(OutputFile& output, std::int64_t offset, std::int64_t size, bool wait);

// The system's limit on dirty page-cache memory, in bytes, or -1 when it
// cannot be told.
std::int64_t dirty_page_limit();

// Flushes the open output's data to stable storage. Returns 0, or -1 with
// errno set.
int flush_output_data(OutputFile& output);

// Whether flush_output_file_system() puts every output of the open
// output's file system on stable storage and reports their write errors
// (asked once for each file system, the answer kept in `facts`).
bool output_file_system_flushes_together(const OutputFile& output, OutputFacts& facts);

// Flushes every file of the open output's file system, as
// output_flush_file_system() says. Returns 0, or -1 with errno set.
int flush_output_file_system(OutputFile& output);

// Closes the complete output and gives it its final name, without ever
// replacing an entry. Returns OUTPUT_OK, or as output_publish(); on a failure
// the caller discards what is left (output.fd is -1 once it is closed).
OutputResult publish_output(OutputFile& output);

// Opens the output's directory for flush_output_directory(), or takes note
// that it cannot be opened where that counts as flushed. Returns it, or null
// with errno set.
std::shared_ptr<OutputDirectory> open_output_directory(const OutputFile& output);

// Whether `directory` is the directory that the output's name is in, as it
// is now.
bool is_output_directory(const OutputDirectory& directory, const OutputFile& output);

// Flushes the directory of the published output, so that its new name is on
// stable storage too: through `output.directory`, else opened now. Returns 0,
// or -1 with errno set.
int flush_output_directory(OutputFile& output);

// Removes the published output's name again, if it still names the output
// (output.device and output.file_number).
void withdraw_output(OutputFile& output);

// Closes `output.fd` if it is open and removes the temporary that has not
// been published, whether named (`output.temp_path`) or not.
void discard_output(OutputFile& output);

#endif  // UNFCD_OUTPUT_FILE_HOST_H_
