#!/usr/bin/env bash
# The harness itself: a failed check fails a test however the test ends, a
# failing test's scratch directory stays on request, transcripts that differ
# show as a line diff, random_bytes gives the same data for the same name,
# make_fcd takes names that begin with '-', and each way of saying that a
# test did not run, or ran in part, says it as tests/check.sh reads it.
lib=$(cd "$(dirname "$0")" && pwd)/lib.sh
tests=$(cd "$(dirname "$0")/.." && pwd)
. "$lib"

# outcome BODY [VAR=VALUE...]: runs a test whose body is BODY in a shell of
# its own (with the harness loaded, TMPDIR in ./tmp); sets status, and
# leaves its standard error in ./err.
mkdir -p tmp
outcome() {
    local body=$1
    shift
    printf '. %q\n%s\n' "$lib" "$body" >t.sh
    status=0
    env TMPDIR="$scratch/tmp" CI= UNFCD_WINDOWS=0 UNFCD_KEEP_SCRATCH= "$@" bash t.sh >/dev/null 2>err || status=$?
}

# test body | exit status | a line its standard error holds
cases=(
    'finish|0|'
    'fail one; finish|1|1 check(s) failed'
    'fail one; exit 0|1|1 check(s) failed (the test ended early, with status 0)'
    '(fail "in a subshell"); exit 0|1|1 check(s) failed (the test ended early, with status 0)'
    'fail one; false; finish|1|FAIL: one'
    'fail one; exit 77|1|1 check(s) failed (the test ended early, with status 77)'
    'skip_or_fail "no tool"|77|SKIP: no tool'
    'require_tool no-such-tool-here "for a reason"|77|SKIP: no-such-tool-here is not installed; for a reason'
    'command() { return 1; }; require_tool script "for a terminal"|77|SKIP: script is not installed (Debian: bsdutils); for a terminal'
    'skip_part "no xfs"; finish|0|SKIP (in part): no xfs'
    'skip_part "no xfs"; fail one; finish|1|SKIP (in part): no xfs'
    'skip_platform "for Windows builds"|77|SKIP (not on this platform): for Windows builds'
    'windows_only|77|SKIP (not on this platform): for Windows builds'
    'UNFCD_WINDOWS=1; windows_only; finish|0|'
    'UNFCD_WINDOWS=1; skip_on_windows "signals"|77|SKIP (not on this platform): not on Windows: signals'
    'skip_on_windows "signals"; finish|0|'
)
for case in "${cases[@]}"; do
    IFS='|' read -r body want line <<<"$case"
    outcome "$body"
    [ "$status" -eq "$want" ] || fail "exit status $status, not $want, for: $body"
    [ -z "$line" ] || grep -qxF -- "$line" err || fail "no line '$line' on standard error for: $body: $(head -c 300 err)"
done
outcome 'skip_or_fail "no tool"' CI=true
[ "$status" -eq 1 ] || fail "exit status $status, not 1, for a skip under CI=true"
# Another platform's test is no skip for want of anything: not a failure
# under CI either.
outcome 'windows_only' CI=true
[ "$status" -eq 77 ] || fail "exit status $status, not 77, for another platform's test under CI=true"

# Every tool that a test asks for by name is known to debian_package, so
# that its note names the package to install.
# (A loop's tools, "for tool in ...", are read from its first line.)
code=$(for f in "$tests"/cli/*.sh "$tests"/cli/*.bash "$tests"/install/*.sh; do
    [ "${f##*/}" = harness.sh ] || grep -v '^ *#' "$f"
done)
for tool in $(grep -o 'require_tool [^ ]*' <<<"$code" | sed 's/^require_tool //'
    grep '^ *for tool in .*; do$' <<<"$code" | sed 's/^ *for tool in //; s/; do$//'); do
    case $tool in
    '"$tool"') ;;
    \$* | \"*) fail "a tool asked for by a variable, which this check cannot see: $tool" ;;
    *) debian_package "$tool" >/dev/null || fail "debian_package does not know $tool" ;;
    esac
done

