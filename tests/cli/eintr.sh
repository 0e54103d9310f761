#!/usr/bin/env bash
# Every system call that a signal can interrupt is made again after EINTR.
# A run that reads an argument file, lists a directory for a mask in it,
# converts, refuses a file whose output exists and writes its transcript is
# traced; then each of its calls in turn, from the opening of the argument
# file on, is made to fail once with EINTR (strace), and the run must go
# exactly as it went without. Left out are the calls that a signal does not
# interrupt (memory, signal masks, the end of the process, a thread's own
# set-up and its waits, the sanitizers' set-up of each thread) and close(), which is never made again: the
# descriptor is released even when it reports EINTR. A number is that of the
# call in its own thread, as strace counts; where several threads reach it,
# each of their calls fails.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace traces Linux system calls"
need_strace

# Three chunks, so that the first, a middle and the last call of the copy
# are each among the calls.
make_fcd a.fcd $((21 * 2048))
mkdir d && make_fcd d/b.fcd 2048
make_fcd c.fcd 4096
make_fcd x.fcd 2048 && : >X.ISO
printf 'a.fcd d/*.fcd\n' >list.txt
mkdir .pristine
cp -a [!.]* .pristine/

expected_run() {
    transcript_of "$(converted a.fcd $((21 * 2048)))" "$(converted d/b.fcd 2048)" "$(converted c.fcd 4096)" \
        "$(exists_already x.fcd)"
}

# traced OPTION...: runs the program under strace with OPTION... in a fresh
# copy of the files; the trace goes to ./.trace, the transcript to ./stdout.
# Checks the exit status, standard error, the transcript and the outputs.
traced() {
    local status=0 failed_before
    failed_before=$(wc -l <"$failure_log")
    find . -mindepth 1 -maxdepth 1 ! -name .pristine -exec rm -rf {} +
    cp -a .pristine/. .
    strace -f -qq -o "$scratch/.trace" "$@" "$UNFCD" @list.txt c.fcd x.fcd \
        >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status under strace $*"
    [ ! -s "$scratch/stderr" ] || fail "standard error not empty under strace $*: $(head -c 300 "$scratch/stderr")"
    expected_run | expect_transcript
    same_file a.fcd.expected A.ISO
    same_file d/b.fcd.expected d/B.ISO
    same_file c.fcd.expected C.ISO
    [ ! -s X.ISO ] || fail "the existing X.ISO was changed under strace $*"
    no_temporaries
    [ "$(wc -l <"$failure_log")" -eq "$failed_before" ] || fail "(the checks above: the run under strace $*)"
}

traced
mapfile -t calls < <(call_numbers .trace list.txt |
    grep -Ev '^(close|exit|exit_group|brk|mmap|munmap|mremap|mprotect|madvise|rt_sigaction|rt_sigprocmask|rt_sigreturn|getpid|gettid|futex|sched_yield|rseq|set_robust_list|sched_getaffinity|sigaltstack) ')
# The run's own calls: the argument file's, the listing's, a conversion's,
# the transcript's.
# (grep reads a here-string: with pipefail, a grep -q that stops reading early
# would fail the pipe whenever the writer had more to write.)
for call in openat pread64 getdents64 write; do
    grep -q "^$call " <<<"$(printf '%s\n' "${calls[@]}")" || fail "the run made no $call call: ${calls[*]}"
done

for call in "${calls[@]}"; do
    read -r name number <<<"$call"
    # The folder's flush (fsync) and the file system's (syncfs, for small
    # outputs) are each made once for every batch of outputs that came to it
    # meanwhile: how many times a thread makes them differs from run to run,
    # but every run makes a first.
    if { [ "$name" = fsync ] || [ "$name" = syncfs ]; } && [ "$number" -gt 1 ]; then
        continue
    fi
    traced -e inject="$name":error=EINTR:when="$number"
    # (A call that another thread's line interrupts in the trace ends on a
    # line of its own.)
    grep -Eq "^[0-9]+ +($name\(|<\.\.\. $name resumed>).*= -1 EINTR .*\(INJECTED\)" .trace \
        || fail "EINTR was not injected into $name $number"
done

finish
