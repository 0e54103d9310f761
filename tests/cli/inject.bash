# Shared by the tests that make system calls fail or stop the program with
# strace (sourced after lib.sh). Call numbers always come from a trace of a
# run of the same command line, never from counts written into a test.

# LeakSanitizer cannot run under ptrace; a sanitized build still checks
# everything else.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# need_strace: ends the test as skipped when strace is missing or cannot
# trace here (a failure under CI=true, where it is required).
need_strace() {
    require_tool strace "it stops the program, and makes its calls fail, at known points"
    strace -f -qq -o /dev/null true 2>/dev/null || skip_or_fail "strace cannot trace here (ptrace is not allowed)"
}

# trace_run TRACE STRACE_OPTION... -- ARG...: runs the program on ARG... under
# strace with the given options (injections), writing the trace to TRACE and
# the transcript to TRACE.out.
trace_run() {
    local trace=$1
    shift
    local options=()
    while [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    strace -f -qq -o "$trace" "${options[@]}" "$UNFCD" "$@" >"$trace.out" 2>"$trace.err" </dev/null || true
}

# completed_calls TRACE: one line for each call in TRACE (strace -f's log),
# once it has returned, whether strace wrote it whole or in two parts
# (<unfinished ...> and <... resumed>, where another thread's call came in
# between): "PID BEGAN ENDED CALL RESULT TEXT", BEGAN and ENDED the line
# numbers in TRACE of its start and of its return, TEXT the call as written
# (the two parts joined). In the order of the returns.
completed_calls() {
    awk '
        function ended(pid, rest, line,    result) {
            result = rest; sub(/.*= /, "", result); sub(/ .*/, "", result)
            print pid, began[pid], line, call[pid], result, text[pid]
        }
        {
            pid = $1; rest = $0; sub(/^[0-9]+ +/, "", rest)
            if (rest ~ /^<\.\.\. [a-z0-9_]+ resumed>/) {
                text[pid] = text[pid] rest
                ended(pid, rest, NR)
                next
            }
            if (!match(rest, /^[a-z0-9_]+\(/))
                next
            call[pid] = substr(rest, 1, RLENGTH - 1); began[pid] = NR; text[pid] = rest
            if (rest !~ /<unfinished \.\.\.>$/)
                ended(pid, rest, NR)
        }' "$1"
}

# call_numbers [--threads] TRACE INPUT [NEXT]: one line "SYSCALL NUMBER" for
# each call the program made for the file INPUT: those of the main thread
# (the first line's) from its opening of INPUT up to its opening of NEXT (or
# the end), and every call of each thread that it started meanwhile, which
# publishes INPUT's output (and, after the LINES_MAX-th file, later files'
# too). NUMBER counts the calls of that name from the start of the thread
# that made it, as strace's when= does: it counts for each thread apart, so
# that when= applies to the Nth call of every thread, and a number that two
# threads reach is listed once. With --threads, only the calls of the
# threads started meanwhile. With --no-transcript, the transcript's writes
# (to descriptor 1) are counted but not listed: whether a line goes out
# before or after the opening of NEXT depends on when the thread that
# publishes the output before it is done, and so differs from run to run.
call_numbers() {
    local threads_only=0 transcript=1
    while true; do
        case $1 in
        --threads) threads_only=1 ;;
        --no-transcript) transcript=0 ;;
        *) break ;;
        esac
        shift
    done
    # The trace is read twice: first for the threads that the main thread
    # started within the span (a thread's first calls may come in the trace
    # before the line that says it was started), then for the calls.
    awk -v from="openat(AT_FDCWD, \"$2\"" -v until="${3:+openat(AT_FDCWD, \"$3\"}" -v threads_only=$threads_only \
        -v transcript=$transcript '
        FNR == 1 { main = $1; on = 0 }
        $1 == main && !on && index($0, from) { on = 1 }
        $1 == main && on && until != "" && index($0, until) { on = 0 }
        NR == FNR {
            if (on && $1 == main && /^[0-9]+ +(clone3?\(|<\.\.\. clone3? resumed>)/ && match($0, /= [0-9]+$/))
                started[substr($0, RSTART + 2)] = 1
            next
        }
        /^[0-9]+ +[a-z_0-9]+\(/ {
            name = $2; sub(/\(.*/, "", name)
            n = ++count[$1, name]
            if (!transcript && /^[0-9]+ +write\(1,/) next
            if ((started[$1] || (on && $1 == main && !threads_only)) && !listed[name, n]++) print name, n
        }' "$1" "$1"
}

# hidden_ways: sets hidden to the strace options that make the output a
# hidden temporary (none on the portable build, which has no other kind; on
# Linux the program then finds no /proc, as every access() fails, so an
# unnamed temporary could never be named), and no_links to those that also
# refuse the no-replace rename and the hard link: the rename over a claimed
# name, as on FAT and exFAT. strace injects only into the calls it traces.
hidden_ways() {
    hidden=()
    [ "${UNFCD_PORTABLE:-0}" = 1 ] || hidden=(-e inject=access:error=ENOENT)
    no_links=("${hidden[@]}" -e inject=link:error=EPERM)
    [ "${UNFCD_PORTABLE:-0}" = 1 ] || no_links+=(-e inject=renameat2:error=EINVAL)
}

# tmpfile_call TRACE: the number, in its thread, of the openat call that
# asked for an unnamed temporary (O_TMPFILE) in TRACE; empty when there was
# none.
tmpfile_call() {
    awk '/^[0-9]+ +openat\(/ { n[$1]++ } /^[0-9]+ +openat\(.*O_TMPFILE/ { print n[$1]; exit }' "$1"
}

# run_stopped STRACE_OPTION... -- ARG...: starts the program on ARG... under
# strace with the given options, one of which injects a SIGSTOP, and returns
# once the program has stopped there (1, after a failed check, when it ends
# without stopping). Sets pid (the program) and tracer (strace, whose exit
# status is the program's); the transcript goes to ./stdout. File
# descriptor 3 reads strace's log, which says "PID --- stopped by SIGSTOP
# ---" when the program has stopped; nothing waits for a time.
run_stopped() {
    local options=() line
    while [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    pid=
    # Every signal is logged (after the caller's choice, which it overrides),
    # so that the log says how the program ended (see ended_by).
    exec 3< <(exec strace -f -qq -o /dev/fd/4 "${options[@]}" -e signal=all -- "$UNFCD" "$@" \
        4>&1 >"$scratch/stdout" 2>"$scratch/stderr" </dev/null)
    tracer=$!
    while IFS= read -r line <&3; do
        case $line in
        *'--- stopped by SIGSTOP ---')
            # The line names a thread; signals go to its process.
            pid=${line%% *}
            pid=$(awk '/^Tgid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo "$pid")
            return 0 ;;
        esac
    done
    fail "the program never stopped (strace ${options[*]}): $(head -c 300 "$scratch/stderr")"
    return 1
}

# go_on [SIGNAL]: sends SIGNAL to the program that run_stopped stopped, lets
# it continue, and waits until it and strace are gone; sets status to
# strace's exit status and stopped_log to the rest of strace's log. strace
# counts calls for each thread apart, so an injected stop may come again in
# the thread that publishes the next output: the program is let go on from
# each of them.
go_on() {
    local line
    if [ -n "${1:-}" ]; then
        kill -s "$1" "$pid" 2>/dev/null || true
    fi
    kill -s CONT "$pid" 2>/dev/null || true
    stopped_log=
    while IFS= read -r line <&3; do
        stopped_log+=$line$'\n'
        case $line in
        *'--- stopped by SIGSTOP ---') kill -s CONT "$pid" 2>/dev/null || true ;;
        esac
    done
    exec 3<&-
    status=0
    wait "$tracer" || status=$?
}

# ended_by SIGNAL: the program that go_on let continue was ended by SIGNAL
# (a name as `kill -l` gives it, or a number). strace exits with 128 + N
# either way; only its log tells a death by the signal ("+++ killed by
# SIGTERM +++", with " (core dumped)" where there is a core) from an exit
# with that status. SIGKILL needs no check (nothing can catch it), and
# strace does not always see it when it comes while the program is stopped.
ended_by() {
    local number name
    case $1 in
    *[!0-9]*) number=$(kill -l "$1") ;;
    *) number=$1 ;;
    esac
    [ "$number" -ne 9 ] || return 0
    # strace names the real-time signals after their number.
    if [ "$number" -gt 31 ]; then
        name=RT_$((number - 32))
    else
        name=$(kill -l "$number")
    fi
    # (A here-string, not a pipe from printf: printf writes line by line,
    # and its last write after grep -q has matched and gone would fail the
    # pipeline by SIGPIPE.)
    grep -Eq "^$pid +\+\+\+ killed by SIG$name( \(core dumped\))? \+\+\+\$" <<<"$stopped_log" \
        || fail "not ended by SIG$name (exit status $status, process $pid); strace's log after the stop: $(printf '%s' "$stopped_log" | tail -n 5 | tr '\n' '|')"
}

# caught_mask PID: the signals that PID catches, from /proc (hexadecimal).
caught_mask() {
    awk '/^SigCgt:/ { print $2 }' "/proc/$1/status"
}

# ignored_mask PID: the signals that PID ignores, from /proc (hexadecimal).
ignored_mask() {
    awk '/^SigIgn:/ { print $2 }' "/proc/$1/status"
}

# signal_bit MASK SIGNAL_NUMBER: whether the signal's bit is set in MASK.
signal_bit() {
    (((16#$1 >> ($2 - 1)) & 1))
}
