// The version of a kernel as its release string gives it ("6.1.0-18-amd64",
// what uname() says on Linux), for the calls whose behaviour changed with it.
#ifndef UNFCD_KERNEL_VERSION_H_
#define UNFCD_KERNEL_VERSION_H_

#include <string_view>

// Whether `release` is version `major`.`minor` or later. A release that does
// not begin with two numbers joined by a dot is not.
bool kernel_version_at_least(std::string_view release, int major, int minor);

#endif  // UNFCD_KERNEL_VERSION_H_
