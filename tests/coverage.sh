#!/usr/bin/env bash
# A view of what the Linux suite leaves untested: builds with coverage
# (g++ --coverage) into build/coverage, runs ctest there, and lists every
# line of src/ that no test executed, as "file:line: text". It sets no
# threshold and fails only when the build or the suite does; the list is for
# judgement (Windows-only code is not built here and does not appear).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${UNFCD_COVERAGE_DIR:-$root/build/coverage}
jobs=$(nproc 2>/dev/null || echo 2)

command -v gcov >/dev/null || { echo "tests/coverage.sh: gcov is missing (it comes with g++)" >&2; exit 1; }

cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS="--coverage -O0" -DCMAKE_EXE_LINKER_FLAGS=--coverage \
    -DUNFCD_TEST_INSTALL=OFF -DUNFCD_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --parallel "$jobs" >/dev/null
# Counts from an earlier run would add up.
find "$out" -name '*.gcda' -delete
# Some tests run the program as an unprivileged user: it may add its counts
# to files that anyone may write (the umask is for the counts; the tests set
# their own where they check permissions).
find "$out/CMakeFiles" -type d -exec chmod a+rwx {} +
umask 000
ctest --test-dir "$out" --parallel "$jobs" --output-on-failure >"$out/ctest.log" || {
    tail -n 40 "$out/ctest.log" >&2
    exit 1
}

# gcov writes its annotated copies into the current directory.
report="$out/gcov"
rm -rf "$report"
mkdir -p "$report"
objects=$(find "$out/CMakeFiles/unfcd_core.dir" "$out/CMakeFiles/unfcd.dir" -name '*.gcda')
# --long-file-names keeps apart what each object says about a shared header.
(cd "$report" && gcov --preserve-paths --long-file-names $objects >/dev/null 2>&1) || true

# In a .gcov file each line reads "count:line:text"; "#####" marks a line
# that was compiled into code and never run. A line counts as run when any
# object ran it.
awk -v root="$root/src/" -F: '
    FNR == 1 { name = "" }
    $1 ~ /^ *-$/ && $2 + 0 == 0 && $3 == "Source" {
        path = substr($0, index($0, "Source:") + 7)
        name = index(path, root) == 1 ? "src/" substr(path, length(root) + 1) : ""
        next
    }
    name == "" { next }
    {
        line = $2 + 0
        text = $0
        sub(/^[^:]*:[^:]*:/, "", text)
        key = name ":" line
        if ($1 ~ /#####|=====/) { unrun[key] = text }
        else if ($1 ~ /[0-9]/) { run[key] = 1 }
    }
    END { for (key in unrun) if (!(key in run)) print key ":" unrun[key] }
' "$report"/*.gcov | sort -t: -k1,1 -k2,2n
