// UTF-8 names inside the program, UTF-16 ones at the Win32 calls.
#ifndef UNFCD_WIDE_WIN32_H_
#define UNFCD_WIDE_WIN32_H_

#include "utf16.h"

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

#endif  // UNFCD_WIDE_WIN32_H_
