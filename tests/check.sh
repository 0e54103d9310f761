#!/usr/bin/env bash
# Builds and runs every test:
#
#   format    clang-format --dry-run over the C++ sources: nothing to change
#   default   the normal build (Release), with the manual page, install and
#             Debian package tests, and the 4 GiB image
#   sanitize  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan      the same under ThreadSanitizer (but for five tests that would
#             count what its runtime does)
#   portable  the portable POSIX build (the host layer that macOS and the BSDs
#             get, with the Linux-only calls switched off)
#   windows   cross-compiled with mingw-w64 and run under Wine
#   fuzz      a minute of libFuzzer on the start-up's splitter and matcher
#
#   bash tests/check.sh                  # all of them, in that order
#   bash tests/check.sh default portable # only these
#   bash tests/check.sh --install        # first installs what they need
#
# tests/packages.txt lists the Debian packages that each suite needs. Before
# any suite runs, those missing for the suites asked for are named (where
# dpkg is the package manager); --install installs them first with apt-get
# (as root, or through sudo), and only those.
#
# Builds go to build/check/<suite> (or $UNFCD_CHECK_DIR). Every suite asked
# for runs, whatever happened in the ones before it. What did not run is
# said, and counted, by its kind:
#   skipped         a suite or a test not run here for want of a tool (its
#                   note names the Debian package), of root or of disk; under
#                   CI (CI=true) a missing tool is a failure instead
#   partly skipped  a test that ran and passed without some of its cases
#                   (a file system whose tools are missing, the 4 GiB image
#                   without the disk for it): counted as skipped, not passed
#   other platform  a test for another platform's builds (the Windows-only
#                   ones in a POSIX build, and the reverse): counted apart
# The run ends with a summary: each failure with the lines that tell what
# went wrong (of a diff, the lines that differ, without its headers and
# context; control bytes shown as cat -v shows them), each skip and partial
# run with its note, a table of the suites, the count of the other
# platform's tests, every missing package of the suites that ran with the
# `apt-get install` line for them, and as its last line
# "N passed, N failed, N skipped". The exit status is 1 when anything failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${UNFCD_CHECK_DIR:-$root/build/check}
jobs=$(nproc 2>/dev/null || echo 2)
all_suites=(format default sanitize tsan portable windows fuzz)
package_list=${UNFCD_PACKAGE_LIST:-$root/tests/packages.txt}

install=false suites=()
for arg in "$@"; do
    case $arg in
    --install) install=true ;;
    *)
        case " ${all_suites[*]} " in
        *" $arg "*) suites+=("$arg") ;;
        *) echo "tests/check.sh: no suite '$arg'; the suites are: ${all_suites[*]} (and --install)" >&2; exit 2 ;;
        esac
        ;;
    esac
