// The program's start-up: turns the host's command line into the argument
// vector that unfcd_main() receives.
#ifndef UNFCD_STARTUP_H_
#define UNFCD_STARTUP_H_

#include <string>
#include <vector>

struct Arguments {
    std::vector<std::string> words;   // argument 0 (the program), then the file names
    std::vector<char*> vector;        // writable pointers into `words`, then a null
};

// Builds `args` from the host's argc/argv. Argument 0 is always present.
void build_arguments(Arguments& args, int argc, char** argv);

#endif  // UNFCD_STARTUP_H_
