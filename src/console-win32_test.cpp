// The host's part of the console's tests on Windows. The channel is a named
// pipe in message mode, in which each write call is one message.
#include "console_test.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

namespace {

// Both the pipe's buffer size and the most one read takes: a write of more than 1 MiB would make
// ReadFile fail with ERROR_MORE_DATA, which next_write() reports as a test failure.
constexpr DWORD BUFFER = 1 << 20;

HANDLE server_of(const WriteChannel& channel)
{
    return reinterpret_cast<HANDLE>(channel.reader);
}

}  // namespace

bool open_write_channel(WriteChannel& channel)
{
    // Process id and channel address keep the names of test processes running side by side, and of
    // channels open together, apart.
    const std::wstring name = L"\\\\.\\pipe\\unfcd-console-test-" + std::to_wstring(GetCurrentProcessId())
        + L"-" + std::to_wstring(reinterpret_cast<std::uintptr_t>(&channel));
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, BUFFER, BUFFER,
                                     0, nullptr);
    if (server == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateNamedPipeW: " << GetLastError();
        return false;
    }
    HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateFileW: " << GetLastError();
        CloseHandle(server);
        return false;
    }
    // On success the descriptor owns the client handle, so close_writer() calls only _close(); on
    // failure the handle is still ours to close.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(client), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        ADD_FAILURE() << "_open_osfhandle";
        CloseHandle(client);
        CloseHandle(server);
        return false;
    }
    channel.fd = fd;
    channel.reader = reinterpret_cast<std::intptr_t>(server);
    return true;
}

void close_writer(WriteChannel& channel)
{
    _close(channel.fd);
    channel.fd = -1;
}

bool next_write(WriteChannel& channel, std::string& bytes)
{
    bytes.resize(BUFFER);
    DWORD n = 0;
    // Waits for a message while the writer is open. Once it has closed and the messages left are
    // read, ERROR_BROKEN_PIPE marks the normal end.
    if (!ReadFile(server_of(channel), bytes.data(), BUFFER, &n, nullptr)) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "ReadFile";
        return false;
    }
    bytes.resize(n);
    return true;
}

void close_reader(WriteChannel& channel)
{
    CloseHandle(server_of(channel));
    channel.reader = -1;
}

// No locale to switch: console_character() on Windows decodes names as UTF-8 itself.
Utf8Names::Utf8Names() : ok_(true) {}

Utf8Names::~Utf8Names() = default;
