// How a file's line ends: what the publication of its output came to (a
// message, or the end of its dots), then its status word. The conversion,
// the driver and the lines whose outputs are published beside the next files
// (publishing.h) all end lines with these, so each of them depends on this
// module and none on another for its texts.
#ifndef UNFCD_LINE_END_H_
#define UNFCD_LINE_END_H_

#include "console.h"
#include "output_file.h"

#include <cstdint>
#include <string>

// Prints what the publication of the output `path`, `length` bytes long,
// came to (a message, or the end of its dots), and returns 0 when the file
// is converted, 1 when it is not.
int report_publication(Console& console, const std::string& path, OutputResult result, std::int64_t length);

// Ends a file's line with its status word for `result`, 0 or 1.
void print_status(Console& console, int result);

#endif  // UNFCD_LINE_END_H_
