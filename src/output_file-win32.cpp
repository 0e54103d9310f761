// Output publication on Windows: a hidden temporary created in the output's
// own directory (never over an existing entry) and marked for deletion from
// the moment it exists, so that the system removes it however the process
// ends: Ctrl+C, a closed console window, taskkill /F, TerminateProcess or a
// crash. Once the image is complete and flushed (FlushFileBuffers) the mark
// is cleared and the file is renamed to its final name on the same handle,
// by a rename that fails when the name is taken; on every failure the mark
// is set again before the handle is closed.
//
// FILE_FLAG_DELETE_ON_CLOSE would remove the file as well, but it cannot be
// cancelled, so the file could never be published; the disposition set
// through SetFileInformationByHandle can. These are the system calls
// beneath output_file.cpp.
#include "output_file_host.h"

#include "wide-win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Sets or clears the file's delete disposition: with it set, the file goes
// when its last handle is closed, by the program or by the system.
bool mark_for_deletion(HANDLE handle, bool remove)
{
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(remove ? TRUE : FALSE)};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The full path of `path`, resolved as CreateFileW would resolve it (against
// the current directory, or that of its drive); empty on failure.
std::wstring full_path(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0)
            return {};
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);  // n counts the terminator when the buffer was too small
    }
}

// Gives the open file `handle` the name `path`, unless something stands
// there already. Returns OUTPUT_OK, OUTPUT_TAKEN or OUTPUT_FAILED.
OutputResult rename_handle(HANDLE handle, const std::string& path)
{
    const std::wstring target = full_path(wide_from_utf8(path));
    if (target.empty())
        return OUTPUT_FAILED;
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    // The structure ends in the name, which runs past its declared end; the
    // vector's elements keep it aligned.
    const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
    std::vector<FILE_RENAME_INFO> storage((bytes + sizeof(FILE_RENAME_INFO) - 1) / sizeof(FILE_RENAME_INFO));
    FILE_RENAME_INFO* info = storage.data();
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.c_str(), name_bytes + sizeof(wchar_t));
    if (SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(bytes)))
        return OUTPUT_OK;
    return name_taken(GetLastError()) ? OUTPUT_TAKEN : OUTPUT_FAILED;
}

// Clears the hidden attribute, which the temporary had only while it was
// being written, and keeps every other.
bool unhide(HANDLE handle)
{
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    if ((basic.FileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0)
        return true;
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Times of zero are left as they are.
    basic.CreationTime.QuadPart = 0;
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

OutputNameState output_name_state(const char* path)
{
    const std::wstring wide = wide_from_utf8(path);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        return NAME_TAKEN;
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        break;
    case ERROR_SHARING_VIOLATION:
        // A file that is open without sharing (a page file, say) still
        // stands there.
        return NAME_TAKEN;
    default:
        return NAME_UNKNOWN;
    }
    // A name that the attributes call absent is looked up in its directory
    // as well. On Windows a symbolic link is a reparse point, which the
    // attributes see even when its target is missing; Wine, where a link is
    // the host's own, follows it, and calls a dangling one absent. Its
    // directory listing holds the entry but cannot describe it: the search
    // for the exact name then ends in ERROR_NO_MORE_FILES rather than in
    // ERROR_FILE_NOT_FOUND.
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                     0);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return NAME_TAKEN;
    }
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return NAME_FREE;
    case ERROR_NO_MORE_FILES:
        return NAME_TAKEN;
    default:
        return NAME_UNKNOWN;
    }
}

bool output_name_usable(OutputFacts&, const OutputName& name)
{
    return wide_from_utf8(std::string_view(name.path).substr(name.name_start)).size() <= NAME_MAX_UNITS;
}

OutputResult open_unnamed_output(OutputFile&, OutputFacts&, const OutputName&)
{
    // Windows has no unnamed files; the hidden temporary's delete mark does
    // what they would.
    errno = EOPNOTSUPP;
    return OUTPUT_FAILED;
}

std::uint64_t output_process_id()
{
    return GetCurrentProcessId();
}

