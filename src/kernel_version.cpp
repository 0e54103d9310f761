// The version in a kernel's release string (kernel_version.h).
#include "kernel_version.h"

#include <charconv>
#include <system_error>

// Parses the two leading numbers and compares them as numbers, so 5.10 ranks above 5.8; whatever
// follows the second number is ignored.
bool kernel_version_at_least(std::string_view release, int major, int minor)
{
    const char* const end = release.data() + release.size();
    int found_major = 0;
    int found_minor = 0;
    const auto [dot, major_error] = std::from_chars(release.data(), end, found_major);
    // The end test comes first: for "5" parsing stops at end, which must not be dereferenced.
    if (major_error != std::errc() || dot == end || *dot != '.')
        return false;
    const auto [after, minor_error] = std::from_chars(dot + 1, end, found_minor);
    if (minor_error != std::errc())
        return false;
    return found_major > major || (found_major == major && found_minor >= minor);
}
