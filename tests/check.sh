#!/usr/bin/env bash
# Builds and runs every test: the normal build, the same under AddressSanitizer
# and UndefinedBehaviorSanitizer, the portable POSIX build (the host layer
# that macOS and the BSDs get, with the Linux-only calls switched off), and
# the Windows build, cross-compiled with mingw-w64 and run under Wine. The
# manual page, the install and the Debian package are tested once, with the
# normal build.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${UNFCD_CHECK_DIR:-$root/build/check}
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
    local name=$1
    shift
    printf '\n=== %s ===\n' "$name"
    cmake -S "$root" -B "$out/$name" "$@" >/dev/null
    cmake --build "$out/$name" --parallel "$jobs" >/dev/null
    ctest --test-dir "$out/$name" --output-on-failure --parallel "$jobs"
}

run_suite default -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DUNFCD_SANITIZE=ON -DUNFCD_TEST_INSTALL=OFF
run_suite portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNFCD_PORTABLE=ON -DUNFCD_TEST_INSTALL=OFF

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    run_suite windows -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DUNFCD_TEST_INSTALL=OFF
elif [ -n "${CI:-}" ]; then
    echo 'windows: x86_64-w64-mingw32-g++-posix or wine is missing' >&2
    exit 1
else
    printf '\n=== windows ===\nskipped: needs mingw-w64 and wine (.ci/run installs them)\n'
fi
