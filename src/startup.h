// The program's start-up: how a host turns its command line into the
// argument vector that unfcd_main() receives.
//
// Argument 0 is the program, then come the user's words with their argument
// files read and their masks expanded (argument_file.h, expand.h). Where the
// shell has already expanded the command line's masks (POSIX), the host
// hands the command line's words over as they are and only '@' words are
// processed (startup-posix.cpp); a host whose shell does not (Windows)
// splits the raw command line itself, so that it knows which wildcards
// stood in quotes (startup-win32.h, windows_command_line.h).
#ifndef UNFCD_STARTUP_H_
#define UNFCD_STARTUP_H_

#include <string>
#include <vector>

struct Arguments {
    std::vector<std::string> words;  // argument 0 (the program), then the file names
    std::vector<char*> vector;       // writable pointers into `words`, then a null
};

// Builds `args` from the host's argc/argv; argument 0 is always present.
// Implemented by the POSIX host; Windows builds them from its command line
// instead (startup-win32.h).
void build_arguments(Arguments& args, int argc, char** argv);

#endif  // UNFCD_STARTUP_H_
