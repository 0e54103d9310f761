#!/usr/bin/env bash
# The output name holds nothing or the whole image: whatever stops the
# program (SIGKILL, SIGINT, SIGTERM before, during and after the copy), and
# when the name is taken by someone else during the copy.
. "$(dirname "$0")/lib.sh"
skip_on_windows "POSIX signals and /proc"

# Background jobs of a script ignore SIGINT unless job control is on.
set -m

make_fcd img.fcd $((256 * 1024 * 1024))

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

check_outcome() {
    if [ -e IMG.ISO ]; then
        same_file img.fcd.expected IMG.ISO
    fi
    if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then
        # Without unnamed temporaries, a killed run may leave its hidden
        # temporary behind; nothing else.
        rm -f .unfcd-*.tmp
    fi
    no_temporaries
    rm -f IMG.ISO
}

# started PID: waits until PID runs the program (a signal that reaches bash's
# child before its exec would end the shell's copy, not the program).
program=$(readlink -f "$UNFCD")
started() {
    for _ in $(seq 5000); do
        [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$program" ] && return 0
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.001
    done
}

during=0
for signal in KILL INT TERM; do
    for moment in start during finished; do
        "$UNFCD" img.fcd >/dev/null 2>&1 </dev/null &
        pid=$!
        started "$pid"
        case $moment in
        during)
            for _ in $(seq 2000); do
                copying "$pid" && break
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.001
            done
            copying "$pid" && during=$((during + 1)) ;;
        finished)
            wait "$pid" || true ;;
        esac
        kill -s "$signal" "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        check_outcome
    done
done
[ "$during" -gt 0 ] || fail "no signal landed during the copy"

# After an interrupted run, the next one converts normally.
"$UNFCD" img.fcd >/dev/null 2>&1 </dev/null &
pid=$!
started "$pid"
for _ in $(seq 2000); do copying "$pid" && break; sleep 0.001; done
kill -s INT "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
rm -f .unfcd-*.tmp IMG.ISO
run_unfcd img.fcd
transcript_of "$(converted img.fcd $((256 * 1024 * 1024)))" | expect_transcript
same_file img.fcd.expected IMG.ISO

# The name is taken while the copy runs: the copy's dots, then the refusal;
# what the other party put there stays, and no temporary is left.
rm -f IMG.ISO
image_dots=$(dots $((5 + (256 * 1024 * 1024 + 20479) / 20480 + 1)))
taken=0
for _ in 1 2 3 4 5; do
    (exec -a unfcd "$UNFCD" img.fcd) >stdout 2>stderr </dev/null &
    pid=$!
    started "$pid"
    for _ in $(seq 2000); do copying "$pid" && break; sleep 0.001; done
    # ln fails, rather than replace, if the image was published already.
    ln -s someone-else IMG.ISO 2>/dev/null && taken=1
    wait "$pid" || fail "exit status $? when the name was taken"
    [ "$taken" = 1 ] && break
    rm -f IMG.ISO
done
if [ "$taken" = 1 ]; then
    transcript_of "CONVERTING img.fcd $image_dots
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" | expect_transcript
    [ "$(readlink IMG.ISO)" = someone-else ] || fail "the name taken meanwhile was replaced"
    no_temporaries
else
    fail "could not take the name during the copy"
fi

finish
