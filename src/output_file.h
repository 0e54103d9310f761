// The ISO file being written.
//
// The image goes into a temporary file in the output's own directory, and
// only once all of it has been written and closed without error does it get
// its final name, by an operation that never replaces an existing entry.
// Whatever stops the program before then, the final name holds nothing.
#ifndef UNFCD_OUTPUT_FILE_H_
#define UNFCD_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The name an output is to be published under, and where its file name
// begins: the directory part before that stays as the user typed it.
struct OutputName {
    std::string path;
    std::size_t name_start = 0;
};

struct OutputFile {
    int fd = -1;
    std::string path;       // the final name, as it will be published
    std::string temp_path;  // the hidden temporary; empty for an unnamed one
    bool published = false;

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
// reserving `size` bytes for it where the file system allows. Returns
// OUTPUT_OK, or OUTPUT_FAILED when the name cannot be made: it is too long,
// or no temporary can be made beside it.
OutputResult output_create(OutputFile& output, const OutputName& name, std::int64_t size);

// Writes all of `data`, retrying partial writes. Returns OUTPUT_OK or
// OUTPUT_WRITE_FAILED.
OutputResult output_write(OutputFile& output, std::span<const std::byte> data);

// The number of bytes the file holds now, or -1.
std::int64_t output_length(const OutputFile& output);

// Closes the output and gives it its final name. Returns OUTPUT_OK,
// OUTPUT_TAKEN (the name was taken meanwhile), OUTPUT_WRITE_FAILED (the
// close failed) or OUTPUT_FAILED (the name cannot be created). On any
// result but OUTPUT_OK nothing of the output is left behind.
OutputResult output_publish(OutputFile& output);

// Throws away an output that has not been published. Safe to call twice.
void output_discard(OutputFile& output);

#endif  // UNFCD_OUTPUT_FILE_H_
