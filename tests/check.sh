#!/usr/bin/env bash
# Builds and runs every test: the normal build, the same under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the portable POSIX build (the host layer
# that macOS and the BSDs get, with the Linux-only calls switched off). The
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
