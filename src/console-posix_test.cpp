// The channel of the console's tests on POSIX: a socket pair of sequenced
// packets, in which each write call is one packet.
#include "console_test.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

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
