#!/usr/bin/env bash
# The output name holds nothing or the whole image: whatever stops the
# program (SIGKILL, SIGINT, SIGTERM before and during the copy, or nothing at
# all), and when the name is taken by someone else during the copy.
#
# Each moment is reached without any timing: the program runs under strace,
# which stops it (SIGSTOP) as it enters a given call on the input, such as
# the third read of the image. The test looks at the stopped program, sends
# the signal, and lets it go on (SIGCONT).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "POSIX signals and /proc"
need_strace

# Background jobs of a script ignore SIGINT unless job control is on, and
# the program would inherit that.
set -m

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

# stopped_at CALLS N: starts "unfcd img.fcd" (transcript in ./stdout),
# stopped on entering its Nth call, of those named in CALLS, on img.fcd (see
# run_stopped). On the Linux build the image is read by splice(), on the
# portable one by read().
stopped_at() {
    run_stopped -P img.fcd -e trace="$1" -e inject="$1":signal=SIGSTOP:when="$2" -- img.fcd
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
        ended_by "$signal"
        check_outcome "$signal"
    fi
    # During the copy: the output holds data, the name is still free.
    if stopped_at splice,read 3; then
        copying "$pid" || fail "no output with data open during the copy ($signal)"
        absent IMG.ISO
        go_on "$signal"
        ended_by "$signal"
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