OutputResult open_hidden_output(OutputFile& output, const std::string& temp)
{
    const std::wstring wide = wide_from_utf8(temp);
    // DELETE access, for the delete disposition and the rename.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return name_taken(GetLastError()) ? OUTPUT_TAKEN : OUTPUT_FAILED;
    if (!mark_for_deletion(handle, true)) {
        // Without the mark nothing would remove the file if the process
        // were killed; such a file system is not written to.
        CloseHandle(handle);
        DeleteFileW(wide.c_str());
        return OUTPUT_FAILED;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);  // marked: the file goes with it
        return OUTPUT_FAILED;
    }
    output.fd = fd;
    return OUTPUT_OK;
}

void reserve_output_space(OutputFile& output, std::int64_t size)
{
    // A hint: the file system may refuse to reserve the space ahead.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = size;
    if (size > 0)
        SetFileInformationByHandle(handle_of(output.fd), FileAllocationInfo, &allocation, sizeof allocation);
}

std::int64_t write_output(OutputFile& output, std::span<const std::byte> data)
{
    const auto want = static_cast<unsigned>(std::min<std::size_t>(data.size(), INT_MAX));
    return _write(output.fd, data.data(), want);
}

std::int64_t dirty_page_limit()
{
    // No write-behind here (write_back_output()), so nothing to bound.
    return -1;
}

int write_back_output(OutputFile&, std::int64_t, std::int64_t, bool)
{
    // No call writes back a range here; the flush before the rename writes
    // all of it.
    errno = EOPNOTSUPP;
    return -1;
}

int flush_output_data(OutputFile& output)
{
    if (FlushFileBuffers(handle_of(output.fd)))
        return 0;
    // What a volume that has no cache to flush answers.
    const DWORD error = GetLastError();
    errno = error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ? ENOTSUP : EIO;
    return -1;
}

std::int64_t output_length(const OutputFile& output)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(output.fd), &size))
        return -1;
    return size.QuadPart;
}

bool output_file_system_flushes_together(const OutputFile&, OutputFacts&)
{
    // FlushFileBuffers() on a volume needs the rights of an administrator:
    // each output is flushed on its own.
    return false;
}

int flush_output_file_system(OutputFile&)
{
    errno = EOPNOTSUPP;
    return -1;
}

OutputResult publish_output(OutputFile& output)
{
    // The rename works on the open handle, so the file is closed last. From
    // clearing the mark to the rename is the one moment at which a killed
    // process would leave the (complete) temporary behind.
    HANDLE handle = handle_of(output.fd);
    if (!unhide(handle) || !mark_for_deletion(handle, false))
        return OUTPUT_FAILED;
    if (const OutputResult renamed = rename_handle(handle, output.path); renamed != OUTPUT_OK)
        return renamed;
    const int closed = _close(output.fd);
    output.fd = -1;
    if (closed != 0) {
        // The name was given a moment ago; a file whose close failed is not
        // left under it.
        const std::wstring wide = wide_from_utf8(output.path);
        DeleteFileW(wide.c_str());
        return OUTPUT_WRITE_FAILED;
    }
    return OUTPUT_OK;
}

OutputDirectory::~OutputDirectory() = default;

std::shared_ptr<OutputDirectory> open_output_directory(const OutputFile& output)
{
    // Nothing to open: see below.
    auto directory = std::make_shared<OutputDirectory>();
    directory->path = output.path.substr(0, output.name_start);
    return directory;
}

bool is_output_directory(const OutputDirectory& directory, const OutputFile& output)
{
    return directory.path == output.path.substr(0, output.name_start);
}

int flush_output_directory(OutputFile&)
{
    // The rename is a change of metadata, which NTFS and ReFS keep in their
    // journal; Windows offers no flush of a directory to a program.
    return 0;
}

void withdraw_output(OutputFile&)
{
    // Nothing is published that could need it: the directory flush above
    // never fails.
}

void discard_output(OutputFile& output)
{
    if (output.fd < 0)
        return;
    // Marked again (publication may have cleared the mark), the temporary
    // goes with its handle; should the mark fail, it is deleted by name.
    const bool marked = mark_for_deletion(handle_of(output.fd), true);
    _close(output.fd);
    if (!marked && !output.temp_path.empty()) {
        const std::wstring wide = wide_from_utf8(output.temp_path);
        DeleteFileW(wide.c_str());
    }
}
