// Converting one FCD file into an ISO file.
//
// The container's header is never examined: every byte after the first
// FCD_HEADER_SIZE is the image, copied unchanged and in order. The only
// checks are on lengths and names. Each step that passes prints a dot, so a
// refusal shows how far the file got.
#include "unfcd.h"

#include "console.h"
#include "copy.h"
#include "input_file.h"
#include "line_end.h"
#include "output_file.h"
#include "path.h"
#include "publishing.h"
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

void upper_case(char* text)
{
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
    }
}

int make_output_name(char* name, OutputName& output)
{
    const std::string_view path(name);
    const std::size_t start = file_name_start(path);
    upper_case(name + start);
    const std::string_view file_name = path.substr(start);
    if (file_name.find(".ISO") != std::string_view::npos)
        return 1;
    output.path.assign(path.substr(0, start));
    output.path.append(file_name.substr(0, file_name.find('.')));
    output.path.append(".ISO");
    output.name_start = start;
    return 0;
}

namespace {

// How much one call of the copy moves at most: many units of progress at
// once, so the copy runs at the speed of the disk, yet few enough that the
// dots on a slow disk still come several times a second. A multiple of the
// page size, and small enough for a pipe of 1 MiB.
constexpr std::int64_t COPY_CHUNK_SIZE = 51 * COPY_BUFFER_SIZE;

// Copies the image, one dot per COPY_BUFFER_SIZE bytes and one more for the
// end of the input, and publishes it, or hands it to the run's lines to be
// published. Returns as convert_image does. The image is the input's length
// when it was opened, less the header; an input that another program cuts
// short or adds to meanwhile is not whole.
int copy_image(Console& console, Run& run, InputFile& input, std::unique_ptr<OutputFile>& output_file)
{
    OutputFile& output = *output_file;
    Copy copy;
    if (input_seek(input, FCD_HEADER_SIZE) != 0 || copy_open(copy, input, run.pipe, COPY_CHUNK_SIZE) != 0) {
        console_print(console, "\nCan't read file\n");
        return 1;
    }
    // The dots stand for the data that has reached the output, whatever the
    // size of the chunks that carry it.
    std::int64_t dots = 0;
    const auto show_progress = [&](std::int64_t bytes, bool at_end) {
        const std::int64_t units = (bytes + COPY_BUFFER_SIZE - 1) / COPY_BUFFER_SIZE + (at_end ? 1 : 0);
        if (units > dots) {
            console_dots(console, units - dots);
            dots = units;
        }
    };
    const std::int64_t image_size = input.size - FCD_HEADER_SIZE;
    std::int64_t copied = 0;
    for (;;) {
        // Past the measured size, one more byte shows whether the input ends
        // there.
        const std::int64_t want = copied < image_size ? std::min(image_size - copied, COPY_CHUNK_SIZE) : 1;
        const std::int64_t n = copy_chunk(copy, input, output, want);
        if (n == COPY_READ_FAILED || n == COPY_WRITE_FAILED) {
            show_progress(output_length(output), false);
            if (n == COPY_READ_FAILED)
                console_print(console, "\nCan't read file\n");
            else
                console_print(console, "\nCan't write %s\n", output.path);
            return 1;
        }
        if (n == 0 ? copied != image_size : copied + n > image_size) {
            show_progress(output_length(output), false);
            console_print(console, "\nCan't read file\n");
            return 1;
        }
        copied += n;
        show_progress(copied, n == 0);
        // Lines before this one that are done meanwhile go out now, and
        // this one with them once it is the oldest.
        lines_print_done(console, run.lines);
        if (output_write_behind(output, copied) != OUTPUT_OK) {
            console_print(console, "\nCan't write %s\n", output.path);
            return 1;
        }
        if (n == 0)
            break;
    }

    const std::int64_t length = output_length(output);
    if (length != copied) {
        console_print(console, "\nCan't write %s\n", output.path);
        return 1;
    }
    if (line_publish_later(console, run.lines, run.output_facts, output_file, length) == 0)
        return CONVERT_LATER;
    return report_publication(console, output.path, output_publish(output), length);
}

// Whether a step failed with `error` for want of descriptors, which outputs
// still being published hold.
bool short_of_descriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

// Opens the input, and once more should it fail for want of what outputs
// still being published hold: the name they add (a symbolic link to one of
// them), or descriptors. Returns 0 or -1.
int open_input(Console& console, Lines& lines, InputFile& input, const char* name)
{
    lines_wait_for_name(console, lines, name);
    if (input_open(input, name) == 0)
        return 0;
    if ((errno != ENOENT && !short_of_descriptors(errno)) || !lines_under_way(lines))
        return -1;
    lines_wait(console, lines);
    return input_open(input, name);
}

// Makes the output, and once more should it fail for want of the
// descriptors that outputs still being published hold. Returns as output_create() does.
OutputResult create_output(Console& console, Run& run, std::unique_ptr<OutputFile>& output,
                           const OutputName& name, std::int64_t size)
{
    output = std::make_unique<OutputFile>();
    const OutputResult result = output_create(*output, run.output_facts, name, size);
    if (result == OUTPUT_OK || !short_of_descriptors(errno) || !lines_under_way(run.lines))
        return result;
    lines_wait(console, run.lines);
    output = std::make_unique<OutputFile>();
    return output_create(*output, run.output_facts, name, size);
}

}  // namespace

int convert_image(Console& console, Run& run, char* name)
{
    InputFile input;
    if (open_input(console, run.lines, input, name) != 0) {
        console_print(console, "\nCan't open file\n");
        return 1;
    }
    console_print(console, ".");

    if (input.size <= FCD_HEADER_SIZE) {
        console_print(console, "\nFile too short\n");
        return 1;
    }
    console_print(console, ".");

    OutputName output_name;
    if (make_output_name(name, output_name) != 0) {
        console_print(console, "\nFile may be already in ISO format, change the extension\n");
        return 1;
    }
    console_print(console, ".");

    // As it will be once the outputs before it that may have its name are
    // published.
    lines_wait_for_name(console, run.lines, output_name.path);
    const OutputNameState state = output_name_state(output_name.path.c_str());
    if (state == NAME_TAKEN) {
        console_print(console,
                      "\nResulting file already exist, delete it if you want me to convert the file\n");
        return 1;
    }
    console_print(console, ".");

    // A name that the system cannot say is free is not used.
    std::unique_ptr<OutputFile> output;
    if (state != NAME_FREE
        || create_output(console, run, output, output_name, input.size - FCD_HEADER_SIZE) != OUTPUT_OK) {
        console_print(console, "\nCan't create %s\n", output_name.path);
        return 1;
    }
    console_print(console, ".");

    return copy_image(console, run, input, output);
}
