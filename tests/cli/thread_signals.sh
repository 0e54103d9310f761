#!/usr/bin/env bash
# The signals on the threads that publish outputs (Linux, whose /proc shows
# each thread's mask):
#  1. a publishing thread blocks the ending signals that come from outside
#     (they are the main thread's), and not the faults that its own
#     instructions raise (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS);
#  2. such a fault on a publishing thread, while its output is a hidden
#     temporary, is cleaned up as on the main thread: the temporary goes, and
#     the fault ends the program;
#  3. a signal that comes while a thread names an output waits for the
#     naming asleep (the main thread's sleeps are in the trace), not by
#     spinning, and the image is then left whole under its name;
#  4. where the naming is a hard link, a temporary's name that is gone when
#     the thread removes it (that handler removed it meanwhile) leaves the
#     image under its new name.
# In 1 and 2 the thread is stopped by strace at its first flush (before any
# naming, so it has no signal blocked for a moment of its own), found by its
# count; in 3 strace holds the naming back, and the signal is sent once the
# thread is seen in that call (/proc), long before the hold ends. strace's
# log goes to a file; nothing waits for a time, only for a state (a line in
# the log, a call in /proc), looked at every hundredth of a second.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "POSIX signals"
[ -r /proc/self/task ] || skip_or_fail "no /proc with each thread's status"
need_strace
# perl (on every Debian system) sends a signal to one thread (tgkill) and
# names the system calls, by its syscall.ph.
perl -e 'require "syscall.ph"' 2>/dev/null || skip_or_fail "perl has no syscall.ph (Debian: perl)"
ulimit -c 0

# 1 MiB and more: each output is flushed on its own thread (smaller ones may
# be flushed together, by a thread for all: flush_together.sh).
a_size=$((1024 * 1024 + 4096))
b_size=$((1024 * 1024 + 6144))
make_fcd a.fcd "$a_size"
make_fcd b.fcd "$b_size"
touch stdout stderr expected
inputs=$(ls -A)
hidden_ways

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

