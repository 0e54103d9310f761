// The write calls a console makes, for the console's unit tests.
#ifndef UNFCD_CONSOLE_TEST_H_
#define UNFCD_CONSOLE_TEST_H_

#include "console.h"

#include <functional>
#include <string>
#include <vector>

// Runs `body` against a console attached with `interactive` to a channel
// that keeps every write call apart, then flushes it; returns the bytes of
// each write, in order. Implemented per host (console-posix_test.cpp,
// console-win32_test.cpp).
std::vector<std::string> writes_of(bool interactive, const std::function<void(Console&)>& body);

#endif  // UNFCD_CONSOLE_TEST_H_
