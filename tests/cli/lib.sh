# Shared by the end-to-end tests. Each test runs the built program (path in
# $UNFCD) in a scratch directory of its own and compares the whole transcript
# byte for byte.
#
# A Windows build runs under the command in $UNFCD_RUNNER (such as "wine"),
# and UNFCD_WINDOWS=1 says that the program is a Windows one: its transcript
# has CR LF line ends, and its argument 0 is the program's Windows path.
set -euo pipefail

: "${UNFCD:?set UNFCD to the program under test}"
export LC_ALL=C
# Keeps the program from clearing the terminal that runs the tests.
export TERM=dumb
UNFCD_RUNNER=${UNFCD_RUNNER:-}
UNFCD_WINDOWS=${UNFCD_WINDOWS:-0}
if [ -n "$UNFCD_RUNNER" ]; then
    # Headless: nothing may try to open a window.
    unset DISPLAY WAYLAND_DISPLAY
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/unfcd-test.XXXXXX")
# One line per failed check, kept in a file so that checks which run in a
# subshell (the end of a pipeline, say) count as well.
failure_log=$(mktemp "${TMPDIR:-/tmp}/unfcd-failures.XXXXXX")
# Only the test's own shell cleans up: a child that bash has forked but not
# yet replaced by a program runs this trap too when a signal ends it.
test_shell=$BASHPID

# The way out of every test, however it ends (finish, an early exit, set -e):
# a failed check fails the test even then. UNFCD_KEEP_SCRATCH=1 keeps the
# scratch directory of a test that fails. A test that mounts or starts
# something names its own teardown with `at_exit FUNCTION`, which runs first,
# and whose failures stop nothing.
exit_hook=
on_exit() {
    local status=$? count
    [ "$BASHPID" = "$test_shell" ] || return 0
    if [ -n "$exit_hook" ]; then
        set +e
        "$exit_hook"
    fi
    count=$(wc -l <"$failure_log" 2>/dev/null || echo 0)
    if [ "$count" -gt 0 ] && { [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; }; then
        printf '%d check(s) failed (the test ended early, with status %d)\n' "$count" "$status" >&2
        status=1
    fi
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ "${UNFCD_KEEP_SCRATCH:-0}" = 1 ]; then
        printf 'scratch directory kept: %s\n' "$scratch" >&2
    else
        chmod -R u+rwX "$scratch" 2>/dev/null
        rm -rf "$scratch"
    fi
    rm -f "$failure_log"
    exit "$status"
}
trap on_exit EXIT
at_exit() { exit_hook=$1; }
cd "$scratch"

failures=0

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    local message=$*
    printf '%s\n' "${message//$'\n'/ }" >>"$failure_log"
    failures=$((failures + 1))
}

# Ends the test: exit status 1 when any check failed.
finish() {
    failures=$(wc -l <"$failure_log")
    if [ "$failures" -gt 0 ]; then
        printf '%d check(s) failed\n' "$failures" >&2
        exit 1
    fi
    exit 0
}

# random_bytes NAME SIZE: SIZE bytes of pseudo-random data on standard
# output, the same on every run for the same NAME in the same test, so that a
# failure replays exactly; other names, or other tests, get other data. The
# seed is the CRC of the test's file name and NAME. The data are a 64 KiB
# block of perl's drand48 (the same on every host for a seed), XORed in each
# block with the block's number, so that no two blocks are alike: faster than
# /dev/urandom. perl is part of every Debian system.
random_bytes() {
    local seed
    seed=$(printf '%s/%s' "${0##*/}" "$1" | cksum)
    perl -e '
        use strict;
        use warnings;
        my ($seed, $size) = @ARGV;
        srand($seed);
        my $block = pack("L*", map { int(rand(4294967296)) } 1 .. 16384);
        binmode STDOUT;
        for (my $n = 0; $size > 0; ++$n, $size -= 65536) {
            my $out = $block ^ (pack("Q<", $n) x 8192);
            print(substr($out, 0, $size < 65536 ? $size : 65536)) or die "random_bytes: $!\n";
        }
        close(STDOUT) or die "random_bytes: $!\n";' "${seed%% *}" "$2"
}

