// The files the program reads, on Windows: regular disk files, opened for
// reading only and shared with anyone else who reads, writes or renames them
// meanwhile.
#include "input_file.h"

#include "wide-win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <cstdint>

std::intptr_t open_regular_file(const char* path, FileIdentity& id, std::int64_t& size)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all;
    // devices (CON, NUL, COM1) and pipes open without waiting and are
    // refused below.
    const std::wstring name = wide_from_utf8(path);
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    const auto value = reinterpret_cast<std::intptr_t>(handle);
    // A file's handle is never negative, but -1 means "not opened".
    if (value < 0 || GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return -1;
    }
    id.device = info.dwVolumeSerialNumber;
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32)
                                     | info.nFileSizeLow);
    return value;
}

InputFile::~InputFile()
{
    if (fd >= 0)
        _close(fd);
}

int input_open(InputFile& input, const char* path)
{
    FileIdentity id;
    std::int64_t size = 0;
    const std::intptr_t handle = open_regular_file(path, id, size);
    if (handle < 0)
        return -1;
    const int fd = _open_osfhandle(handle, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
        return -1;
    }
    input.fd = fd;
    input.size = size;
    return 0;
}

int input_seek(InputFile& input, std::int64_t offset)
{
    return _lseeki64(input.fd, offset, SEEK_SET) == offset ? 0 : -1;
}
