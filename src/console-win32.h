// What the Windows console adds to the transcript (console.h): the wait for
// a key press at the end of a run in a console of its own (key_wait.h).
#ifndef UNFCD_CONSOLE_WIN32_H_
#define UNFCD_CONSOLE_WIN32_H_

#include "console.h"

// Shows KEY_WAIT_LINE on the console and waits for a key press, when
// waits_for_key() says so for the process's console; otherwise does nothing.
// Call it after the transcript has been flushed.
void console_wait_for_key(Console& console);

#endif  // UNFCD_CONSOLE_WIN32_H_
