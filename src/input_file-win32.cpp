// The FCD file on Windows: a regular disk file, opened for reading only and
// shared with anyone else who reads, writes or renames it meanwhile.
#include "input_file.h"

#include "wide-win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <cstdint>

InputFile::~InputFile()
{
    if (fd >= 0)
        _close(fd);
}

int input_open(InputFile& input, const char* path)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
    const std::wstring name = wide_from_utf8(path);
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return -1;
    }
    input.fd = fd;
    // Devices (CON, NUL, COM1) and pipes are refused.
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size))
        return -1;
    input.size = size.QuadPart;
    return 0;
}

int input_seek(InputFile& input, std::int64_t offset)
{
    return _lseeki64(input.fd, offset, SEEK_SET) == offset ? 0 : -1;
}
