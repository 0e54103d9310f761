// A channel that keeps every write call apart, for the console's unit tests.
// Each host makes it of what it has (console-posix_test.cpp: a socket pair
// of sequenced packets; console-win32_test.cpp: a named pipe in message
// mode), so that one write call arrives as one piece.
#ifndef UNFCD_CONSOLE_TEST_H_
#define UNFCD_CONSOLE_TEST_H_

#include <cstdint>
#include <string>

struct WriteChannel {
    int fd = -1;                // the end the console writes to
    std::intptr_t reader = -1;  // the host's end that receives the writes
};

// Opens both ends. Returns whether it could (having failed the test if not).
bool open_write_channel(WriteChannel& channel);

// Closes the end the console writes to.
void close_writer(WriteChannel& channel);

// Sets `bytes` to those of the next write call. Returns false once the
// writes are all read (an error on the way fails the test).
bool next_write(WriteChannel& channel, std::string& bytes);

// Closes the receiving end.
void close_reader(WriteChannel& channel);

#endif  // UNFCD_CONSOLE_TEST_H_
