// The console's write calls on POSIX, seen through a socket pair of
// sequenced packets: each write call is one packet.
#include "console_test.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

std::vector<std::string> writes_of(bool interactive, const std::function<void(Console&)>& body)
{
    int fds[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair";
        return {};
    }
    auto console = std::make_unique<Console>();
    console_attach(*console, fds[0], interactive, false);
    body(*console);
    console_flush(*console);
    close(fds[0]);
    std::vector<std::string> writes;
    std::string packet(1 << 20, '\0');
    for (;;) {
        const ssize_t n = recv(fds[1], packet.data(), packet.size(), 0);
        if (n <= 0) {
            EXPECT_EQ(n, 0) << "recv";
            break;
        }
        writes.emplace_back(packet.data(), static_cast<std::size_t>(n));
    }
    close(fds[1]);
    return writes;
}

namespace {

TEST(Console, WritesOfOnePacketEach)
{
    // The channel itself: two writes are two packets, a large one stays whole.
    const std::vector<std::string> writes = writes_of(false, [](Console& c) {
        console_write(c.fd, "ab", 2);
        console_write(c.fd, std::string(100000, 'x').data(), 100000);
    });
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "ab");
    EXPECT_EQ(writes[1], std::string(100000, 'x'));
}

}  // namespace
