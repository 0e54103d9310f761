// Whether the program waits for a key press at its end (see key_wait.h).
#include "key_wait.h"

bool waits_for_key(const ConsoleFacts& facts)
{
    return facts.processes == 1 && facts.output_is_console && facts.input_is_console;
}

void wait_for_key(const KeyWaitConsole& console)
{
    console.discard_typed(console.context);
    console.show_line(console.context);
    while (console.read_input(console.context) == KeyInput::other) {}
}
