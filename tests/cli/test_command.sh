#!/usr/bin/env bash
# The test command (tests/check.sh) hides nothing: each skip and partial run
# is listed with its note in the summary, the other platform's tests are
# counted apart from the skips, every package missing for the suites that
# ran (from the package list, checked before anything runs) and those the
# notes name are given as one `apt-get install` line, and each failure is
# shown with the lines that tell what went wrong, of a diff those that
# differ, with control bytes made visible; the last line stays "N passed, N
# failed, N skipped". --install installs the missing packages, and only
# those, first. It runs here on a suite of stand-in tests: a `cmake` of this
# test's own, first on the PATH, writes them into the build folder that the
# command asks it to configure, and the real ctest runs them; stand-ins for
# dpkg-query and apt-get keep a record of installed packages in ./installed.
install=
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
# dpkg-query -W -f=FORMAT PACKAGE...: "installed PACKAGE" for each that
# ./installed lists. apt-get install -y OPTION PACKAGE...: adds them to it.
# Each call of apt-get is kept in ./apt-get.calls.
cat >bin/dpkg-query <<EOF
#!/bin/sh
shift 2
for p in "\$@"; do grep -qxF "\$p" "$scratch/installed" && echo "installed \$p"; done
exit 0
EOF
cat >bin/apt-get <<EOF
#!/bin/sh
echo "\$*" >>"$scratch/apt-get.calls"
[ "\$1" = install ] || exit 0
shift 3
printf '%s\\n' "\$@" >>"$scratch/installed"
EOF
chmod +x bin/cmake bin/dpkg-query bin/apt-get
# The package list: the suite under test needs pkg-a, bsdutils and xfsprogs,
# another suite pkg-b; xfsprogs is installed (a note may name a package that
# is installed, when its tool is not on the PATH: not named then).
cat >packages.txt <<'EOF'
# package   suites            what for
pkg-a       default,windows   one thing
pkg-b       windows           another

bsdutils    default           script
xfsprogs    sanitize,default  XFS
EOF
echo xfsprogs >installed

# stand_in NAME EXIT_STATUS OUTPUT: a test that prints OUTPUT and exits.
stand_in() {
    printf 'add_test(%s "sh" "-c" "printf '"'"'%s'"'"'; exit %s")\n' "$1" "$3" "$2"
    printf 'set_tests_properties(%s PROPERTIES SKIP_RETURN_CODE "77")\n' "$1"
}
{
    stand_in t.pass 0 'all well\n'
    stand_in t.fail 1 'setting up\nFAIL: the transcript differs\n--- expected\n+++ actual\n@@ -1,4 +1,4 @@\n a$\n-b$\n+c\\033[2J^M$\n d$\n e$\nmore\n'
    stand_in t.plain 1 'FAIL: the list differs:\n2c2\n< ---\n---\n> \\376-\\001\nFAIL: and the name\n'
    stand_in t.skip 77 'SKIP: script is not installed (Debian: bsdutils); it gives the program a terminal\n'
    stand_in t.other 77 'SKIP (not on this platform): for Windows builds\n'
    stand_in t.part 0 'NOTE: by FUSE: exfat\nSKIP (in part): xfs (mkfs.xfs is not installed (Debian: xfsprogs))\nSKIP (in part): btrfs (mkfs.btrfs is not installed (Debian: btrfs-progs))\n'
    stand_in t.disk 77 'SKIP: needs 4 GiB of free disk\n'
} >mixed.cmake
{
    stand_in t.pass 0 'all well\n'
    stand_in t.other 77 'SKIP (not on this platform): not on Windows: POSIX signals\n'
} >complete.cmake

# check TESTS [VAR=VALUE...]: runs `tests/check.sh default` (with --install
# when $install is set) on the stand-in tests TESTS; its status in $status, its summary (from "=== summary ===", the
# build folder written as OUT) in ./summary.
check() {
    local tests=$1
    shift
    status=0
    rm -rf out
    env PATH="$scratch/bin:$PATH" CI= UNFCD_CHECK_DIR="$scratch/out" UNFCD_PACKAGE_LIST="$scratch/packages.txt" \
        FAKE_TESTS="$scratch/$tests" "$@" bash "$check" ${install:+--install} default >check.out 2>&1 || status=$?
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
    -b$
    +c^[[2J^M$
FAILED: default: t.plain
    FAIL: the list differs:
    < ---
    > M-~-^A
    FAIL: and the name
suite       passed  failed  skipped  other-platform
default          1       2        3               1
not for this platform: 1 (not counted as skipped)
to run what was skipped for want of a tool: apt-get install pkg-a bsdutils btrfs-progs (or, as root: bash tests/check.sh --install default)
1 passed, 2 failed, 3 skipped
EOF
# The missing packages are named before anything runs, too.
grep -qxF 'missing packages (Debian): pkg-a bsdutils' check.out || fail "the missing packages are not named up front"
[ ! -e apt-get.calls ] || fail "apt-get was called without --install: $(cat apt-get.calls)"
# While it runs, too, each skip is named with its note.
grep -qxF 'partly skipped: t.part: xfs (mkfs.xfs is not installed (Debian: xfsprogs)); btrfs (mkfs.btrfs is not installed (Debian: btrfs-progs))' check.out ||
    fail "the partial run is not listed as the suite runs"

# With --install: the missing packages of the suite, and only those, are
# installed first; then none is missing.
install=1
check complete.cmake
[ "$(cat apt-get.calls)" = "update
install -y --no-install-recommends pkg-a bsdutils" ] || fail "apt-get was called otherwise: $(cat apt-get.calls)"
grep -qxF 'tests/check.sh: installing pkg-a bsdutils' check.out || fail "--install does not say what it installs"
! grep -q '^missing packages' check.out || fail "packages named missing after --install: $(grep '^missing' check.out)"
# Once more: nothing to install, and apt-get is not called.
rm apt-get.calls
check complete.cmake
[ ! -e apt-get.calls ] || fail "apt-get was called with nothing to install: $(cat apt-get.calls)"
install=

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

# One list of packages: every package that a note of a test, or of the
# build, names is in it, and so is every one that debian_package gives for
# a tool; the README's test command is the one that CI runs.
source_dir=$(cd "$(dirname "$check")/.." && pwd)
list=$(awk '!/^[[:space:]]*(#|$)/ { print $1 }' "$source_dir/tests/packages.txt")
tools=$(sed -n '/^debian_package() {/,/^}/p' "$source_dir/tests/cli/lib.sh" | sed -n 's/^ *\([^ (]*\( | [^ )]*\)*\)) echo .*/\1/p' \
    | tr -d '|')
# (This test's own notes name packages of its stand-in list.)
named=$(grep -rhoE --exclude=test_command.sh '\(Debian: [^)]*\)' "$source_dir/tests" "$source_dir/cmake" \
    "$source_dir/CMakeLists.txt" | sed 's/^(Debian: //; s/)$//'; for tool in $tools; do debian_package "$tool"; done)
for package in $(tr -s ', ' '\n' <<<"$named" | grep -xE '[a-z0-9][a-z0-9+.-]+' | sort -u); do
    grep -qxF "$package" <<<"$list" || fail "tests/packages.txt does not list $package"
done
grep -qxF '    bash tests/check.sh --install' "$source_dir/README.md" || fail "README.md gives no 'bash tests/check.sh --install'"
[ "$(grep -v '^ *\(#\|$\)' "$source_dir/.ci/run" | tail -n 1)" = 'bash tests/check.sh --install' ] ||
    fail ".ci/run does not end by running the README's test command"

finish