# Scratch directories: always removed, unless kept for a test that fails.
rm -rf tmp/*
outcome 'touch here; finish'
outcome 'touch here; fail one; finish'
outcome 'touch here; exit 77' UNFCD_KEEP_SCRATCH=1
# A test's own teardown runs first, on every way out, and its failure stops
# nothing.
outcome 'down() { echo "torn down" >&2; false; }; at_exit down; touch here; exit 77'
[ "$status" -eq 77 ] || fail "exit status $status, not 77, with a teardown that fails"
grep -qxF 'torn down' err || fail "the test's teardown did not run: $(head -c 300 err)"
outcome 'down() { false; }; at_exit down; touch here; fail one; finish'
[ "$status" -eq 1 ] || fail "exit status $status, not 1, for a failed check with a teardown that fails"
[ -z "$(ls tmp)" ] || fail "scratch left behind: $(ls tmp)"
outcome 'touch here; fail one; finish' UNFCD_KEEP_SCRATCH=1
kept=$(sed -n 's/^scratch directory kept: //p' err)
if [ -z "$kept" ] || [ ! -e "$kept/here" ]; then
    fail "the failing test's scratch directory was not kept and named: $(head -c 300 err)"
fi
rm -rf tmp/*

# A transcript that differs: a line diff with every byte visible.
outcome 'printf "a\nb\xfe\r\n" >"$scratch/stdout"; printf "a\nc\n" | expect_transcript; finish'
[ "$status" -eq 1 ] || fail "exit status $status for a transcript that differs"
printf '%s\n' '--- expected' '+++ actual' '@@ -1,2 +1,2 @@' ' a$' '-c$' '+bM-~^M$' >want
grep -A5 -F -- '--- expected' err | diff want - >/dev/null || fail "no line diff of the transcripts: $(head -c 400 err)"

# random_bytes: exactly as many bytes as asked for, across the ends of its
# 64 KiB blocks; the same for the same name, other ones for another name; no
# two blocks alike.
for size in 0 1 65535 65536 65537 200000; do
    [ "$(random_bytes r "$size" | wc -c)" -eq "$size" ] || fail "random_bytes r $size gave another size"
done
random_bytes r 200000 >r.1
random_bytes r 200000 >r.2
random_bytes s 200000 >s.1
cmp -s r.1 r.2 || fail "random_bytes gave other bytes for the same name"
! cmp -s r.1 s.1 || fail "random_bytes gave the same bytes for another name"
! cmp -s <(head -c 65536 r.1) <(tail -c +65537 r.1 | head -c 65536) || fail "random_bytes repeats its block"
rm -f r.1 r.2 s.1

# call_numbers: the main thread's calls from the opening of one input up to
# the next one's, numbered in the thread as strace's when= counts them; with
# --no-transcript, the writes to descriptor 1 counted but not listed.
. "$tests/cli/inject.bash"
printf '%s\n' '7 openat(AT_FDCWD, "a.fcd", O_RDONLY) = 3' '7 write(1, "x", 1) = 1' '7 write(4, "y", 1) = 1' \
    '7 openat(AT_FDCWD, "b.fcd", O_RDONLY) = 5' '7 write(4, "z", 1) = 1' >calls.trace
[ "$(call_numbers calls.trace a.fcd b.fcd | paste -sd ' ')" = "openat 1 write 1 write 2" ] ||
    fail "call_numbers: $(call_numbers calls.trace a.fcd b.fcd | paste -sd ' ')"
[ "$(call_numbers --no-transcript calls.trace a.fcd b.fcd | paste -sd ' ')" = "openat 1 write 2" ] ||
    fail "call_numbers --no-transcript: $(call_numbers --no-transcript calls.trace a.fcd b.fcd | paste -sd ' ')"
rm calls.trace

# make_fcd with names that look like options.
for name in -x.fcd --help -; do
    make_fcd "$name" 5000
    [ "$(stat -c %s -- "./$name")" -eq 15102 ] || fail "make_fcd $name did not make a file of 15102 bytes"
    cmp -s <(tail -c 5000 -- "./$name") "./$name.expected" || fail "make_fcd $name: the image differs from ./$name.expected"
done

finish
