#!/usr/bin/env bash
# The signals on the threads that publish outputs (Linux, whose /proc shows
# each thread's mask):
#  1. a publishing thread blocks the ending signals that come from outside
#     (they are the main thread's), and not the faults that its own
#     instructions raise (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS);
#  2. such a fault on a publishing thread, while its output is a hidden
#     temporary, is cleaned up as on the main thread: the temporary goes, and
#     the fault ends the program.
# The thread is stopped by strace at its first flush (before any naming, so
# it has no signal blocked for a moment of its own), found by its count.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "POSIX signals"
[ -r /proc/self/task ] || skip_or_fail "no /proc with each thread's status"
need_strace
require_tool perl "it sends a signal to one thread (tgkill)"
ulimit -c 0

make_fcd a.fcd 4096
make_fcd b.fcd 6144
touch stdout stderr
touch expected
inputs=$(ls -A)
hidden=()
if [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    hidden=(-e inject=access:error=ENOENT)
fi

# The thread's flush: the first fdatasync (or fsync) of a thread.
trace_run base.trace -- a.fcd
if grep -q '^[0-9]* *fdatasync(' base.trace; then flush=fdatasync; else flush=fsync; fi
rm -f A.ISO base.trace*

# The asynchronous ending signals, and the faults.
asynchronous=(HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU VTALRM PROF ABRT)
if [ "$(uname -s)" = Linux ]; then
    asynchronous+=(IO PWR STKFLT)
    for ((n = $(kill -l RTMIN); n <= $(kill -l RTMAX); n++)); do
        asynchronous+=("$n")
    done
fi
faults=(SEGV BUS FPE ILL TRAP SYS)
signal_number() {
    case $1 in
    *[!0-9]*) kill -l "$1" ;;
    *) echo "$1" ;;
    esac
}

# blocked_mask TID: the signals that thread TID of $pid blocks (hexadecimal).
blocked_mask() {
    awk '/^SigBlk:/ { print $2 }' "/proc/$pid/task/$1/status"
}

# ---- 1. The threads' mask ----------------------------------------------------

for way in "unnamed|" "hidden|${hidden[*]}"; do
    name=${way%%|*}
    read -r -a options <<<"${way#*|}"
    run_stopped "${options[@]}" -e "trace=$flush,access" -e "inject=$flush:signal=SIGSTOP:when=1" -- a.fcd b.fcd || continue
    threads=0
    for task in /proc/"$pid"/task/*; do
        tid=${task##*/}
        [ "$tid" != "$pid" ] || continue
        threads=$((threads + 1))
        mask=$(blocked_mask "$tid")
        for s in "${asynchronous[@]}"; do
            signal_bit "$mask" "$(signal_number "$s")" || fail "$name: thread $tid does not block signal $s (SigBlk $mask)"
        done
        for s in "${faults[@]}"; do
            ! signal_bit "$mask" "$(kill -l "$s")" || fail "$name: thread $tid blocks SIG$s (SigBlk $mask)"
        done
    done
    [ "$threads" -gt 0 ] || fail "$name: no publishing thread at its flush"
    go_on
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
    transcript_of "$(converted a.fcd 4096)" "$(converted b.fcd 6144)" | expect_transcript
    same_file a.fcd.expected A.ISO
    same_file b.fcd.expected B.ISO
    rm -f A.ISO B.ISO
done

# ---- 2. A fault on a publishing thread ---------------------------------------

# Stopped as a.fcd's thread enters its flush, a.fcd's output is its hidden
# temporary; the fault is sent to that thread alone (tgkill), as its own
# instruction would raise it.
for s in SEGV BUS; do
    run_stopped "${hidden[@]}" -e "trace=$flush,access" -e "inject=$flush:signal=SIGSTOP:when=1" -- a.fcd || continue
    ls -A | grep -q '^\.unfcd-.*\.tmp$' || fail "SIG$s: no hidden temporary while the thread flushes it"
    thread=
    for task in /proc/"$pid"/task/*; do
        [ "${task##*/}" = "$pid" ] || thread=${task##*/}
    done
    if [ -z "$thread" ]; then
        fail "SIG$s: no publishing thread"
        go_on KILL
        continue
    fi
    perl -e 'require "syscall.ph"; syscall(&SYS_tgkill, $ARGV[0] + 0, $ARGV[1] + 0, $ARGV[2] + 0) == 0 or die "tgkill: $!\n"' \
        "$pid" "$thread" "$(kill -l "$s")" || fail "SIG$s: not sent to thread $thread"
    go_on
    ended_by "$s"
    absent A.ISO
    [ "$(ls -A)" = "$inputs" ] || fail "SIG$s on the publishing thread left: $(ls -A | tr '\n' ' ')"
done

finish