# make_fcd NAME DATA_BYTES: an FCD file whose header is 10102 bytes of 'H'
# and whose image is DATA_BYTES of random data (random_bytes NAME); the image
# is kept as NAME.expected for comparing the result with. NAME may begin
# with '-'.
make_fcd() {
    local name=$1 size=$2
    random_bytes "$name" "$size" >"$name.expected"
    { head -c 10102 /dev/zero | tr '\0' H; cat <"$name.expected"; } >"$name"
}

# make_fcds DIR COUNT DATA_BYTES: a new folder DIR of COUNT FCD files
# (make_fcd), DIR/f10.fcd, DIR/f11.fcd and on; their names are left in the
# array `args`, in that order.
make_fcds() {
    local i
    mkdir "$1"
    args=()
    for ((i = 10; i < 10 + $2; ++i)); do
        make_fcd "$1/f$i.fcd" "$3"
        args+=("$1/f$i.fcd")
    done
}

# on_windows: true when the program under test is a Windows build.
on_windows() {
    [ "$UNFCD_WINDOWS" = 1 ]
}

# flushes_together [DIR]: whether outputs under 1 MiB made in DIR (default:
# the current folder) are flushed with each other, by flushes of the whole
# file system, rather than each on its own: Linux 5.8 or later, and ext4
# (ext2 and ext3 too), XFS or Btrfs. 1 MiB or more: each on its own.
flushes_together() {
    [ "$(uname -s)" = Linux ] && ! on_windows || return 1
    local release major minor
    release=$(uname -r)
    major=${release%%.*}
    minor=${release#*.}
    minor=${minor%%[!0-9]*}
    [ "$major" -gt 5 ] || { [ "$major" -eq 5 ] && [ "$minor" -ge 8 ]; } || return 1
    [ "${UNFCD_PORTABLE:-0}" != 1 ] || return 1
    case $(stat -f -c %T "${1:-.}") in
    ext2/ext3 | xfs | btrfs) return 0 ;;
    esac
    return 1
}

# How a test says that it did not run, or ran only in part; tests/check.sh
# reads these lines from the test's output and counts them apart:
#   SKIP: NOTE                        not run here, for want of a tool (the
#                                     note then names its Debian package,
#                                     "(Debian: PACKAGE...)"), root or disk
#   SKIP (not on this platform): NOTE not for this platform's builds (a
#                                     Windows-only test of a POSIX build, and
#                                     the reverse); nothing to install
#   SKIP (in part): NOTE              the test ran and passed, but without
#                                     the cases that NOTE names

# skip_or_fail REASON: ends the test as skipped, with REASON as the note; under
# CI (CI=true), where everything the tests need is installed, as failed.
skip_or_fail() {
    if [ "${CI:-}" = true ]; then
        fail "$* (CI=true: nothing may be skipped)"
        exit 1
    fi
    printf 'SKIP: %s\n' "$*" >&2
    exit 77
}

# skip_part REASON: the test goes on without the cases that REASON names; it
# is then listed among the skips with REASON as the note. A test that must
# not lose them under CI checks that itself.
skip_part() {
    printf 'SKIP (in part): %s\n' "$*" >&2
}

# debian_package COMMAND: the Debian package that installs COMMAND, for the
# notes of the tests that need it (the harness test checks that every tool
# a test asks for is known here).
debian_package() {
    case $1 in
    losetup | mount | umount) echo mount ;;
    mountpoint | fallocate | setpriv) echo util-linux ;;
    script) echo bsdutils ;;
    timeout | truncate) echo coreutils ;;
    groff) echo groff-base ;;
    man) echo man-db ;;
    readelf) echo binutils ;;
    cpack | cmake) echo cmake ;;
    dpkg | dpkg-deb | dpkg-query) echo dpkg ;;
    dpkg-shlibdeps | dpkg-parsechangelog) echo dpkg-dev ;;
    mkfs.ext4) echo e2fsprogs ;;
    x86_64-w64-mingw32-objdump | x86_64-w64-mingw32-strings) echo binutils-mingw-w64-x86-64 ;;
    gzip | strace | xorriso | lintian) echo "$1" ;;
    /usr/bin/time) echo time ;;
    *) return 1 ;;
    esac
}