done
# The suites as asked for, for the install command that the summary gives.
asked=${suites[*]}
[ ${#suites[@]} -gt 0 ] || suites=("${all_suites[@]}")

# needed_packages SUITE...: the packages of the list that these suites need,
# each once, in the list's order.
needed_packages() {
    awk -v suites=" $* " '!/^[[:space:]]*(#|$)/ {
        n = split($2, of, ",")
        for (i = 1; i <= n; i++) if (index(suites, " " of[i] " ") && !seen[$1]++) print $1
    }' "$package_list"
}

# not_installed PACKAGE...: those of them that dpkg does not have installed.
not_installed() {
    [ $# -gt 0 ] || return 0
    local installed
    installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "$@" 2>/dev/null | awk '$1 == "installed" { print $2 }')
    printf '%s\n' "$@" | grep -vxF -f <(printf '%s\n' "$installed")
}

# What is missing, found before anything runs, so that one install brings
# everything; only where dpkg keeps the record (Debian, Ubuntu).
missing_packages=()
if command -v dpkg-query >/dev/null; then
    mapfile -t wanted < <(needed_packages "${suites[@]}")
    mapfile -t missing_packages < <(not_installed "${wanted[@]}")
fi
if $install; then
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        echo "tests/check.sh: --install needs apt-get (Debian, Ubuntu); elsewhere install what $package_list lists, by your system's names" >&2
        exit 2
    fi
    if [ ${#missing_packages[@]} -gt 0 ]; then
        as_root=()
        if [ "$(id -u)" -ne 0 ]; then
            command -v sudo >/dev/null || { echo "tests/check.sh: --install needs root (or sudo)" >&2; exit 2; }
            as_root=(sudo)
        fi
        echo "tests/check.sh: installing ${missing_packages[*]}"
        # Only the packages that are missing: those installed stay as they
        # are (apt-get still upgrades one that a new package needs newer).
        if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update ||
            ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
                "${missing_packages[@]}"; then
            echo "tests/check.sh: apt-get could not install ${missing_packages[*]}" >&2
            exit 1
        fi
        mapfile -t missing_packages < <(not_installed "${wanted[@]}")
    else
        echo "tests/check.sh: every package the tests need is installed"
    fi
fi
[ ${#missing_packages[@]} -eq 0 ] || printf 'missing packages (Debian): %s\n' "${missing_packages[*]}"
mkdir -p "$out" || exit 1

# The counts of the suite that runs, and the lines of the summary (failures
# holds two entries for each failure: what failed, and the lines of why).
passed=0 failed=0 skipped=0 elsewhere=0
table=() failures=() skips=() ctest_runner=() ctest_exclude=''

# failure WHAT [REASON]: one failed check of the running suite, named in the
# summary with REASON (a few lines) beneath it.
failure() {
    failed=$((failed + 1))
    failures+=("$suite: $1")
    failures+=("${2:-}")
    printf 'FAILED: %s\n' "$1"
}

# skip KIND WHAT NOTE: something of the running suite that did not run, or
# ran in part (KIND "skipped" or "partly skipped"), listed with its note.
skip() {
    skipped=$((skipped + 1))
    skips+=("$1: $suite: $2: $3")
    printf '%s: %s: %s\n' "$1" "$2" "$3"
}

# missing WHAT: the suite cannot run here; under CI that is a failure.
missing() {
    if [ "${CI:-}" = true ]; then
        failure "$1 (CI=true: nothing may be skipped)"
    else
        skip skipped "the whole suite" "$1"
    fi
}

# first_lines FILE: the lines that tell why a step failed, for the summary:
# from the first line that reports an error, or else the last few.
first_lines() {
    local line
    line=$(grep -n -m 1 -i -E 'error|fail' "$1" | cut -d: -f1)
    if [ -n "$line" ]; then
        tail -n "+$line" "$1" | head -n 6
    else
        grep -v '^[[:space:]]*$' "$1" | tail -n 6
    fi
}

# run_ctest BUILD_DIR: runs the suite's tests (under the command in
# ctest_runner, without those that ctest_exclude matches, where a suite sets
# them) and counts them: each skipped or partly run test is listed with its
# note, each failed one with the lines that tell why. The test's output
# holds the notes, as tests/cli/lib.sh describes: "SKIP: NOTE", "SKIP (not
# on this platform): NOTE" and "SKIP (in part): NOTE".
run_ctest() {
    local junit=$1/check-results.xml log=$1/ctest.log status=0 failed_before=$failed name result note reason
    rm -f "$junit"
    # The whole output of each passing test is kept in the report, for the
    # notes of a partial run at its end.
    # No test takes more than a few minutes, even on two busy cores: one
    # that hangs fails after ten, rather than hold the whole run.
    "${ctest_runner[@]}" ctest --test-dir "$1" --output-on-failure --parallel "$jobs" --timeout 600 \
        --output-junit "$junit" \
        --test-output-size-passed 1048576 ${ctest_exclude:+--exclude-regex "$ctest_exclude"} 2>&1 | tee "$log" \
        || status=$?
    if [ ! -s "$junit" ]; then
        failure "ctest ran no test (exit status $status)" "$(first_lines "$log")"
        return
    fi
    # One line per test: name, outcome, note, and for a failure the lines of
    # its reason separated by the byte 0x1f; the fields are separated by the
    # byte 0x1e (which, unlike a tab, read does not merge when one is empty). The report escapes every '<' of
    # the tests' output, so each '<' is markup.
    while IFS=$'\x1e' read -r name result note reason; do
        case $result in
        passed) passed=$((passed + 1)) ;;
        platform)
            elsewhere=$((elsewhere + 1))
            printf 'other platform: %s: %s\n' "$name" "$note"
            ;;
        skipped | partly) skip "${result/partly/partly skipped}" "$name" "$note" ;;
        *) failure "$name" "${reason//$'\x1f'/$'\n'}" ;;
        esac
    done < <(awk '
        function attribute(key) {
            if (!match($0, key "=\"[^\"]*\"")) return ""
            return text(substr($0, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
        }
        function text(line) {
            gsub(/&lt;/, "<", line); gsub(/&gt;/, ">", line); gsub(/&quot;/, "\"", line)
            gsub(/&apos;/, "'\''", line); gsub(/&amp;/, "\\&", line); gsub(/[\t\036\037]/, " ", line)
            return visible(line)
        }
        # The report gives a control byte as [NON-XML-CHAR-0x1B] and a byte
        # that is no UTF-8 as [NON-UTF-8-BYTE-0xFE]: shown as cat -v shows
        # them (^[, M-~); a control byte it let through likewise.
        function visible(line,    done, code, i) {
            done = ""
            while (match(line, /\[NON-(XML-CHAR|UTF-8-BYTE)-0x[0-9A-Fa-f]+\]|[\001-\010\013-\037\177]/)) {
                if (RLENGTH == 1) {
                    code = index(controls, substr(line, RSTART, 1))
                    if (code == 32) code = 127
                } else {
                    code = 0
                    for (i = index(substr(line, RSTART, RLENGTH), "0x") + 2; i < RLENGTH; i++)
                        code = code * 16 + index("0123456789abcdef", tolower(substr(line, RSTART + i - 1, 1))) - 1
                }
                done = done substr(line, 1, RSTART - 1) (code >= 128 ? "M-" : "") caret(code % 128)
                line = substr(line, RSTART + RLENGTH)
            }
            return done line
        }
        function caret(code) {
            return code < 32 ? "^" substr(letters, code + 1, 1) : code == 127 ? "^?" : sprintf("%c", code)
        }
        # A line of a diff that differs: "-" or "+" in a hunk of a unified diff,
        # "<" or ">" in a plain one; headers and context are left out.
        function differing(i) {
            if (out[i] ~ /^@@ -[0-9]/) { hunk = "unified"; return 0 }
            if (out[i] ~ /^[0-9]+(,[0-9]+)?[acd][0-9]+(,[0-9]+)?$/) { hunk = "plain"; return 0 }
            if (hunk == "unified" && out[i] ~ /^--- / && out[i + 1] ~ /^\+\+\+ /) { hunk = ""; return 0 }
            if (hunk == "unified" && out[i] ~ /^[-+]/) return 1
            if (hunk == "plain" && out[i] ~ /^[<>] /) return 1
            if (!(hunk == "unified" && out[i] ~ /^ / || hunk == "plain" && out[i] == "---")) hunk = ""
            return 0
        }
        BEGIN {
            letters = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
            for (i = 1; i < 32; i++) controls = controls sprintf("%c", i)
            controls = controls sprintf("%c", 127)
        }
        function add(list, item) { return list == "" ? item : list "; " item }
        /<testcase / {
            name = attribute("name"); status = attribute("status")
            why = ""; note = ""; other = ""; parts = ""; marked = ""; n = 0; diff = 0
        }
        /<(skipped|failure) / { why = attribute("message") }
        /<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
        output {
            line = $0
            if (sub(/<\/system-out>.*/, "", line)) output = 0
            line = text(line)
            if (sub(/^SKIP \(not on this platform\): /, "", line)) other = line
            else if (sub(/^SKIP \(in part\): /, "", line)) parts = add(parts, line)
            else if (sub(/^SKIP: /, "", line)) note = line
            else if (line ~ /SKIP/) marked = line
            if (line ~ /[^ ]/) out[++n] = line
        }
        /<\/testcase>/ {
            reason = ""
            if (status == "run") {
                result = parts != "" ? "partly" : "passed"
                note = parts
            } else if (status == "notrun" && why ~ /^(SKIP_|Disabled)/) {
                result = other != "" ? "platform" : "skipped"
                if (other != "") note = other
                if (note == "") note = parts != "" ? parts : marked != "" ? marked : n > 0 ? out[n] : why
            } else {
                result = "failed"
                # From the first line that reports the failure (the harness
                # says "FAIL:", GoogleTest "Failure"), else the last lines.
                first = 0
                for (i = 1; i <= n && !first; i++)
                    if (out[i] ~ /^FAIL: |Failure|[Ee]rror|Timeout|check\(s\) failed/) first = i
                if (!first) first = n > 6 ? n - 5 : 1
                # Where it shows a diff, the lines that say what failed and
                # the lines that differ, the first eight of them.
                hunk = ""; shown = 0
                for (i = first; i <= n && shown < 8; i++)
                    if (differing(i)) { diff = 1; break }
                if (diff) {
                    hunk = ""
                    for (i = first; i <= n && shown < 8; i++)
                        if (differing(i) || out[i] ~ /^FAIL: /) {
                            reason = reason (reason == "" ? "" : "\037") out[i]
                            shown++
                        }
                } else
                    for (i = first; i <= n && i < first + 6; i++) reason = reason (reason == "" ? "" : "\037") out[i]
                if (reason == "") reason = why != "" ? why : "no output"
            }
            print name "\036" result "\036" note "\036" reason
        }' "$junit")
    if [ "$status" -ne 0 ] && [ "$failed" -eq "$failed_before" ]; then
        failure "ctest exited with status $status" "$(first_lines "$log")"
    fi
}

# build_and_test NAME CMAKE_OPTION...: configures and builds the suite in
# build/check/NAME with warnings as errors, then runs its tests. The tests
# that package the build (cpack) install what was built and build nothing:
# a commit made while the tests run would otherwise have cpack's
# "preinstall" link the program anew with its new version, under the
# tests that are running it at that moment.
build_and_test() {
    local dir=$out/$1
    shift
    mkdir -p "$dir" || { failure "cannot make $dir"; return; }
    if ! cmake -S "$root" -B "$dir" -DUNFCD_WERROR=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" \
        >"$dir/configure.log" 2>&1; then
        tail -n 40 "$dir/configure.log"
        failure "cmake could not configure $dir (see $dir/configure.log)" "$(first_lines "$dir/configure.log")"
    elif ! cmake --build "$dir" --parallel "$jobs" >"$dir/build.log" 2>&1; then
        tail -n 40 "$dir/build.log"
        failure "the build in $dir failed (see $dir/build.log)" "$(first_lines "$dir/build.log")"
    else
        run_ctest "$dir"
    fi
}

suite_format() {
    if ! command -v clang-format >/dev/null; then
        missing "needs clang-format (Debian: clang-format)"
    elif (cd "$root" && clang-format --dry-run -Werror src/*.cpp src/*.h tests/fuzz/*.cpp bench/*.cpp) \
            >"$out/format.log" 2>&1; then
        echo "clang-format: nothing to change"
        passed=$((passed + 1))
    else
        head -n 60 "$out/format.log"
        failure "clang-format would change the sources (run clang-format -i on them)" "$(head -n 6 "$out/format.log")"
    fi
}

suite_default() {
    build_and_test default -DCMAKE_BUILD_TYPE=Release -DUNFCD_BUILD_BENCH=ON
}

suite_sanitize() {
    build_and_test sanitize -DCMAKE_BUILD_TYPE=Debug -DUNFCD_SANITIZE=ON -DUNFCD_TEST_INSTALL=OFF \
        -DUNFCD_TEST_HUGE=OFF
}

# ThreadSanitizer, above all on the threads that publish the outputs. Its
# runtime has a thread, system calls and memory of its own, and takes over
# the signals: the tests that count those, or that send signals mid-copy,
# cannot tell its doing from the program's, and do not run here.
suite_tsan() {
    local probe=$out/tsan-probe
    # Its memory layout needs an address space randomised no more than it
    # knows: where the kernel randomises more, the tests run without.
    ctest_runner=()
    if ! printf 'int main() { return 0; }\n' | g++ -fsanitize=thread -x c++ - -o "$probe" 2>"$probe.log"; then
        missing "g++ cannot link a program with -fsanitize=thread: $(head -n 1 "$probe.log")"
        rm -f "$probe" "$probe.log"
        return
    fi
    if ! "$probe" 2>/dev/null; then
        ctest_runner=(setarch "$(uname -m)" --addr-no-randomize)
        "${ctest_runner[@]}" "$probe" 2>"$probe.log" || {
            failure "a program built with -fsanitize=thread does not run here" "$(head -n 3 "$probe.log")"
            rm -f "$probe" "$probe.log"
            return
        }
    fi
    rm -f "$probe" "$probe.log"
    local left_out=(cli.faults cli.not_a_list cli.overlap cli.overlap_signals cli.signals)
    echo "left out under ThreadSanitizer, whose runtime they would count: ${left_out[*]}"
    ctest_exclude="^($(IFS='|'; echo "${left_out[*]//./\\.}"))\$"
    build_and_test tsan -DCMAKE_BUILD_TYPE=Debug -DUNFCD_TSAN=ON -DUNFCD_TEST_INSTALL=OFF -DUNFCD_TEST_HUGE=OFF
    ctest_exclude='' ctest_runner=()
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
    elif ! cmake --build "$dir" --target startup_fuzz --parallel "$jobs" >"$dir/build.log" 2>&1; then
        tail -n 40 "$dir/build.log"
        failure "the build in $dir failed (see $dir/build.log)" "$(first_lines "$dir/build.log")"
    else
        mkdir -p "$dir/corpus"
        if "$dir/startup_fuzz" -max_total_time=60 -timeout=10 -artifact_prefix="$dir/" \
                "$dir/corpus" "$root/tests/fuzz/corpus" >"$dir/log" 2>&1; then
            tail -n 1 "$dir/log"
            passed=$((passed + 1))
        else
            tail -n 60 "$dir/log"
            failure "the fuzzer found a failing input (see $dir/)" "$(first_lines "$dir/log")"
        fi
    fi
}

for suite in "${suites[@]}"; do
    printf '\n=== %s ===\n' "$suite"
    passed=0 failed=0 skipped=0 elsewhere=0
    "suite_$suite"
    table+=("$(printf '%-10s %7d %7d %8d %15d' "$suite" "$passed" "$failed" "$skipped" "$elsewhere")")
done

printf '\n=== summary ===\n'
for line in "${skips[@]}"; do
    printf '%s\n' "$line"
done
for ((i = 0; i < ${#failures[@]}; i += 2)); do
    printf 'FAILED: %s\n' "${failures[i]}"
    [ -z "${failures[i + 1]}" ] || printf '%s\n' "${failures[i + 1]}" | sed 's/^/    /'
done
printf '%-10s %7s %7s %8s %15s\n' suite passed failed skipped other-platform
total_passed=0 total_failed=0 total_skipped=0 total_elsewhere=0
for line in "${table[@]}"; do
    printf '%s\n' "$line"
    read -r _ p f s e <<<"$line"
    total_passed=$((total_passed + p)) total_failed=$((total_failed + f)) total_skipped=$((total_skipped + s))
    total_elsewhere=$((total_elsewhere + e))
done
printf 'not for this platform: %d (not counted as skipped)\n' "$total_elsewhere"
# Every package missing for the suites that ran, and any other that the
# notes of the skips name (where dpkg tells, only those not installed), each
# once.
mapfile -t named < <(printf '%s\n' "${skips[@]}" | grep -o '(Debian: [^)]*)' | sed 's/^(Debian: //; s/)$//' \
    | tr -s ', ' '\n' | awk 'NF')
if command -v dpkg-query >/dev/null; then
    mapfile -t named < <(not_installed "${named[@]}")
fi
packages=$(printf '%s\n' "${missing_packages[@]}" "${named[@]}" | awk 'NF && !seen[$0]++' | paste -sd ' ')
if [ -n "$packages" ]; then
    printf 'to run what was skipped for want of a tool: apt-get install %s (or, as root: bash tests/check.sh --install%s)\n' \
        "$packages" "${asked:+ $asked}"
fi
printf '%d passed, %d failed, %d skipped\n' "$total_passed" "$total_failed" "$total_skipped"
[ "$total_failed" -eq 0 ]
