// unfcd: turns FCD container files into plain ISO images.
//
// An FCD file is a header of FCD_HEADER_SIZE bytes followed by the image.
// The conversion drops the header and copies the rest, unchanged and in
// order, into a new file named after the input with ".ISO" in place of its
// extension.
#ifndef UNFCD_UNFCD_H_
#define UNFCD_UNFCD_H_

#include <cstdint>

struct Console;
struct OutputName;
struct Run;

// Leading bytes of every FCD file that are dropped (0x2776).
inline constexpr std::int64_t FCD_HEADER_SIZE = 10102;
// The unit of progress: one dot per COPY_BUFFER_SIZE bytes of image data.
inline constexpr std::int64_t COPY_BUFFER_SIZE = 20480;
// A plain ISO image is a whole number of sectors of this size.
inline constexpr std::int64_t ISO_SECTOR_SIZE = 2048;

// The program's own entry: clears the screen, shows the usage screen when
// there are no file names, converts each of argv[1..argc-1] in turn, and
// ends with the credits block. Returns the exit status, always 0.
// argc is at least 1 and every argv[i] is a writable string.
int unfcd_main(Console& console, int argc, char** argv);

// What convert_image() returns when the file's output is still being
// published beside the next files: its line ends once that is done
// (publishing.h).
inline constexpr int CONVERT_LATER = 2;

// Converts the FCD file `name` and continues the console line that the
// caller has begun (line_begin()), with progress dots and, on a problem, a
// message on a line of its own. Upper-cases the file-name part of `name` in
// place. `run` is the same for every file of the run (run.h). Returns 0 when
// the ISO file is on stable storage under its name, 1 when nothing was
// converted, or CONVERT_LATER when the output is being published.
int convert_image(Console& console, Run& run, char* name);

// Upper-cases `text` in place: a-z become A-Z, every other byte stays.
void upper_case(char* text);

// Upper-cases the file-name component of `name` in place (a-z only) and
// derives the output name: the directory part as typed, the file name up to
// its first '.', then ".ISO", with where that file name begins. Returns 1,
// leaving `output` alone, when the file name already says ".ISO"; 0 otherwise.
int make_output_name(char* name, OutputName& output);

#endif  // UNFCD_UNFCD_H_
