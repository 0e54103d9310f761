// The Windows entry. No shell has split the command line or expanded its
// masks: the start-up does both from the command line as it was passed
// (GetCommandLineW(), UTF-16), and the program works on UTF-8 strings. At
// the end, in a console of its own, it waits for a key press.
#include "console-win32.h"
#include "console.h"
#include "startup-win32.h"
#include "unfcd.h"

#include <windows.h>

int wmain(int, wchar_t**)
{
    Console console;
    console_open(console);
    Arguments args;
    const wchar_t* command_line = GetCommandLineW();
    build_arguments(args, command_line != nullptr ? command_line : L"");
    const int status = unfcd_main(console, static_cast<int>(args.words.size()), args.vector.data());
    console_flush(console);
    // Started in a console of its own (files dropped on it), whose window
    // would close at once: the user gets to read the transcript first.
    console_wait_for_key(console);
    return status;
}