# require_tool COMMAND [WHY]: skip_or_fail unless COMMAND is installed; the
# note names the Debian package that has it.
require_tool() {
    local package
    command -v "$1" >/dev/null 2>&1 && return 0
    package=$(debian_package "$1") && package=" (Debian: $package)"
    skip_or_fail "$1 is not installed$package${2:+; $2}"
}

# skip_platform REASON: ends a test that is not for the build under test
# as skipped, not on this platform.
skip_platform() {
    printf 'SKIP (not on this platform): %s\n' "$*" >&2
    exit 77
}

# windows_only: ends the test unless the program under test is a Windows
# build.
windows_only() {
    on_windows || skip_platform "for Windows builds"
}

# skip_on_windows REASON: ends a test that cannot run against a Windows
# build (POSIX permissions, signals, resource limits, terminals, symbolic
# links) as not on this platform.
skip_on_windows() {
    if on_windows; then
        skip_platform "not on Windows: $*"
    fi
}

# Wine's own programs, run by their full names: Wine runs a bare name (cmd)
# through start.exe and ShellExecuteEx, one process more, which with many
# tests at once now and then fails ("ShellExecuteEx failed: Internal error").
CMD_EXE='C:\windows\system32\cmd.exe'
ATTRIB_EXE='C:\windows\system32\attrib.exe'

# win_path PATH: the name under which a Windows program run by Wine sees the
# absolute host path PATH (Wine's drive Z: is the host's root).
win_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

# PROGRAM_NAME: argument 0 as the usage screen shows it, upper-cased.
if on_windows; then
    PROGRAM_NAME=$(win_path "$UNFCD" | tr a-z A-Z)
else
    PROGRAM_NAME=UNFCD
fi

# run_unfcd ARG...: runs the program as "unfcd", with standard output in
# ./stdout and standard error in ./stderr; checks for exit status 0 and
# nothing on standard error.
run_unfcd() {
    local status=0
    if [ -n "$UNFCD_RUNNER" ]; then
        # Wine takes host names and arguments as UTF-8 only in a UTF-8 locale.
        # shellcheck disable=SC2086 # the runner may be a command with options
        LC_ALL=C.UTF-8 $UNFCD_RUNNER "$UNFCD" "$@" >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
    else
        (exec -a unfcd "$UNFCD" "$@") >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
    fi
    [ "$status" -eq 0 ] || fail "exit status $status for: unfcd $*"
    [ ! -s "$scratch/stderr" ] || fail "standard error not empty for: unfcd $*: $(head -c 300 "$scratch/stderr")"
}

# run_command_line LINE: runs a Windows build with LINE after its name on
# the command line, byte for byte: typed into a batch file that the command
# interpreter runs, which passes it on as it stands (Wine itself quotes each
# argument that holds a blank, as run_unfcd hands them over). As run_unfcd
# otherwise.
run_command_line() {
    local status=0
    printf '@"%s" %s\r\n' "$(win_path "$UNFCD")" "$1" >"$scratch/.run.bat"
    # shellcheck disable=SC2086 # the runner may be a command with options
    LC_ALL=C.UTF-8 $UNFCD_RUNNER "$CMD_EXE" /c "$(win_path "$scratch")\\.run.bat" \
        >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status for: unfcd $1"
    [ ! -s "$scratch/stderr" ] || fail "standard error not empty for: unfcd $1: $(head -c 300 "$scratch/stderr")"
}

# dots N: N progress dots.
dots() {
    local n=$1
    printf '%*s' "$n" '' | tr ' ' .
}

