// What one run of the program keeps from one file to the next: things that
// cost a system call to make or to learn and stay the same for every file,
// and the lines of the files whose outputs are still being published.
// The caller of convert_image() owns it, for as long as the run lasts.
#ifndef UNFCD_RUN_H_
#define UNFCD_RUN_H_

#include "copy.h"
#include "output_file.h"
#include "publishing.h"

struct Run {
    CopyPipe pipe;             // made by the first copy inside the kernel
    OutputFacts output_facts;  // what the system said about making outputs
    Lines lines;               // the files under way (publishing.h)
};

#endif  // UNFCD_RUN_H_
