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

// For as long as it lives, names on a terminal are read as UTF-8 (POSIX: the
// locale's character type is a UTF-8 one meanwhile; Windows: they always
// are). ok() is false where the host has no such locale.
class Utf8Names {
public:
    Utf8Names();
    ~Utf8Names();
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    std::string previous_;
};

#endif  // UNFCD_CONSOLE_TEST_H_
