// The program's entry: one console line per file name, then the credits.
#include "unfcd.h"

#include "console.h"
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
            // Printed before the conversion can change the name's case.
            console_print(console, "CONVERTING %s ", argv[i]);
            if (convert_image(console, run, argv[i]) != 0)
                console_print(console, " ERROR, not converted\n");
            else
                console_print(console, "success\n");
        }
    }
    console_print(console, CREDITS);
    return 0;
}