# The fixed parts of every transcript ("■" stands for the bullet byte 0xFE).
RULE_CONVERTING="--[ CONVERTING ]$(printf '%64s' '' | tr ' ' -)"
CREDITS="
--[ CREDITS ]$(printf '%67s' '' | tr ' ' -) ■ Programmed by Vantorel
"

# converted NAME DATA_BYTES: the line of a clean conversion.
converted() {
    local data=$2
    printf 'CONVERTING %s %s. success' "$1" "$(dots $((5 + (data + 20479) / 20480 + 1)))"
}

# expect_transcript: standard input is the expected transcript, with "■"
# for the bullet byte and "\n" for a line end (CR LF on Windows, where the
# text is in code page 437); compared with ./stdout byte for byte.
expect_transcript() {
    local expected="$scratch/expected"
    if on_windows; then
        # Redirected, a Windows build writes in the OEM code page: 437 under
        # Wine here, in which ■ is the byte 0xFE.
        iconv -f UTF-8 -t CP437 | sed -z 's/\n/\r\n/g' >"$expected"
    else
        sed 's/■/\xfe/g' >"$expected"
    fi
    if ! cmp -s "$expected" "$scratch/stdout"; then
        fail "transcript differs (${BASH_SOURCE[1]##*/}:${BASH_LINENO[0]}):"
        # Line by line, with every byte visible: "$" ends a line, "^M" is a
        # CR, "M-~" the bullet byte 0xFE.
        diff -u --label expected --label actual <(cat -A "$expected") <(cat -A "$scratch/stdout") \
            | head -40 >&2 || true
    fi
}

# transcript_of LINE...: the whole transcript of a run over file names whose
# status lines are LINE...
transcript_of() {
    printf '\n%s\n' "$RULE_CONVERTING"
    local line
    for line in "$@"; do
        printf '%s\n' "$line"
    done
    printf '%s\n' "$CREDITS"
}

# same_file A B: A and B exist and hold the same bytes.
same_file() {
    if [ ! -f "$2" ]; then
        fail "$2 was not written"
    elif ! cmp -s "$1" "$2"; then
        fail "$2 differs from $1"
    fi
}

# absent NAME: nothing at all stands under NAME.
absent() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        fail "$1 should not exist"
    fi
}

# no_temporaries [DIR]: no temporary file of ours is left behind.
no_temporaries() {
    local left
    left=$(find "${1:-.}" -name '.unfcd-*' 2>/dev/null | head -5)
    [ -z "$left" ] || fail "temporaries left behind: $left"
}

# as_nobody CMD...: runs CMD as an unprivileged user (dropping from root, as
# CI runs; a developer who is not root is unprivileged already).
as_nobody() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
    else
        "$@"
    fi
}

# run_unfcd_as_nobody ARG...: run_unfcd, unprivileged. The program is copied
# into the scratch directory first, since the build tree may lie where that
# user cannot reach.
run_unfcd_as_nobody() {
    local status=0 program="$scratch/.program/unfcd"
    if [ ! -x "$program" ]; then
        mkdir -p "$scratch/.program"
        cp "$UNFCD" "$program"
        chmod 755 "$scratch" "$scratch/.program" "$program"
    fi
    as_nobody bash -c 'exec -a unfcd "$0" "$@"' "$program" "$@" >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status for: unfcd $* (unprivileged)"
    [ ! -s "$scratch/stderr" ] || fail "standard error not empty for: unfcd $*: $(head -c 300 "$scratch/stderr")"
}

# ---- Status lines of the argument-file and mask tests -----------------------

# cant_open NAME: the line of a name that cannot be opened (a mask that
# matched nothing, an argument file that was not read).
cant_open() {
    printf 'CONVERTING %s \nCan'"'"'t open file\n ERROR, not converted' "$1"
}

# exists_already NAME: the line of a name whose output exists already.
exists_already() {
    printf 'CONVERTING %s ...\nResulting file already exist, delete it if you want me to convert the file\n ERROR, not converted' "$1"
}
