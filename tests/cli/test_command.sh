#!/usr/bin/env bash
# The test command (tests/check.sh) hides nothing: each skip and partial run
# is listed with its note in the summary, the other platform's tests are
# counted apart from the skips, the packages the notes name are given as one
# `apt-get install` line, and each failure is shown with the first lines of
# its check; the last line stays "N passed, N failed, N skipped". It runs
# here on a suite of stand-in tests: a `cmake` of this test's own, first on
# the PATH, writes them into the build folder that the command asks it to
# configure, and the real ctest runs them.
check=$(cd "$(dirname "$0")/.." && pwd)/check.sh
. "$(dirname "$0")/lib.sh"

mkdir bin
cat >bin/cmake <<'EOF'
#!/bin/sh
# Configures ($1 is -S, $4 the build folder) by copying the stand-in tests
# there; builds by failing with $FAKE_BUILD_ERROR when that is set.
case $1 in
-S) cp "$FAKE_TESTS" "$4/CTestTestfile.cmake" ;;
--build) if [ -n "${FAKE_BUILD_ERROR:-}" ]; then echo '[ 50%] Building CXX object x.o'; echo "src/x.cpp:1:1: error: $FAKE_BUILD_ERROR"; exit 1; fi ;;
esac
EOF
chmod +x bin/cmake

# stand_in NAME EXIT_STATUS OUTPUT: a test that prints OUTPUT and exits.
stand_in() {
    printf 'add_test(%s "sh" "-c" "printf '"'"'%s'"'"'; exit %s")\n' "$1" "$3" "$2"
    printf 'set_tests_properties(%s PROPERTIES SKIP_RETURN_CODE "77")\n' "$1"
}
{
    stand_in t.pass 0 'all well\n'
    stand_in t.fail 1 'setting up\nFAIL: the transcript differs\n--- expected\n+++ actual\n@@ -1 +1 @@\n-a\n+b\nmore\n'
    stand_in t.skip 77 'SKIP: script is not installed (Debian: bsdutils); it gives the program a terminal\n'
    stand_in t.other 77 'SKIP (not on this platform): for Windows builds\n'
    stand_in t.part 0 'NOTE: by FUSE: exfat\nSKIP (in part): xfs (mkfs.xfs is not installed (Debian: xfsprogs))\nSKIP (in part): btrfs (mkfs.btrfs is not installed (Debian: btrfs-progs))\n'
    stand_in t.disk 77 'SKIP: needs 4 GiB of free disk\n'
} >mixed.cmake
{
    stand_in t.pass 0 'all well\n'
    stand_in t.other 77 'SKIP (not on this platform): not on Windows: POSIX signals\n'
} >complete.cmake

# check TESTS [VAR=VALUE...]: runs `tests/check.sh default` on the stand-in
# tests TESTS; its status in $status, its summary (from "=== summary ===", the
# build folder written as OUT) in ./summary.
check() {
    local tests=$1
    shift
    status=0
    rm -rf out
    env PATH="$scratch/bin:$PATH" CI= UNFCD_CHECK_DIR="$scratch/out" FAKE_TESTS="$scratch/$tests" "$@" \
        bash "$check" default >check.out 2>&1 || status=$?
    sed -n '/^=== summary ===$/,$p' check.out | sed "s|$scratch/out|OUT|g" >summary
}

# expect_summary: standard input is the summary expected, compared whole.
expect_summary() {
    if ! diff -u - summary >summary.diff; then
        fail "the summary differs (${BASH_LINENO[0]}): $(cat summary.diff)"
    fi
}

check mixed.cmake
[ "$status" -eq 1 ] || fail "exit status $status, not 1, with a failed test"
expect_summary <<'EOF'
=== summary ===
skipped: default: t.skip: script is not installed (Debian: bsdutils); it gives the program a terminal
partly skipped: default: t.part: xfs (mkfs.xfs is not installed (Debian: xfsprogs)); btrfs (mkfs.btrfs is not installed (Debian: btrfs-progs))
skipped: default: t.disk: needs 4 GiB of free disk
FAILED: default: t.fail
    FAIL: the transcript differs
    --- expected
    +++ actual
    @@ -1 +1 @@
    -a
    +b
suite       passed  failed  skipped  other-platform
default          1       1        3               1
not for this platform: 1 (not counted as skipped)
to run what was skipped for want of a tool: apt-get install bsdutils xfsprogs btrfs-progs
1 passed, 1 failed, 3 skipped
EOF
# While it runs, too, each skip is named with its note.
grep -qxF 'partly skipped: t.part: xfs (mkfs.xfs is not installed (Debian: xfsprogs)); btrfs (mkfs.btrfs is not installed (Debian: btrfs-progs))' check.out ||
    fail "the partial run is not listed as the suite runs"

# A complete machine: nothing skipped, the other platform's tests apart.
check complete.cmake
[ "$status" -eq 0 ] || fail "exit status $status, not 0, with nothing failed"
expect_summary <<'EOF'
=== summary ===
suite       passed  failed  skipped  other-platform
default          1       0        0               1
not for this platform: 1 (not counted as skipped)
1 passed, 0 failed, 0 skipped
EOF

# A build that fails: its first error line in the summary.
check complete.cmake FAKE_BUILD_ERROR="'x' was not declared in this scope"
[ "$status" -eq 1 ] || fail "exit status $status, not 1, for a failed build"
expect_summary <<'EOF'
=== summary ===
FAILED: default: the build in OUT/default failed (see OUT/default/build.log)
    src/x.cpp:1:1: error: 'x' was not declared in this scope
suite       passed  failed  skipped  other-platform
default          0       1        0               0
not for this platform: 0 (not counted as skipped)
0 passed, 1 failed, 0 skipped
EOF

finish
