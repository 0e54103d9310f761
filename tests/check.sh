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
# Builds go to build/check/<suite> (or $UNFCD_CHECK_DIR). Every suite asked
# for runs, whatever happened in the ones before it. A suite whose tools are
# missing is skipped with a note, and so is a test inside a suite; under CI
# (CI=true) a missing tool is a failure instead. Each skipped test is listed
# with its note, and the run ends with a table of the suites and the line
# "N passed, N failed, N skipped"; the exit status is 1 when anything failed.
set -uo pipefail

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
mkdir -p "$out" || exit 1

# The counts of the suite that runs, and the lines of the summary.
passed=0 failed=0 skipped=0
table=() failures=()

# failure WHAT: one failed check of the running suite, named in the summary.
failure() {
    failed=$((failed + 1))
    failures+=("$suite: $1")
    printf 'FAILED: %s\n' "$1"
}

# missing WHAT: the suite cannot run here; under CI that is a failure.
missing() {
    if [ "${CI:-}" = true ]; then
        failure "$1 (CI=true: nothing may be skipped)"
    else
        skipped=$((skipped + 1))
        printf 'skipped: %s: %s\n' "$suite" "$1"
    fi
}

# run_ctest BUILD_DIR: runs the suite's tests, counts them, and lists each
# skipped test with the note it printed (its last line that says SKIP).
run_ctest() {
    local junit=$1/check-results.xml status=0 failed_before=$failed name result note
    rm -f "$junit"
    ctest --test-dir "$1" --output-on-failure --parallel "$jobs" --output-junit "$junit" || status=$?
    if [ ! -s "$junit" ]; then
        failure "ctest ran no test (exit status $status)"
        return
    fi
    # One line per test: name, outcome (passed, failed, skipped), note. The
    # report escapes every '<' of the tests' output, so each '<' is markup.
    while IFS=$'\t' read -r name result note; do
        case $result in
        passed) passed=$((passed + 1)) ;;
        skipped)
            skipped=$((skipped + 1))
            printf 'skipped: %s: %s\n' "$name" "$note"
            ;;
        *) failure "$name" ;;
        esac
    done < <(awk '
        function attribute(key) {
            if (!match($0, key "=\"[^\"]*\"")) return ""
            return text(substr($0, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
        }
        function text(line) {
            gsub(/&lt;/, "<", line); gsub(/&gt;/, ">", line); gsub(/&quot;/, "\"", line)
            gsub(/&apos;/, "'\''", line); gsub(/&amp;/, "\\&", line); gsub(/\t/, " ", line)
            return line
        }
        /<testcase / { name = attribute("name"); status = attribute("status"); why = ""; note = ""; last = "" }
        /<skipped / { why = attribute("message") }
        /<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
        output {
            line = $0
            if (sub(/<\/system-out>.*/, "", line)) output = 0
            line = text(line)
            if (line ~ /SKIP/) note = line
            else if (line ~ /[^ ]/) last = line
        }
        /<\/testcase>/ {
            if (status == "run") result = "passed"
            else if (status == "notrun" && why ~ /^(SKIP_|Disabled)/) result = "skipped"
            else result = "failed"
            if (note == "") note = last != "" ? last : why
            sub(/^SKIP: /, "", note)
            print name "\t" result "\t" note
        }' "$junit")
    if [ "$status" -ne 0 ] && [ "$failed" -eq "$failed_before" ]; then
        failure "ctest exited with status $status"
    fi
}

# build_and_test NAME CMAKE_OPTION...: configures and builds the suite in
# build/check/NAME with warnings as errors, then runs its tests.
build_and_test() {
    local dir=$out/$1
    shift
    if ! cmake -S "$root" -B "$dir" -DUNFCD_WERROR=ON "$@" >/dev/null; then
        failure "cmake could not configure $dir"
    elif ! cmake --build "$dir" --parallel "$jobs" >/dev/null; then
        failure "the build in $dir failed"
    else
        run_ctest "$dir"
    fi
}

suite_format() {
    if ! command -v clang-format >/dev/null; then
        missing "needs clang-format (Debian: clang-format)"
    elif (cd "$root" && clang-format --dry-run -Werror src/*.cpp src/*.h tests/fuzz/*.cpp bench/*.cpp); then
        echo "clang-format: nothing to change"
        passed=$((passed + 1))
    else
        failure "clang-format would change the sources (run clang-format -i on them)"
    fi
}

suite_default() {
    build_and_test default -DCMAKE_BUILD_TYPE=Release -DUNFCD_BUILD_BENCH=ON
}

suite_sanitize() {
    build_and_test sanitize -DCMAKE_BUILD_TYPE=Debug -DUNFCD_SANITIZE=ON -DUNFCD_TEST_INSTALL=OFF \
        -DUNFCD_TEST_HUGE=OFF
}

suite_portable() {
    build_and_test portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNFCD_PORTABLE=ON -DUNFCD_TEST_INSTALL=OFF \
        -DUNFCD_TEST_HUGE=OFF
}

suite_windows() {
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
        missing "needs mingw-w64 and wine (Debian: g++-mingw-w64-x86-64 mingw-w64 wine wine64)"
        return
    fi
    build_and_test windows -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DUNFCD_TEST_HUGE=OFF
}

# The start-up's splitter and matcher under libFuzzer, for a bounded time.
# What it learns stays in build/check/fuzz/corpus for the next run; the
# committed seeds are only read.
suite_fuzz() {
    local dir=$out/fuzz probe=$out/fuzz-probe
    if ! command -v clang++ >/dev/null; then
        missing "needs clang and its fuzzer runtime (Debian: clang libclang-rt-dev)"
        return
    fi
    if ! printf '%s\n' 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
            | clang++ -fsanitize=fuzzer -x c++ - -o "$probe" 2>/dev/null; then
        rm -f "$probe"
        missing "clang++ cannot link a fuzzer: its runtime is missing (Debian: libclang-rt-dev)"
        return
    fi
    rm -f "$probe"
    if ! cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DUNFCD_WERROR=ON -DUNFCD_FUZZ=ON -DUNFCD_BUILD_TESTS=OFF >/dev/null; then
        failure "cmake could not configure $dir"
    elif ! cmake --build "$dir" --target startup_fuzz --parallel "$jobs" >/dev/null; then
        failure "the build in $dir failed"
    else
        mkdir -p "$dir/corpus"
        if "$dir/startup_fuzz" -max_total_time=60 -timeout=10 -artifact_prefix="$dir/" \
                "$dir/corpus" "$root/tests/fuzz/corpus" >"$dir/log" 2>&1; then
            tail -n 1 "$dir/log"
            passed=$((passed + 1))
        else
            tail -n 60 "$dir/log"
            failure "the fuzzer found a failing input (see $dir/)"
        fi
    fi
}

for suite in "${suites[@]}"; do
    printf '\n=== %s ===\n' "$suite"
    passed=0 failed=0 skipped=0
    "suite_$suite"
    table+=("$(printf '%-10s %7d %7d %8d' "$suite" "$passed" "$failed" "$skipped")")
done

printf '\n=== summary ===\n'
for line in "${failures[@]}"; do
    printf 'FAILED: %s\n' "$line"
done
printf '%-10s %7s %7s %8s\n' suite passed failed skipped
total_passed=0 total_failed=0 total_skipped=0
for line in "${table[@]}"; do
    printf '%s\n' "$line"
    read -r _ p f s <<<"$line"
    total_passed=$((total_passed + p)) total_failed=$((total_failed + f)) total_skipped=$((total_skipped + s))
done
printf '%d passed, %d failed, %d skipped\n' "$total_passed" "$total_failed" "$total_skipped"
[ "$total_failed" -eq 0 ]
