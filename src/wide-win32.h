// UTF-8 names inside the program, UTF-16 ones at the Win32 calls, and the
// code page of text that is neither.
#ifndef UNFCD_WIDE_WIN32_H_
#define UNFCD_WIDE_WIN32_H_

#include "utf16.h"

#include <windows.h>

#include <string>
#include <string_view>

// wchar_t is a UTF-16 unit on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring wide_from_utf8(std::string_view text)
{
    const std::u16string units = utf16_from_utf8(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string utf8_from_wide(std::wstring_view text)
{
    const std::u16string units(text.begin(), text.end());
    return utf8_from_utf16(units);
}

// The code page of text that is not UTF-16: the console's output code page,
// in which a redirected transcript is written and `dir /b > list.txt`
// writes its list, else (no console) the OEM code page.
inline UINT console_code_page()
{
    const UINT console = GetConsoleOutputCP();
    return console != 0 ? console : GetOEMCP();
}

#endif  // UNFCD_WIDE_WIN32_H_
