# Shared by the tests that make system calls fail or stop the program with
# strace (sourced after lib.sh). Call numbers always come from a trace of a
# run of the same command line, never from counts written into a test.

# LeakSanitizer cannot run under ptrace; a sanitized build still checks
# everything else.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# need_strace: ends the test as skipped when strace is missing or cannot
# trace here (a failure under CI=true, where it is required).
need_strace() {
    if ! command -v strace >/dev/null 2>&1 || ! strace -f -qq -o /dev/null true 2>/dev/null; then
        if [ "${CI:-}" = true ]; then
            echo "strace is missing or cannot trace, and CI=true requires it" >&2
            exit 1
        fi
        printf 'SKIP: needs strace (apt-get install strace) and the right to trace\n' >&2
        exit 77
    fi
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

# call_numbers TRACE INPUT [NEXT]: one line "SYSCALL NUMBER" for each call the
# program made from its opening of the file INPUT up to its opening of NEXT
# (or the end), NUMBER counting the calls of that name from the start of the
# process, as strace's when= does.
call_numbers() {
    awk -v from="openat(AT_FDCWD, \"$2\"" -v until="${3:+openat(AT_FDCWD, \"$3\"}" '
        /^[0-9]+ +[a-z_0-9]+\(/ {
            name = $2; sub(/\(.*/, "", name)
            count[name]++
            if (!on && index($0, from)) on = 1
            else if (on && until != "" && index($0, until)) on = 0
            if (on) print name, count[name]
        }' "$1"
}

# tmpfile_call TRACE: the number of the openat call that asked for an
# unnamed temporary (O_TMPFILE) in TRACE; empty when there was none.
tmpfile_call() {
    awk '/^[0-9]+ +openat\(/ { n++ } /^[0-9]+ +openat\(.*O_TMPFILE/ { print n; exit }' "$1"
}

# tracee_of PID: the program (as in $UNFCD) that the strace with PID runs,
# once it has started (strace forks short-lived children of its own first).
tracee_of() {
    local program child
    program=$(readlink -f "$UNFCD")
    while kill -0 "$1" 2>/dev/null; do
        for child in $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
            if [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$program" ]; then
                printf '%s' "$child"
                return 0
            fi
        done
    done
    return 1
}

# wait_stopped TRACE TRACER: waits until the strace with pid TRACER, which
# writes TRACE, reports its program stopped by a SIGSTOP that it injected
# (the state in /proc cannot tell that apart from strace's own stops at each
# call), or has ended. Returns 1 when it ended instead.
wait_stopped() {
    until grep -q -e '--- stopped by SIGSTOP ---' "$1" 2>/dev/null; do
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.01
    done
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
