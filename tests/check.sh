#!/usr/bin/env bash
# Builds and runs every test:
#
#   format    clang-format --dry-run over the C++ sources: nothing to change
#   default   the normal build (Release), with the manual page, install and
#             Debian package tests, and the 4 GiB image
#   sanitize  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   portable  the portable POSIX build (the host layer that macOS and the BSDs
#             get, with the Linux-only calls switched off)
#   windows   cross-compiled with mingw-w64 and run under Wine
#   fuzz      a minute of libFuzzer on the start-up's splitter and matcher
#
#   bash tests/check.sh                  # all of them, in that order
#   bash tests/check.sh default portable # only these
#
# Builds go to build/check/<suite> (or $UNFCD_CHECK_DIR). A suite whose tools
# are missing is skipped with a note, and so is a test inside a suite; under
# CI (CI=true) a missing tool is an error instead.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${UNFCD_CHECK_DIR:-$root/build/check}
jobs=$(nproc 2>/dev/null || echo 2)
all_suites=(format default sanitize portable windows fuzz)

if [ $# -gt 0 ]; then
    suites=("$@")
    for suite in "${suites[@]}"; do
        case " ${all_suites[*]} " in
        *" $suite "*) ;;
        *) echo "tests/check.sh: no suite '$suite'; the suites are: ${all_suites[*]}" >&2; exit 2 ;;
        esac
    done
else
    suites=("${all_suites[@]}")
fi

# missing SUITE WHAT: a suite cannot run here; an error under CI.
missing() {
    if [ "${CI:-}" = true ]; then
        printf 'tests/check.sh: %s: %s (CI=true: nothing may be skipped)\n' "$1" "$2" >&2
        exit 1
    fi
    printf 'skipped: %s\n' "$2"
}

run_suite() {
    local name=$1
    shift
    cmake -S "$root" -B "$out/$name" -DUNFCD_WERROR=ON "$@" >/dev/null
    cmake --build "$out/$name" --parallel "$jobs" >/dev/null
    ctest --test-dir "$out/$name" --output-on-failure --parallel "$jobs"
}

suite_format() {
    if ! command -v clang-format >/dev/null; then
        missing format "needs clang-format (Debian: clang-format)"
        return
    fi
    (cd "$root" && clang-format --dry-run -Werror src/*.cpp src/*.h tests/fuzz/*.cpp bench/*.cpp)
    echo "clang-format: nothing to change"
}

suite_default() {
    run_suite default -DCMAKE_BUILD_TYPE=Release -DUNFCD_BUILD_BENCH=ON
}

suite_sanitize() {
    run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DUNFCD_SANITIZE=ON -DUNFCD_TEST_INSTALL=OFF \
        -DUNFCD_TEST_HUGE=OFF
}

suite_portable() {
    run_suite portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNFCD_PORTABLE=ON -DUNFCD_TEST_INSTALL=OFF \
        -DUNFCD_TEST_HUGE=OFF
}

suite_windows() {
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
        missing windows "needs mingw-w64 and wine (Debian: g++-mingw-w64-x86-64 mingw-w64 wine wine64)"
        return
    fi
    run_suite windows -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DUNFCD_TEST_HUGE=OFF
}

# The start-up's splitter and matcher under libFuzzer, for a bounded time.
suite_fuzz() {
    local probe=$out/fuzz-probe
    mkdir -p "$out"
    if ! command -v clang++ >/dev/null; then
        missing fuzz "needs clang and its fuzzer runtime (Debian: clang libclang-rt-dev)"
        return
    fi
    if ! printf '%s\n' 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
            | clang++ -fsanitize=fuzzer -x c++ - -o "$probe" 2>/dev/null; then
        rm -f "$probe"
        missing fuzz "clang++ cannot link a fuzzer: its runtime is missing (Debian: libclang-rt-dev)"
        return
    fi
    rm -f "$probe"
    cmake -S "$root" -B "$out/fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DUNFCD_WERROR=ON -DUNFCD_FUZZ=ON -DUNFCD_BUILD_TESTS=OFF >/dev/null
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
}

for suite in "${suites[@]}"; do
    printf '\n=== %s ===\n' "$suite"
    "suite_$suite"
done
