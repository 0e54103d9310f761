#include "console.h"
#include "startup.h"
#include "unfcd.h"

int main(int argc, char** argv)
{
    Console console;
    console_open(console);
    Arguments args;
    build_arguments(args, argc, argv);
    const int status = unfcd_main(console, static_cast<int>(args.words.size()), args.vector.data());
    console_flush(console);
    return status;
}
