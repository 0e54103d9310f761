#!/usr/bin/env bash
# The signals that end the program while its output is a hidden temporary
# (the portable build, and the Linux build where unnamed temporaries are
# refused): the temporary is removed and the program still ends by that
# signal. The program is stopped mid-copy at a call found in a trace, so no
# check depends on timing.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "POSIX signals"
need_strace
# Background jobs of a script ignore SIGINT unless job control is on.
set -m
# The crash signals dump no core into the folder.
ulimit -c 0

# Every signal whose default action ends a process and that can be caught,
# but SIGXFSZ, which the program ignores (a file past the size limit fails
# its write instead); on Linux also SIGIO, SIGPWR, SIGSTKFLT and the
# real-time signals.
ending=(HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU VTALRM PROF SEGV BUS ILL FPE ABRT SYS TRAP)
if [ "$(uname -s)" = Linux ]; then
    ending+=(IO PWR STKFLT)
    for ((n = $(kill -l RTMIN); n <= $(kill -l RTMAX); n++)); do
        ending+=("$n")
    done
fi
# signal_number SIGNAL: the number of a signal given by name or number.
signal_number() {
    case $1 in
    *[!0-9]*) kill -l "$1" ;;
    *) echo "$1" ;;
    esac
}

image=$((3 * 1024 * 1024))
make_fcd img.fcd "$image"
make_fcd next.fcd 4096
touch stdout stderr expected
inputs=$(ls -A)

