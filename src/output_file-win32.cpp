// Output publication on Windows: a hidden temporary created in the output's
// own directory (never over an existing entry), renamed to the final name
// by MoveFileExW without MOVEFILE_REPLACE_EXISTING, which fails when the
// name is taken, and deleted on every failure path.
#include "output_file.h"

#include "path.h"
#include "wide-win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace {

// The longest file name (one path component) that Windows file systems take.
constexpr std::size_t NAME_MAX_UNITS = 255;

HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool name_taken(DWORD error)
{
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

int create_hidden_file(OutputFile& output, const std::string& dir)
{
    const std::string prefix = dir + ".unfcd-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = prefix + std::to_string(attempt) + ".tmp";
        const std::wstring wide = wide_from_utf8(temp);
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (name_taken(GetLastError()))
                continue;
            return OUTPUT_FAILED;
        }
        output.temp_path = std::move(temp);
        output.fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (output.fd < 0) {
            CloseHandle(handle);
            output_discard(output);
            return OUTPUT_FAILED;
        }
        return OUTPUT_OK;
    }
    return OUTPUT_FAILED;
}

}  // namespace

OutputFile::~OutputFile()
{
    output_discard(*this);
}

bool output_exists(const char* path)
{
    const std::wstring wide = wide_from_utf8(path);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // A file that is open without sharing (a page file, say) still stands there.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

int output_create(OutputFile& output, const std::string& path, std::int64_t size)
{
    output.path = path;
    const std::size_t start = file_name_start(path);
    // A name too long for the file system would only fail once the whole
    // image had been copied.
    if (wide_from_utf8(std::string_view(path).substr(start)).size() > NAME_MAX_UNITS)
        return OUTPUT_FAILED;
    if (create_hidden_file(output, path.substr(0, start)) != OUTPUT_OK)
        return OUTPUT_FAILED;
    // A hint: the file system may refuse to reserve the space ahead.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = size;
    if (size > 0)
        SetFileInformationByHandle(handle_of(output.fd), FileAllocationInfo, &allocation, sizeof allocation);
    return OUTPUT_OK;
}

int output_write(OutputFile& output, std::span<const std::byte> data)
{
    while (!data.empty()) {
        const auto want = static_cast<unsigned>(std::min<std::size_t>(data.size(), INT_MAX));
        const int n = _write(output.fd, data.data(), want);
        if (n <= 0)
            return OUTPUT_WRITE_FAILED;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return OUTPUT_OK;
}

std::int64_t output_length(const OutputFile& output)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(output.fd), &size))
        return -1;
    return size.QuadPart;
}

OutputResult output_publish(OutputFile& output)
{
    const int closed = _close(output.fd);
    output.fd = -1;
    if (closed != 0) {
        output_discard(output);
        return OUTPUT_WRITE_FAILED;
    }
    const std::wstring from = wide_from_utf8(output.temp_path);
    const std::wstring to = wide_from_utf8(output.path);
    // The temporary was hidden only while it was being written.
    SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
        const OutputResult result = name_taken(GetLastError()) ? OUTPUT_TAKEN : OUTPUT_FAILED;
        output_discard(output);
        return result;
    }
    output.temp_path.clear();
    output.published = true;
    return OUTPUT_OK;
}

void output_discard(OutputFile& output)
{
    if (output.fd >= 0) {
        _close(output.fd);
        output.fd = -1;
    }
    if (!output.published && !output.temp_path.empty()) {
        const std::wstring wide = wide_from_utf8(output.temp_path);
        DeleteFileW(wide.c_str());
        output.temp_path.clear();
    }
}
