#!/usr/bin/env bash
# Builds and runs every test: the normal build, the same under AddressSanitizer
# and UndefinedBehaviorSanitizer, the portable POSIX build (the host layer
# that macOS and the BSDs get, with the Linux-only calls switched off), and
# the Windows build, cross-compiled with mingw-w64 and run under Wine; then a
# minute of fuzzing the start-up's splitter and matcher. The manual page, the
# install and the Debian package are tested once, with the normal build.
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

run_suite default -DCMAKE_BUILD_TYPE=Release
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

# The start-up's splitter and matcher under libFuzzer, for a bounded time.
# It needs clang++ and its fuzzer runtime; without them this step fails.
printf '\n=== fuzz ===\n'
if ! command -v clang++ >/dev/null 2>&1; then
    echo "tests/check.sh: clang++ not found; the fuzz step needs clang and libclang-rt-14-dev" >&2
    exit 1
fi
cmake -S "$root" -B "$out/fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUNFCD_FUZZ=ON -DUNFCD_BUILD_TESTS=OFF >/dev/null
cmake --build "$out/fuzz" --target startup_fuzz --parallel "$jobs" >/dev/null
# New inputs go to a scratch corpus; the committed seeds stay as they are.
rm -rf "$out/fuzz/corpus"
mkdir -p "$out/fuzz/corpus"
if ! "$out/fuzz/startup_fuzz" -max_total_time=60 -timeout=10 -artifact_prefix="$out/fuzz/" \
        "$out/fuzz/corpus" "$root/tests/fuzz/corpus" >"$out/fuzz/log" 2>&1; then
    tail -n 60 "$out/fuzz/log" >&2
    echo "tests/check.sh: the fuzzer found a failing input (see $out/fuzz/)" >&2
    exit 1
fi
tail -n 1 "$out/fuzz/log"
