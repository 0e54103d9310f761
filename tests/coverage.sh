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

for tool in gcov gcov-tool; do
    command -v $tool >/dev/null || { echo "tests/coverage.sh: $tool is missing (it comes with g++)" >&2; exit 1; }
done

# Each process writes its counts into a folder of its own (%p is its process
# ID), merged below. The tests make the program's own system calls fail
# (strace), and the writes of the counts at its exit can be among them: a
# counts file shared by all runs would then be left broken, and every later
# run would lose its counts and print an error. A broken folder is left out.
profiles=$out/profiles
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS="--coverage -O0 -fprofile-dir=$profiles/%p" -DCMAKE_EXE_LINKER_FLAGS=--coverage \
    -DUNFCD_TEST_INSTALL=OFF -DUNFCD_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --parallel "$jobs" >/dev/null
# Counts from an earlier run would add up.
find "$out" -name '*.gcda' -delete
rm -rf "$profiles"
# Some tests run the program as an unprivileged user: it may write its counts
# there too (the umask is for the counts; the tests set their own where they
# check permissions).
umask 000
mkdir -p "$profiles"
# What libgcov says about the counts it could not write goes to a file, not
# to the standard error that the tests check.
export GCOV_ERROR_FILE=$out/gcov-errors.log
rm -f "$GCOV_ERROR_FILE"
# cli.eintr interrupts every system call of a run in turn, the ones that
# write the counts at the exit too, and then finds their complaints on
# standard error: it cannot pass here.
ctest --test-dir "$out" --parallel "$jobs" --output-on-failure -E '^cli\.eintr$' >"$out/ctest.log" || {
    tail -n 40 "$out/ctest.log" >&2
    exit 1
}

# Merge the runs' counts; the first folder is merged with itself, which
# checks it and only doubles its counts.
merged=$out/merged
rm -rf "$merged" "$merged.next"
broken=0
for dir in "$profiles"/*/; do
    if [ -d "$merged" ]; then
        gcov-tool merge -o "$merged.next" "$merged" "$dir" >/dev/null 2>&1 \
            && rm -rf "$merged" && mv "$merged.next" "$merged" || broken=$((broken + 1))
    else
        gcov-tool merge -o "$merged" "$dir" "$dir" >/dev/null 2>&1 || broken=$((broken + 1))
    fi
    rm -rf "$merged.next"
done
[ "$broken" -eq 0 ] || echo "tests/coverage.sh: the counts of $broken of the runs were broken and are left out" >&2
# A merged file is named after its object's path, with '#' for each '/'.
for file in "$merged"/*.gcda; do
    name=${file##*/}
    cp "$file" "${name//#//}"
done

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
