#!/usr/bin/env bash
# A transcript redirected to a file, and a signal that ends the run: the file
# holds every line that had its status word before the signal, byte for byte,
# though the transcript is not written to a terminal (the lines of a run that
# goes to its end are the same bytes, written as each line ends).
#
# The program is stopped mid-copy of the last file (an injected SIGSTOP at a
# call found in a trace of the same run), so no check depends on timing. The
# files before it are refusals, whose lines end at once, and conversions in a
# run without threads (pthread_create refused), whose lines end before the
# next file is opened; where the outputs are published beside the next files
# when a line ends is not fixed at the stop, and is left out.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace and POSIX signals"
need_strace
# Background jobs of a script ignore SIGINT unless job control is on.
set -m
ulimit -c 0

make_fcd a.fcd 4096
make_fcd b.fcd 6144
make_fcd big.fcd $((3 * 51 * 20480))
head -c 10102 /dev/zero >short.fcd
touch stdout stderr
no_thread=(-e inject=clone3:error=EAGAIN -e inject=clone:error=EAGAIN)
too_short="CONVERTING short.fcd .
File too short
 ERROR, not converted"

# log_before_signal ARGUMENTS: the transcript up to the line of the file
# being copied when the signal came, without it: "\n", the rule and the
# lines given.
log_before_signal() {
    printf '\n%s\n' "$RULE_CONVERTING"
    local line
    for line in "$@"; do
        printf '%s\n' "$line"
    done
}

for config in "serial|a.fcd missing.fcd b.fcd short.fcd big.fcd" "threads|missing.fcd short.fcd big.fcd"; do
    name=${config%%|*}
    read -r -a files <<<"${config#*|}"
    options=()
    lines=()
    case $name in
    serial)
        options=("${no_thread[@]}")
        lines=("$(converted a.fcd 4096)" "$(cant_open missing.fcd)" "$(converted b.fcd 6144)" "$too_short") ;;
    threads) lines=("$(cant_open missing.fcd)" "$too_short") ;;
    esac
    # The whole run, for its call numbers and its full transcript.
    trace_run "$name.trace" "${options[@]}" -e trace=openat,splice,read,write,clone,clone3 -- "${files[@]}"
    cp "$name.trace.out" stdout
    transcript_of "${lines[@]}" "$(converted big.fcd $((3 * 51 * 20480)))" | expect_transcript
    rm -f A.ISO B.ISO BIG.ISO
    if grep -q '^[0-9]* *splice(' "$name.trace"; then copy_call=splice; else copy_call=read; fi
    mid=$(call_numbers "$name.trace" big.fcd | awk -v c="$copy_call" '$1 == c && ++k == 2 { print $2 }')
    for signal in TERM INT; do
        run_stopped "${options[@]}" -e "trace=$copy_call,clone,clone3" -e "inject=$copy_call:signal=SIGSTOP:when=$mid" \
            -- "${files[@]}" || continue
        go_on "$signal"
        ended_by "$signal"
        log_before_signal "${lines[@]}" | expect_transcript
        absent BIG.ISO
        no_temporaries
        rm -f A.ISO B.ISO
    done
done

finish