# The calls that make the output a hidden temporary: none on the portable
# build, which has no other kind; on Linux, O_TMPFILE refused as a file
# system without it refuses it.
hidden=()
if [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    trace_run base.trace -- img.fcd
    n=$(tmpfile_call base.trace)
    [ -n "$n" ] || fail "the Linux build asked for no unnamed temporary"
    hidden=(-e "inject=openat:error=EOPNOTSUPP:when=$n")
    rm -f IMG.ISO
fi

# The call to stop at mid-copy: the second chunk's, found in a trace of the
# same run.
trace_run hidden.trace "${hidden[@]}" -- img.fcd
grep -q '\.unfcd-.*\.tmp' hidden.trace || fail "no hidden temporary was made"
if grep -q '^[0-9]* *splice(' hidden.trace; then copy_call=splice; else copy_call=write; fi
mid=$(call_numbers hidden.trace img.fcd | awk -v c="$copy_call" '$1 == c && ++k == 3 { print $2 }')
last_write=$(call_numbers hidden.trace img.fcd | awk '$1 == "write" { n = $2 } END { print n }')
# What the program catches before it makes any output (a sanitizer's own
# handlers, say): the guard's come on top of that only while it has a file
# to remove.
in_open=$(awk '/^[0-9]+ +openat\(/ { n++ } /^[0-9]+ +openat\(AT_FDCWD, "img\.fcd"/ { print n; exit }' hidden.trace)
rm -f IMG.ISO base.trace* hidden.trace*
run_stopped -e trace=openat -e signal=SIGSTOP -e "inject=openat:signal=SIGSTOP:when=$in_open" -- img.fcd
baseline=$(caught_mask "$pid")
go_on
rm -f IMG.ISO

# start_stopped CALL NUMBER ARG...: starts the program on ARG... with the
# hidden temporary, stopped by SIGSTOP at call CALL number NUMBER; sets
# $tracer (strace) and $pid (the program), as run_stopped does.
start_stopped() {
    local call=$1 number=$2
    shift 2
    run_stopped -e "trace=openat,access,$call" -e signal=SIGSTOP "${hidden[@]}" \
        -e "inject=$call:signal=SIGSTOP:when=$number" -- "$@"
}

# only_inputs: the folder holds what it held before the run, and nothing else.
only_inputs() {
    [ "$(ls -A)" = "$inputs" ] || fail "left in the folder after $1: $(ls -A | tr '\n' ' ')"
}

# each_signal_mid_copy WAY: each of them, sent mid-copy: the temporary is
# removed, and the signal ends the program (not an exit with its status).
# The real-time signals are all caught; the first two and the last are sent.
each_signal_mid_copy() {
    local signal number s caught
    for signal in "${ending[@]}"; do
        number=$(signal_number "$signal")
        if [ "$number" -gt $(($(kill -l RTMIN) + 1)) ] && [ "$number" -lt "$(kill -l RTMAX)" ]; then
            continue
        fi
        start_stopped "$copy_call" "$mid" img.fcd || continue
        ls -A | grep -q '^\.unfcd-.*\.tmp$' || fail "$1: SIG$signal: no temporary while copying"
        caught=$(caught_mask "$pid")
        if [ "$signal" = HUP ]; then
            for s in "${ending[@]}"; do
                signal_bit "$caught" "$(signal_number "$s")" || fail "$1: signal $s is not caught while the temporary exists"
            done
            signal_bit "$(ignored_mask "$pid")" "$(kill -l XFSZ)" || fail "$1: SIGXFSZ is not ignored"
        fi
        signal_bit "$caught" "$number" || fail "$1: signal $signal is not caught while the temporary exists"
        go_on "$signal"
        [ "$status" -eq $((128 + number)) ] || fail "$1: signal $signal: exit status $status, not $((128 + number))"
        ended_by "$number"
        only_inputs "$1: signal $signal"
    done
}
if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then
    each_signal_mid_copy portable
else
    each_signal_mid_copy "O_TMPFILE refused"
fi

# Linux without /proc, where an unnamed temporary could never be named: the
# same (every access() fails, as it would there).
if [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    saved_hidden=("${hidden[@]}") saved_mid=$mid
    hidden=(-e inject=access:error=ENOENT)
    trace_run noproc.trace "${hidden[@]}" -- img.fcd
    grep -q '\.unfcd-.*\.tmp' noproc.trace || fail "no hidden temporary without /proc"
    mid=$(call_numbers noproc.trace img.fcd | awk -v c="$copy_call" '$1 == c && ++k == 3 { print $2 }')
    rm -f IMG.ISO noproc.trace*
    each_signal_mid_copy "without /proc"
    hidden=("${saved_hidden[@]}") mid=$saved_mid
fi

# A real SIGPIPE: the transcript's reader has gone, and the buffered text
# (16384 bytes) fills up during the copy, so the first write to the pipe
# comes while the temporary exists. Before img.fcd's copy the transcript
# holds 82 + 150 * 108 + 24 = 16306 bytes; its 154 dots cross the limit.
missing=()
for i in $(seq 150); do missing+=("$(printf 'm%056d' "$i")"); done
status=0
perl -e 'pipe(my $r, my $w) or die "pipe: $!"; close $r; open(STDOUT, ">&", $w) or die "dup: $!";
         exec { $ARGV[0] } @ARGV or die "exec: $!"' \
    strace -f -qq -o /dev/null "${hidden[@]}" "$UNFCD" "${missing[@]}" img.fcd 2>stderr </dev/null || status=$?
[ "$status" -eq $((128 + $(kill -l PIPE))) ] || fail "transcript reader gone: exit status $status"
only_inputs "a transcript reader that went away"

# Signals ignored when the program starts stay ignored: with SIGXFSZ ignored
# the write past the limit fails and is reported, and the temporary goes.
# (A subshell has no job control, so its background job ignores SIGINT too.)
(trap '' PIPE XFSZ; start_stopped "$copy_call" "$mid" img.fcd
 ignored=$(ignored_mask "$pid") caught=$(caught_mask "$pid")
 for s in PIPE XFSZ; do
     signal_bit "$ignored" "$(kill -l $s)" || fail "SIG$s, ignored at the start, is no longer ignored"
     ! signal_bit "$caught" "$(kill -l $s)" || fail "SIG$s, ignored at the start, is caught"
 done
 signal_bit "$caught" "$(kill -l TERM)" || fail "SIGTERM is not caught beside ignored signals"
 go_on
 [ "$status" -eq 0 ] || fail "exit status $status with SIGPIPE and SIGXFSZ ignored")
transcript_of "$(converted img.fcd "$image")" | expect_transcript
same_file img.fcd.expected IMG.ISO
rm IMG.ISO
# A real file size limit: the write past it fails, that file is not
# converted and leaves nothing, and the run goes on; the program ignores
# SIGXFSZ itself, as it stays ignored where it was when the program started.
for ignored in no yes; do
    status=0
    (ulimit -c 0 -f 1024; [ "$ignored" = no ] || trap '' XFSZ
     exec strace -f -qq -o /dev/null "${hidden[@]}" "$UNFCD" img.fcd next.fcd) >stdout 2>stderr </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "file size limit (SIGXFSZ ignored at the start: $ignored): exit status $status"
    transcript_of "CONVERTING img.fcd $(dots $((5 + 52)))
Can't write IMG.ISO
 ERROR, not converted" "$(converted next.fcd 4096)" | expect_transcript
    same_file next.fcd.expected NEXT.ISO
    rm NEXT.ISO
    only_inputs "a file size limit (SIGXFSZ ignored at the start: $ignored)"
done

# none_caught PID WHEN: PID catches none of the ending signals that it did
# not catch before it made any output.
none_caught() {
    local caught s
    caught=$(caught_mask "$1")
    for s in "${ending[@]}"; do
        if signal_bit "$caught" "$(signal_number "$s")" && ! signal_bit "$baseline" "$(signal_number "$s")"; then
            fail "signal $s is caught $2"
        fi
    done
}

# Once the temporary is gone (published), the handlers are gone too: at the
# transcript's write, nothing is caught.
start_stopped write "$last_write" img.fcd
none_caught "$pid" "after the publication"
go_on
[ "$status" -eq 0 ] || fail "exit status $status after a stop"
transcript_of "$(converted img.fcd "$image")" | expect_transcript
same_file img.fcd.expected IMG.ISO
rm IMG.ISO

# The unnamed temporary needs no handler, and none is installed.
if [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    hidden=()
    trace_run unnamed.trace -- img.fcd
    rm -f IMG.ISO
    grep -q 'O_TMPFILE' unnamed.trace || fail "no unnamed temporary on the Linux build"
    mid=$(call_numbers unnamed.trace img.fcd | awk '$1 == "splice" && ++k == 3 { print $2 }')
    rm -f unnamed.trace*
    start_stopped splice "$mid" img.fcd
    none_caught "$pid" "on the unnamed-temporary path"
    go_on TERM
    [ "$status" -eq $((128 + 15)) ] || fail "SIGTERM on the unnamed path: exit status $status"
    ended_by TERM
    only_inputs "SIGTERM on the unnamed path"
fi

finish
