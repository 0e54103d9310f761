// The program's entry: one console line per file name, then the credits.
#include "unfcd.h"

#include "console.h"
#include "publishing.h"
#include "run.h"

namespace {

constexpr const char* USAGE =
    "--[ USAGE ]--------------------------------------------------------------------- \xFE %s FCD_file\n"
    " \xFE FCD_file can be one or more filenames or a mask e.g. *.FCD\n";
constexpr const char* CONVERTING_RULE =
    "--[ CONVERTING ]----------------------------------------------------------------\n";
constexpr const char* CREDITS =
    "\n--[ CREDITS ]------------------------------------------------------------------- \xFE Programmed by Vantorel\n\n";

}  // namespace

int unfcd_main(Console& console, int argc, char** argv)
{
    console_clear_screen(console);
    console_print(console, "\n");
    if (argc <= 1) {
        upper_case(argv[0]);
        console_print(console, USAGE, argv[0]);
    } else {
        console_print(console, CONVERTING_RULE);
        Run run;
        for (int i = 1; i < argc; ++i) {
            // A line whose turn has not come is held until the lines before
            // it are done (publishing.h).
            line_begin(console, run.lines);
            // Printed before the conversion can change the name's case.
            console_print(console, "CONVERTING %s ", argv[i]);
            const int result = convert_image(console, run, argv[i]);
            // An output still being published ends its line once it is.
            if (result != CONVERT_LATER)
                line_end(console, run.lines, result);
        }
        lines_finish(console, run.lines);
    }
    console_print(console, CREDITS);
    return 0;
}
