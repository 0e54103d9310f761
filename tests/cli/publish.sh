#!/usr/bin/env bash
# The output name holds nothing or the whole image: whatever stops the
# program (SIGKILL, SIGINT, SIGTERM before and during the copy, or nothing at
# all), and when the name is taken by someone else during the copy.
#
# Each moment is reached without any timing: the program runs under strace,
# which stops it (SIGSTOP) as it enters a given call on the input, such as
# the third read of the image. The test looks at the stopped program, sends
# the signal, and lets it go on (SIGCONT).
. "$(dirname "$0")/lib.sh"
skip_on_windows "POSIX signals and /proc"
require_tool strace "it stops the program at a known point of the copy"
strace -f -o /dev/null true 2>/dev/null || skip_or_fail "strace cannot trace here (ptrace is not allowed)"

# Background jobs of a script ignore SIGINT unless job control is on, and
# the program would inherit that.
set -m
# LeakSanitizer cannot run under a tracer; the other tests look for leaks.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

size=$((16 * 1024 * 1024))
make_fcd img.fcd "$size"

# copying PID: whether PID has an output file open that already holds data.
copying() {
    local fd
    for fd in /proc/"$1"/fd/*; do
        case $(readlink "$fd" 2>/dev/null) in
        "$scratch"/*ISO* | "$scratch"/.unfcd-* | "$scratch/#"*)
            [ "$(stat -L -c %s "$fd" 2>/dev/null || echo 0)" -gt 0 ] && return 0 ;;
        esac
    done
    return 1
}

# stopped_at CALLS N: starts "unfcd img.fcd" (transcript in ./stdout) and
# returns once it is stopped on entering its Nth call, of those named in
# CALLS, on img.fcd. Sets pid (the program) and tracer (strace, whose exit
# status is the program's); fd 3 reads strace's log. On the Linux build the
# image is read by splice(), on the portable one by read().
stopped_at() {
    local calls=$1 when=$2 line
    pid=
    exec 3< <(exec strace -f -qq -o /dev/fd/4 -P img.fcd -e trace="$calls" \
        -e inject="$calls":signal=SIGSTOP:when="$when" \
        -- "$UNFCD" img.fcd 4>&1 >"$scratch/stdout" 2>"$scratch/stderr" </dev/null)
    tracer=$!
    # strace writes "PID --- stopped by SIGSTOP ---" once the program has
    # stopped; the log ends if it never does.
    while IFS= read -r line <&3; do
        case $line in
        *'--- stopped by SIGSTOP ---')
            pid=${line%% *}
            return 0 ;;
        esac
    done
    fail "the program never reached call $when of $calls on its input; strace: $(head -c 300 "$scratch/stderr")"
    return 1
}

# go_on [SIGNAL]: sends SIGNAL to the stopped program, lets it continue, and
# waits until it and strace are gone; sets status to strace's exit status.
go_on() {
    if [ -n "${1:-}" ]; then
        kill -s "$1" "$pid" 2>/dev/null || true
    fi
    kill -s CONT "$pid" 2>/dev/null || true
    cat <&3 >/dev/null
    exec 3<&-
    status=0
    wait "$tracer" || status=$?
}

# check_outcome [SIGNAL]: the name holds nothing or the whole image, and no
# temporary is left.
check_outcome() {
    if [ -e IMG.ISO ]; then
        same_file img.fcd.expected IMG.ISO
    fi
    if [ "${UNFCD_PORTABLE:-0}" = 1 ] && [ "${1:-}" = KILL ]; then
        # Without unnamed temporaries, SIGKILL (which no program can catch)
        # may leave the hidden temporary behind; nothing else. The signals
        # that can be caught remove it.
        rm -f .unfcd-*.tmp
    fi
    no_temporaries
    rm -f IMG.ISO
}

for signal in KILL INT TERM; do
    # Before the copy: stopped as it opens the input; nothing written yet.
    if stopped_at openat 1; then
        absent IMG.ISO
        ! copying "$pid" || fail "an output held data before the copy began"
        go_on "$signal"
        check_outcome "$signal"
    fi
    # During the copy: the output holds data, the name is still free.
    if stopped_at splice,read 3; then
        copying "$pid" || fail "no output with data open during the copy ($signal)"
        absent IMG.ISO
        go_on "$signal"
        absent IMG.ISO
        check_outcome "$signal"
    fi
done

# Finished: the whole image is there; a signal can no longer reach the run.
(exec -a unfcd "$UNFCD" img.fcd) >/dev/null 2>&1 </dev/null || fail "exit status $? of a run left alone"
same_file img.fcd.expected IMG.ISO
check_outcome

# After an interrupted run, the next one converts normally.
if stopped_at splice,read 3; then
    go_on INT
fi
no_temporaries
rm -f IMG.ISO
run_unfcd img.fcd
transcript_of "$(converted img.fcd "$size")" | expect_transcript
same_file img.fcd.expected IMG.ISO

# The name is taken while the copy runs: the copy's dots, then the refusal;
# what the other party put there stays, and no temporary is left.
rm -f IMG.ISO
if stopped_at splice,read 3; then
    ln -s someone-else IMG.ISO || fail "IMG.ISO stood there before the copy ended"
    go_on
    [ "$status" -eq 0 ] || fail "exit status $status when the name was taken"
    transcript_of "CONVERTING img.fcd $(dots $((5 + (size + 20479) / 20480 + 1)))
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" | expect_transcript
    [ "$(readlink IMG.ISO)" = someone-else ] || fail "the name taken meanwhile was replaced"
    no_temporaries
fi

finish
