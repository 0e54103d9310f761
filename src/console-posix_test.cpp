// The host's part of the console's tests on POSIX. The channel is a socket
// pair of sequenced packets, in which each write call is one packet.
#include "console.h"

#include "console_test.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <memory>

bool open_write_channel(WriteChannel& channel)
{
    int fds[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair";
        return false;
    }
    channel.fd = fds[0];
    channel.reader = fds[1];
    return true;
}

void close_writer(WriteChannel& channel)
{
    close(channel.fd);
    channel.fd = -1;
}

bool next_write(WriteChannel& channel, std::string& bytes)
{
    bytes.resize(1 << 20);
    const ssize_t n = recv(static_cast<int>(channel.reader), bytes.data(), bytes.size(), 0);
    if (n <= 0) {
        EXPECT_EQ(n, 0) << "recv";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(n));
    return true;
}

void close_reader(WriteChannel& channel)
{
    close(static_cast<int>(channel.reader));
    channel.reader = -1;
}

Utf8Names::Utf8Names()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    previous_ = current != nullptr ? current : "C";
    // C.UTF-8 where the C library has it built in (glibc, the BSDs), else a
    // common one.
    for (const char* name : {"C.UTF-8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, name) != nullptr) {
            ok_ = true;
            break;
        }
    }
}

Utf8Names::~Utf8Names()
{
    std::setlocale(LC_CTYPE, previous_.c_str());
}

namespace {

TEST(Console, NamesOnATerminalInTheCLocaleAreAscii)
{
    // The C locale's encoding is ASCII: every other byte of a name is a '?'
    // on a terminal, while the program's own bullet byte stays.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    WriteChannel channel;
    ASSERT_TRUE(open_write_channel(channel));
    auto console = std::make_unique<Console>();
    console_attach(*console, channel.fd, true, false);
    console_print(*console, "%s \xFE\n", "caf\xC3\xA9 \xFF\x80.fcd");
    close_writer(channel);
    std::string shown;
    for (std::string bytes; next_write(channel, bytes);)
        shown += bytes;
    close_reader(channel);
    EXPECT_EQ(shown, "caf?? ??.fcd \xFE\n");
}

}  // namespace
