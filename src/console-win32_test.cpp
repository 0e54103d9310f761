// The console's write calls on Windows, seen through a named pipe in
// message mode: each write call is one message.
#include "console_test.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <memory>
#include <string>

std::vector<std::string> writes_of(bool interactive, const std::function<void(Console&)>& body)
{
    constexpr DWORD BUFFER = 1 << 20;
    const std::wstring name = L"\\\\.\\pipe\\unfcd-console-test-" + std::to_wstring(GetCurrentProcessId()) + L"-"
        + std::to_wstring(reinterpret_cast<std::uintptr_t>(&body));
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, BUFFER, BUFFER, 0,
                                     nullptr);
    if (server == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateNamedPipeW: " << GetLastError();
        return {};
    }
    HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateFileW: " << GetLastError();
        CloseHandle(server);
        return {};
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(client), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        ADD_FAILURE() << "_open_osfhandle";
        CloseHandle(client);
        CloseHandle(server);
        return {};
    }
    auto console = std::make_unique<Console>();
    console_attach(*console, fd, interactive, false);
    body(*console);
    console_flush(*console);
    _close(fd);
    std::vector<std::string> writes;
    std::string message(BUFFER, '\0');
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(server, message.data(), BUFFER, &n, nullptr)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "ReadFile";
            break;
        }
        writes.emplace_back(message.data(), n);
    }
    CloseHandle(server);
    return writes;
}

namespace {

TEST(Console, WritesOfOneMessageEach)
{
    // The channel itself: two writes are two messages, a large one stays whole.
    const std::vector<std::string> writes = writes_of(false, [](Console& c) {
        console_write(c.fd, "ab", 2);
        console_write(c.fd, std::string(100000, 'x').data(), 100000);
    });
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "ab");
    EXPECT_EQ(writes[1], std::string(100000, 'x'));
}

}  // namespace
