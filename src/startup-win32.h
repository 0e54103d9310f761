// The start-up on Windows, where no shell expands masks: the program splits
// its own command line (windows_command_line.h), so that it knows which
// wildcards stood in quotes.
#ifndef UNFCD_STARTUP_WIN32_H_
#define UNFCD_STARTUP_WIN32_H_

#include "startup.h"

#include <string_view>

// Builds `args` from the process's command line (GetCommandLineW()):
// argument 0, then the words with their argument files read and their
// masks expanded. Argument 0 is "unfcd" when the command line holds none.
void build_arguments(Arguments& args, std::wstring_view command_line);

#endif  // UNFCD_STARTUP_WIN32_H_