# traced STRACE_OPTION... -- ARG...: starts the program on ARG... under
# strace in the background, its log in ./trace.log; sets tracer (a shell
# that waits for strace and writes its exit status to ./trace.status) and,
# once strace has started it, pid (the program).
traced() {
    local options=()
    while [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    rm -f trace.log trace.status
    (
        status=0
        strace -f -qq -o trace.log -e signal=all "${options[@]}" "$UNFCD" "$@" >stdout 2>stderr </dev/null || status=$?
        echo "$status" >trace.status
    ) 2>/dev/null &
    tracer=$!
    pid=
    while [ -z "$pid" ] && kill -0 "$tracer" 2>/dev/null; do
        pid=$(pgrep -P "$(pgrep -P "$tracer" | head -n 1 || echo none)" | head -n 1 || true)
        [ -n "$pid" ] || sleep 0.01
    done
}

# stopped_at_flush ARG...: the program on ARG..., stopped as the first of its
# threads enters its first flush; returns 1 (after a failed check) when it
# ends without stopping. Sets stopped_thread.
stopped_at_flush() {
    traced "${options[@]}" -e "trace=$flush,access" -e "inject=$flush:signal=SIGSTOP:when=1" -- "$@"
    stopped_thread=
    while [ -z "$stopped_thread" ]; do
        # The thread that the stop was injected into (the stop then reaches
        # every thread), once the program is stopped.
        ! grep -q -e '--- stopped by SIGSTOP ---$' trace.log 2>/dev/null ||
            stopped_thread=$(sed -n 's/^\([0-9]*\) *--- SIGSTOP {.*SI_KERNEL.*$/\1/p' trace.log | head -n 1)
        if [ -z "$stopped_thread" ] && ! kill -0 "$tracer" 2>/dev/null; then
            fail "the program never stopped at its flush ($*)"
            return 1
        fi
        [ -n "$stopped_thread" ] || sleep 0.01
    done
}

# ended: lets the stopped program go on, as often as a thread stops again
# (each stops at its first flush), until strace has ended; sets status.
ended() {
    while kill -0 "$tracer" 2>/dev/null; do
        kill -s CONT "$pid" 2>/dev/null || true
        sleep 0.05
    done
    wait "$tracer"
    status=$(cat trace.status)
}

# blocked_mask TID: the signals that thread TID of $pid blocks (hexadecimal).
blocked_mask() {
    awk '/^SigBlk:/ { print $2 }' "/proc/$pid/task/$1/status"
}

# ---- 1. The threads' mask ----------------------------------------------------

# check_mask NAME: the stopped thread blocks the asynchronous signals and
# none of the faults.
check_mask() {
    local mask s
    mask=$(blocked_mask "$stopped_thread")
    for s in "${asynchronous[@]}"; do
        signal_bit "$mask" "$(signal_number "$s")" || fail "$1: the thread does not block signal $s (SigBlk $mask)"
    done
    for s in "${faults[@]}"; do
        ! signal_bit "$mask" "$(kill -l "$s")" || fail "$1: the thread blocks SIG$s (SigBlk $mask)"
    done
}

for way in "unnamed|" "hidden|${hidden[*]}"; do
    name=${way%%|*}
    read -r -a options <<<"${way#*|}"
    stopped_at_flush a.fcd b.fcd || continue
    check_mask "$name"
    ended
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
    transcript_of "$(converted a.fcd "$a_size")" "$(converted b.fcd "$b_size")" | expect_transcript
    same_file a.fcd.expected A.ISO
    same_file b.fcd.expected B.ISO
    rm -f A.ISO B.ISO
done

# The two threads for small outputs flushed together, where the file system
# does that: the one that flushes the file system (syncfs), and the one that
# names them and flushes their folder (fsync).
if flushes_together; then
    make_fcd c.fcd 4096
    options=()
    file_flush=$flush
    for flush in syncfs fsync; do
        stopped_at_flush c.fcd || continue
        check_mask "together, $flush"
        ended
        [ "$status" -eq 0 ] || fail "together, $flush: exit status $status"
        transcript_of "$(converted c.fcd 4096)" | expect_transcript
        same_file c.fcd.expected C.ISO
        rm -f C.ISO
    done
    flush=$file_flush
    rm c.fcd c.fcd.expected
elif [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    skip_part "this file system flushes each output on its own: no threads that flush outputs together"
fi

# ---- 2. A fault on a publishing thread ---------------------------------------

# Stopped as a.fcd's thread enters its flush, a.fcd's output is its hidden
# temporary; the fault is sent to that thread alone (tgkill), as its own
# instruction would raise it.
options=("${hidden[@]}")
for s in SEGV BUS; do
    stopped_at_flush a.fcd || continue
    ls -A | grep -q '^\.unfcd-.*\.tmp$' || fail "SIG$s: no hidden temporary while the thread flushes it"
    perl -e 'require "syscall.ph"; syscall(&SYS_tgkill, $ARGV[0] + 0, $ARGV[1] + 0, $ARGV[2] + 0) == 0 or die "tgkill: $!\n"' \
        "$pid" "$stopped_thread" "$(kill -l "$s")" || fail "SIG$s: not sent to the thread"
    ended
    [ "$status" -eq $((128 + $(kill -l "$s"))) ] || fail "SIG$s on the publishing thread: exit status $status"
    grep -Eq "^$pid +\\+\\+\\+ killed by SIG$s( \\(core dumped\\))? \\+\\+\\+\$" trace.log ||
        fail "not ended by SIG$s: $(tail -n 1 trace.log)"
    absent A.ISO
    [ "$(ls -A | grep -v -x -e trace.log -e trace.status)" = "$inputs" ] ||
        fail "SIG$s on the publishing thread left: $(ls -A | tr '\n' ' ')"
    rm -f trace.log trace.status
done

# ---- 3. A signal during a naming ---------------------------------------------

# The naming of the hidden temporary: the no-replace rename on Linux, the
# hard link on the portable build. Held back 5 seconds as it begins.
if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then naming=link; else naming=renameat2; fi
number=$(perl -e 'require "syscall.ph"; print &{"SYS_$ARGV[0]"}' "$naming")
traced -e "trace=access,$naming,nanosleep,clock_nanosleep" "${hidden[@]}" -e "inject=$naming:delay_enter=5000000" \
    -- a.fcd
# Its thread in the call.
naming_thread=
while [ -z "$naming_thread" ] && kill -0 "$tracer" 2>/dev/null; do
    for task in /proc/"$pid"/task/*; do
        [ "$(cut -d' ' -f1 "$task/syscall" 2>/dev/null)" != "$number" ] || naming_thread=${task##*/}
    done
    [ -n "$naming_thread" ] || sleep 0.01
done
if [ -n "$naming_thread" ]; then
    kill -TERM "$pid"
else
    fail "no thread was seen in $naming"
fi
wait "$tracer"
status=$(cat trace.status)
[ "$status" -eq 143 ] || fail "SIGTERM during a naming: exit status $status"
# In the log, after the signal and before the naming returns: the main
# thread's sleeps.
sleeps=$(awk -v main="$pid" -v t="$naming_thread" -v call="$naming" '
    $1 == main && /--- SIGTERM/ { on = 1 }
    $1 == t && index($0, "<... " call " resumed>") { if (!on) late = 1; on = 0 }
    on && $1 == main && /nanosleep\(/ { n++ }
    END { print late ? "late" : n + 0 }' trace.log)
case $sleeps in
late) fail "SIGTERM came after the naming (5 seconds after it began)" ;;
0) fail "the handler waited for the naming without sleeping" ;;
esac
same_file a.fcd.expected A.ISO
no_temporaries
rm -f A.ISO trace.log trace.status

# ---- 4. The temporary's name gone after the hard link -------------------------

# The hard link: the portable build's way; on Linux with the no-replace
# rename refused. The removal of the temporary's name after it, the first
# unlink of the publishing threads, finds the name gone (ENOENT injected).
links=("${hidden[@]}")
[ "${UNFCD_PORTABLE:-0}" = 1 ] || links+=(-e inject=renameat2:error=EINVAL)
trace_run link.trace "${links[@]}" -e trace=access,renameat2,link,unlink,clone,clone3 \
    -e inject=unlink:error=ENOENT:when=1 -- a.fcd b.fcd
cp link.trace.out stdout
grep -Eq '^[0-9]+ +(unlink\("\.unfcd-|<\.\.\. unlink resumed>).* = -1 ENOENT .*\(INJECTED\)$' link.trace ||
    fail "the temporary's removal after the link was not refused: $(grep -m 1 unlink link.trace || true)"
transcript_of "$(converted a.fcd "$a_size")" "$(converted b.fcd "$b_size")" | expect_transcript
same_file a.fcd.expected A.ISO
same_file b.fcd.expected B.ISO
rm -f A.ISO B.ISO .unfcd-*.tmp link.trace*

finish
