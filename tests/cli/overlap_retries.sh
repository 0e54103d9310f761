#!/usr/bin/env bash
# What a file's steps meet while the outputs before it are still being
# published (the Linux and portable builds), with those publications held
# back by strace so that they surely are under way: every run prints and
# leaves what a run of one file after the other does.
#  1. an input that is a symbolic link to an earlier file's output: not
#     there yet, it is opened once that output is published;
#  2. an input named as an output under way, whose name holds for a moment
#     the empty placeholder that claims it (a file system without links):
#     the input is not opened before that output is published;
#  3. too few descriptors, with `ulimit -n 6` and `7`: the outputs under way
#     hold them, and the step is tried again once they are published;
#  4. EMFILE and ENFILE at the input's open and at the output's creation.
#
# The holds are strace's delays (delay_enter): the checks hold whatever the
# threads' pace, and the holds make a program that does not wait, or does
# not try again, fail them.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace, POSIX threads and symbolic links"
need_strace

# Each thread's first flushes held back for two seconds.
held_flushes=(-e inject=fdatasync,fsync,syncfs:delay_enter=2000000:when=1)
# No thread given: the serial run, the one to compare with.
no_threads=(-e inject=clone3:error=EAGAIN -e inject=clone:error=EAGAIN)

# held_run TRACE STRACE_OPTION... -- ARG...: the program on ARG... under
# strace with its first flushes held and the options given (a -e trace=
# among them names fdatasync and fsync too: strace injects only into the
# calls it traces); the transcript goes to ./stdout.
held_run() {
    local trace=$1
    shift
    trace_run "$trace" "${held_flushes[@]}" "$@"
    cp "$trace.out" stdout
    [ ! -s "$trace.err" ] || fail "standard error for $trace: $(head -c 300 "$trace.err")"
}

# main_call TRACE CALL TEXT: the number, among the main thread's CALL calls
# in TRACE, of the first one whose line holds TEXT (as strace's when= counts).
main_call() {
    awk -v call="$2" -v text="$3" '
        FNR == 1 { main = $1 }
        $1 == main && $2 ~ "^" call "\\(" { n++; if (index($0, text)) { print n; exit } }' "$1"
}

# ---- 1. A symbolic link to an earlier file's output ------------------------

# A.ISO is long enough to be an input itself: its image is its bytes after
# the header, 4096 of them.
make_fcd a.fcd 14198
ln -s A.ISO link.fcd
tail -c 4096 a.fcd.expected >link.expected
a_line="CONVERTING a.fcd $(dots 7)
Resulting ISO 'may' be corrupted
success"
held_run link.trace -- a.fcd link.fcd
transcript_of "$a_line" "$(converted link.fcd 4096)" | expect_transcript
same_file a.fcd.expected A.ISO
same_file link.expected LINK.ISO
rm -f A.ISO LINK.ISO link.trace*

# ---- 2. An input named as the output under way -----------------------------

# No unnamed temporary (on Linux, /proc as if missing), no rename that
# refuses to replace and no link: the name is claimed by a placeholder,
# which the hidden temporary then replaces. The thread is held at that
# rename (six seconds), while the placeholder holds the name; the main
# thread's open of A.ISO is held too (three), until the thread has surely
# got there. Opened then,
# the input would be the empty placeholder ("File too short"); opened once
# A.ISO is published, it is the image, refused for its name.
hidden_ways
placeholder=("${no_links[@]}" -e inject=rename:delay_enter=6000000:when=1)
trace_run claim-base.trace -e trace=openat,rename,link,renameat2,access "${placeholder[@]}" -- a.fcd A.ISO
grep -q '^[0-9]* *openat(AT_FDCWD, "A.ISO", [^)]*O_CREAT|O_EXCL' claim-base.trace ||
    fail "the output was published without a placeholder: $(grep -c . claim-base.trace) calls traced"
n=$(main_call claim-base.trace openat '"A.ISO"')
rm -f A.ISO
trace_run claim.trace -e trace=openat,rename,link,renameat2,access "${placeholder[@]}" -e "inject=openat:delay_enter=3000000:when=$n" \
    -- a.fcd A.ISO
cp claim.trace.out stdout
transcript_of "$a_line" "CONVERTING A.ISO ..
File may be already in ISO format, change the extension
 ERROR, not converted" | expect_transcript
same_file a.fcd.expected A.ISO
no_temporaries
rm -f A.ISO claim*.trace*

# ---- 3. Few descriptors -------------------------------------------------------

# Four small images. With 6 descriptors the program has room for an input
# and two outputs (no pipe for the copy inside the kernel), with 7 for an
# input, an output and that pipe: the next output's creation finds every
# descriptor taken by the outputs under way.
for f in p q r s; do make_fcd "$f.fcd" 2048; done
few=("$(converted p.fcd 2048)" "$(converted q.fcd 2048)" "$(converted r.fcd 2048)" "$(converted s.fcd 2048)")
for limit in 6 7; do
    for way in serial held; do
        if [ $way = serial ]; then options=("${no_threads[@]}"); else options=("${held_flushes[@]}"); fi
        status=0
        (ulimit -n "$limit" && exec strace -f -qq -o "$way-$limit.trace" -e trace=openat,pipe2,clone3,clone,fdatasync,fsync \
            "${options[@]}" "$UNFCD" p.fcd q.fcd r.fcd s.fcd) >stdout 2>"$way-$limit.err" </dev/null || status=$?
        [ "$status" -eq 0 ] || fail "ulimit -n $limit, $way: exit status $status"
        transcript_of "${few[@]}" | expect_transcript
        for f in p q r s; do same_file "$f.fcd.expected" "${f^^}.ISO"; done
        no_temporaries
        rm -f P.ISO Q.ISO R.ISO S.ISO
    done
    # What the held run met: a creation refused for want of descriptors.
    grep -q ' = -1 EMFILE' "held-$limit.trace" ||
        skip_part "ulimit -n $limit: no step ran short of descriptors (the outputs under way hold fewer here)"
done
rm -f ./*-[67].trace ./*-[67].err

# ---- 4. EMFILE and ENFILE, injected --------------------------------------------

# Into the main thread's open of b.fcd, and into its creation of b.fcd's
# output (the unnamed temporary, or the hidden one), while a.fcd's output
# is held under way: each is tried again once it is published.
make_fcd b.fcd 6144
trace_run steps.trace -e trace=openat -- a.fcd b.fcd
input_call=$(main_call steps.trace openat '"b.fcd"')
create_call=$(awk -v input="$input_call" '
    FNR == 1 { main = $1 }
    $1 == main && $2 ~ /^openat\(/ { n++; if (n > input && (/O_TMPFILE/ || /\.unfcd-/)) { print n; exit } }' steps.trace)
[ -n "$input_call" ] && [ -n "$create_call" ] || fail "the calls of b.fcd were not found in the trace"
rm -f A.ISO B.ISO
for step in "input|$input_call" "output|$create_call"; do
    for error in EMFILE ENFILE; do
        held_run "$error-${step%%|*}.trace" -e trace=openat,fdatasync,fsync -e "inject=openat:error=$error:when=${step#*|}" \
            -- a.fcd b.fcd
        transcript_of "$a_line" "$(converted b.fcd 6144)" | expect_transcript
        grep -q "(INJECTED)" "$error-${step%%|*}.trace" || fail "$error at the $step: nothing was injected"
        same_file a.fcd.expected A.ISO
        same_file b.fcd.expected B.ISO
        no_temporaries
        rm -f A.ISO B.ISO
    done
done

finish
