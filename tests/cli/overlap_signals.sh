#!/usr/bin/env bash
# An ending signal while a publishing thread claims an output's name with
# its placeholder (a file system without links; the Linux and portable
# builds), which the main thread's handler meets:
#  1. the signal comes while the thread is inside the placeholder's open
#     (made, not yet guarded): the handler waits for it, and removes it;
#  2. the thread begins its claim after the handler has begun: it is
#     refused, and no placeholder is made.
# Either way nothing is left but the inputs, and the signal ends the
# program. strace stops the program at the thread's calls, and holds a
# thread (delay_enter) where the other is to overtake it; the trace says
# whether the holds did what they are for, and the test says so when they
# did not.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace and POSIX signals"
need_strace
# Background jobs of a script ignore SIGINT unless job control is on.
set -m

make_fcd x.fcd 4096
touch stdout stderr
# The hidden temporary, no rename that refuses to replace, no link: the
# name is claimed by a placeholder.
hidden_ways
placeholder=("${no_links[@]}")
calls=openat,link,renameat2,access,newfstatat,rt_sigprocmask

# only_inputs WHEN: the folder holds what it held before the run (the
# inputs, and the first trace).
only_inputs() {
    [ "$(ls -A)" = "$inputs" ] || fail "left in the folder $1: $(ls -A | tr '\n' ' ')"
}

# next_stop: lets the program stopped by run_stopped go on to its next stop.
next_stop() {
    local line
    kill -s CONT "$pid" 2>/dev/null || true
    while IFS= read -r line <&3; do
        case $line in
        *'--- stopped by SIGSTOP ---') return 0 ;;
        esac
    done
    fail "the program did not stop again"
    return 1
}

trace_run base.trace -e "trace=$calls" "${placeholder[@]}" -- x.fcd
grep -q '^[0-9]* *openat(AT_FDCWD, "X.ISO", [^)]*O_CREAT|O_EXCL' base.trace ||
    fail "the output was published without a placeholder"
rm -f X.ISO
inputs=$(ls -A)

# ---- 1. The signal while the placeholder's open is under way ------------------

# Stopped at each thread's first open: the main thread's first (at its
# start), then the publishing thread's, the placeholder's, which has made
# the file by then. The thread's next call (the file's fstat) is held for
# three seconds (and the main thread's first, at its start): the signal
# comes while the file is made and not yet guarded.
for signal in TERM INT; do
    run_stopped -e "trace=$calls" "${placeholder[@]}" -e inject=openat:signal=SIGSTOP:when=1 \
        -e inject=newfstatat:delay_enter=3000000:when=1 -- x.fcd || continue
    next_stop || continue
    [ -e X.ISO ] && [ ! -s X.ISO ] || fail "SIG$signal: no placeholder at the stop"
    go_on "$signal"
    ended_by "$signal"
    only_inputs "after SIG$signal during the placeholder's open"
    rm -f X.ISO
    # The thread was still held when the handler took the signal.
    printf '%s' "$stopped_log" | awk -v main="$pid" '
        $1 == main && /--- SIG/ && !signal { signal = NR }
        $1 != main && /newfstatat.*\(DELAYED\)$/ && !ended { ended = NR }
        END { exit !(signal && ended > signal) }' ||
        skip_part "SIG$signal came after the placeholder's open was done (a very slow machine)"
done

# ---- 2. A claim that begins after the handler has begun -------------------------

# Stopped as the thread's link returns (refused): it is in the middle of
# naming, which the handler waits for. Its next call (the end of that
# naming) is held for a second and a half; the handler's first removal
# (the main thread's next lstat) for five: the thread then begins its claim
# while the handler is under way.
after_link=$(awk '
    FNR == 1 { main = $1 }
    $1 != main && $2 ~ /^link\(/ { tid = $1; next }
    $1 != main && $2 ~ /^rt_sigprocmask\(/ { n[$1]++; if ($1 == tid) { print n[$1]; exit } }' base.trace)
handler_lstat=$(awk '
    FNR == 1 { main = $1 }
    $1 != main && $2 ~ /^link\(/ { exit }
    $1 == main && $2 ~ /^newfstatat\(/ { n++ }
    END { print n + 1 }' base.trace)
[ -n "$after_link" ] || fail "the thread's calls after its link were not found"
for signal in TERM HUP; do
    run_stopped -e "trace=$calls" \
        "${placeholder[@]}" -e inject=link:error=EPERM:signal=SIGSTOP -e "inject=rt_sigprocmask:delay_enter=1500000:when=$after_link" \
        -e "inject=newfstatat:delay_enter=5000000:when=$handler_lstat" -- x.fcd || continue
    go_on "$signal"
    ended_by "$signal"
    only_inputs "after SIG$signal before the claim"
    rm -f X.ISO
    # No placeholder was made once the handler had begun removing.
    order=$(printf '%s' "$stopped_log" | awk -v main="$pid" '
        $1 == main && $2 ~ /^newfstatat\(/ && !removal { removal = NR }
        $1 != main && /openat\(AT_FDCWD, "X\.ISO", .*O_CREAT/ { claim = NR }
        $1 != main && /rt_sigprocmask.*\(DELAYED\)$/ && !resumed { resumed = NR }
        END {
            if (claim && removal && claim > removal) { print "claimed"; exit }
            if (!(removal && resumed > removal)) print "unordered"
        }')
    case $order in
    claimed) fail "SIG$signal: the thread claimed X.ISO after the handler had begun" ;;
    unordered) skip_part "SIG$signal: the handler began after the thread's claim (a very slow machine)" ;;
    esac
done

finish
