#!/usr/bin/env bash
# The names that a hidden temporary's way of publishing makes, and what
# someone else may have put there:
#  - the temporary .unfcd-PID-N.tmp is created exclusively: an entry that
#    already stands under it (a symbolic link to someone's file) is left
#    alone, and the next N is used;
#  - on a file system without a no-replace rename and without hard links
#    (FAT, exFAT), the final name is claimed by an empty file of our own
#    before the plain rename, which then replaces that: nothing made under
#    the name before the claim is replaced, and nothing can be made under it
#    while the claim holds it. Only a program that deletes the placeholder
#    and puts a file of its own there just before the rename has that file
#    replaced, as no rename of such a file system refuses to replace;
#  - a guarded file (the temporary, the placeholder) that someone else has
#    replaced is no longer ours, and is never removed;
#  - the ending signals wait while a guarded file is made: one that arrives
#    at the very call that makes it finds it guarded, and it is removed;
#  - a hard link refused for any reason but a taken name falls back to that
#    claim, and a name that cannot be created at all is "Can't create".
# The program is stopped (strace's SIGSTOP) at calls found in a trace of the
# same run, never raced. The temporary is made on the main thread, the
# placeholder, the rename and the flushes on the thread that publishes the
# output, one for each output; strace counts calls for each thread apart, so
# a call of the publication is found by its name (-P) or is one that only the
# publishing threads make. Where a signal ends the run, it converts img.fcd
# alone: next.fcd's conversion would go on beside img.fcd's publication up to
# wherever it got.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "POSIX names and signals"
need_strace
# Background jobs of a script ignore SIGINT unless job control is on.
set -m

image=$((256 * 1024))
make_fcd img.fcd "$image"
make_fcd next.fcd 4096
printf 'belongs to someone else\n' >victim
touch stdout stderr expected
inputs=$(ls -A)
sums=$(cksum img.fcd next.fcd victim)
copied="CONVERTING img.fcd $(dots $((5 + (image + 20479) / 20480 + 1)))"
taken_line="$copied
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted"

# only_inputs WHEN [EXTRA...]: the folder holds what it held before, EXTRA
# (names), and nothing else; the inputs and the victim are unchanged.
only_inputs() {
    local when=$1 want
    shift
    want=$(printf '%s\n' $inputs "$@" | LC_ALL=C sort)
    [ "$(ls -A | LC_ALL=C sort)" = "$want" ] || fail "left in the folder $when: $(ls -A | tr '\n' ' ')"
    [ "$(cksum img.fcd next.fcd victim)" = "$sums" ] || fail "an input or the victim changed $when"
}

# The hidden temporary, and with it no no-replace rename and no hard links:
# the rename over a claimed name.
hidden_ways

# strace injects only into the calls it traces.
traced=openat,access,rename,renameat2,link

# call_before TRACE PATTERN: "CALL NUMBER" of the call made, in the same
# thread, right before the first call whose line in TRACE matches PATTERN,
# NUMBER counting the calls of that name from the start of the thread, as
# strace's when= does. The signal calls around each naming (the mask, and
# the look at pending signals: a signal waits for a naming) do not count as
# the call before.
call_before() {
    awk -v p="$2" '/^[0-9]+ +[a-z_0-9]+\(/ {
        if ($0 ~ p) { if (last[$1] != "") print last[$1]; exit }
        name = $2; sub(/\(.*/, "", name); n = name " " ++count[$1, name]
        if (name != "rt_sigprocmask" && name != "rt_sigpending") last[$1] = n }' "$1" | grep .
}

# ---- The temporary's exclusive creation --------------------------------------

# Stopped right before the temporary's open, with its name planted as a
# symbolic link to the victim: the victim stays as it was, the link stays, and
# the image is published through the next name.
trace_run temp.trace "${hidden[@]}" -- img.fcd
grep -q 'openat(AT_FDCWD, "\.unfcd-[0-9]*-0\.tmp", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW' temp.trace \
    || fail "the hidden temporary was not made as expected"
read -r before before_n < <(call_before temp.trace '"\.unfcd-[0-9]*-0\.tmp"') || fail "no call before the temporary"
rm -f IMG.ISO temp.trace*
if run_stopped -e "trace=$traced,$before" "${hidden[@]}" \
    -e "inject=$before:signal=SIGSTOP:when=$before_n" -- img.fcd; then
    absent ".unfcd-$pid-0.tmp"
    ln -s victim ".unfcd-$pid-0.tmp"
    go_on
    [ "$status" -eq 0 ] || fail "exit status $status with the temporary's name taken"
    transcript_of "$(converted img.fcd "$image")" | expect_transcript
    same_file img.fcd.expected IMG.ISO
    [ "$(readlink ".unfcd-$pid-0.tmp")" = victim ] || fail "the entry under the temporary's name was changed"
    grep -q "\"\\.unfcd-$pid-1\\.tmp\", .*\"IMG\\.ISO\"" <<<"$stopped_log" \
        || fail "the image was not published through .unfcd-$pid-1.tmp"
    rm ".unfcd-$pid-0.tmp"
    only_inputs "after a taken temporary name" IMG.ISO
    rm IMG.ISO
fi

# ---- The claim before the rename ---------------------------------------------

trace_run claim.trace "${no_links[@]}" -- img.fcd
grep -q 'openat(AT_FDCWD, "IMG\.ISO", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW' claim.trace || fail "the name was not claimed"
grep -q '^[0-9]* *rename(' claim.trace || fail "no rename after the claim"
[ "$(call_before claim.trace '^[0-9]+ +rename\(' | cut -d' ' -f1)" = close ] \
    || fail "the rename does not come right after a close (the claim's)"
# The temporary's creation, on the main thread (before any other thread is
# started, so its number counts the calls from the start of the run).
temp_n=$(awk '/^[0-9]+ +openat\(/ { n++ } /^[0-9]+ +openat\(AT_FDCWD, "\.unfcd-[0-9]*-0\.tmp"/ { print n; exit }' claim.trace)
# The flush of the temporary's data, made while it is still open, by the
# publishing thread: the first of its thread, and only publishing threads
# make it.
read -r flush flush_n < <(awk '/^[0-9]+ +[a-z_0-9]+\(/ {
        name = $2; sub(/\(.*/, "", name); ++count[$1, name]
        if (made && (name == "fdatasync" || name == "fsync")) { print name, count[$1, name]; exit }
        if ($0 ~ /openat\(AT_FDCWD, "\.unfcd-[0-9]*-0\.tmp"/) made = 1 }' claim.trace) \
    || fail "no flush of the temporary"
# The calls on IMG.ISO alone (a descriptor counts by its file's full name),
# and the program's look for /proc, for the injection that keeps the
# temporary hidden: under these, the first openat is the claim's and the
# first close the claim's close, right before the rename, whichever thread
# publishes; next.fcd's publication is not among them.
claim_names=(-P IMG.ISO -P "$scratch/IMG.ISO")
# (The descriptor it names is the unnamed temporary's, one more under
# run_stopped, whose program also holds strace's log.)
fd=$(sed -n 's/^[0-9]* *access("\/proc\/self\/fd\/\([0-9]*\)".*/\1/p' claim.trace | head -n 1)
[ -z "$fd" ] || claim_names+=(-P "/proc/self/fd/$fd" -P "/proc/self/fd/$((fd + 1))")
rm -f IMG.ISO claim.trace*

# stopped_before_rename [STRACE_OPTION...] -- ARG...: starts unfcd on ARG...
# on the way without links, stopped right before the rename of img.fcd's
# output (run_stopped takes the options and the arguments as they come).
stopped_before_rename() {
    run_stopped -e "trace=$traced,close" "${claim_names[@]}" "${no_links[@]}" \
        -e inject=close:signal=SIGSTOP:when=1 "$@"
}

# Right before the rename, the name is already ours: an empty file, and
# neither a file nor a symbolic link can be made there; the rename then puts
# the image there.
if stopped_before_rename -- img.fcd next.fcd; then
    if [ -L IMG.ISO ] || [ ! -f IMG.ISO ] || [ -s IMG.ISO ]; then
        fail "the name is not claimed by an empty file before the rename"
    fi
    ! ln -s victim IMG.ISO 2>/dev/null || fail "a symbolic link was made under the claimed name"
    ! (set -C && printf 'made meanwhile\n' >IMG.ISO) 2>/dev/null || fail "a file was made under the claimed name"
    go_on
    [ "$status" -eq 0 ] || fail "exit status $status after the claim"
    transcript_of "$(converted img.fcd "$image")" "$(converted next.fcd 4096)" | expect_transcript
    same_file img.fcd.expected IMG.ISO
    same_file next.fcd.expected NEXT.ISO
    only_inputs "after the claim" IMG.ISO NEXT.ISO
    rm -f IMG.ISO NEXT.ISO
fi

# Taken before the claim (stopped as the hard link is refused), by a file, a
# symbolic link (dangling or not) or a directory: the claim finds it and
# leaves it, and the image goes.
for entry in file symlink dangling directory; do
    run_stopped -e "trace=$traced" "${no_links[@]}" -e inject=link:error=EPERM:signal=SIGSTOP:when=1 \
        -- img.fcd next.fcd || continue
    case $entry in
    file) printf 'made meanwhile\n' >IMG.ISO ;;
    symlink) ln -s victim IMG.ISO ;;
    dangling) ln -s nowhere IMG.ISO ;;
    directory) mkdir IMG.ISO ;;
    esac
    go_on
    [ "$status" -eq 0 ] || fail "exit status $status with the name taken by a $entry before the claim"
    transcript_of "$taken_line" "$(converted next.fcd 4096)" | expect_transcript
    case $entry in
    file) [ "$(cat IMG.ISO)" = "made meanwhile" ] || fail "the file made before the claim was changed" ;;
    symlink) [ "$(readlink IMG.ISO)" = victim ] || fail "the symbolic link made before the claim was changed" ;;
    dangling) [ "$(readlink IMG.ISO)" = nowhere ] || fail "the dangling link made before the claim was changed" ;;
    directory) [ -d IMG.ISO ] && [ -z "$(ls -A IMG.ISO)" ] || fail "the directory made before the claim was changed" ;;
    esac
    rm -rf IMG.ISO
    same_file next.fcd.expected NEXT.ISO
    rm NEXT.ISO
    only_inputs "with the name taken by a $entry before the claim"
done

# A signal between the claim and the rename removes both the placeholder and
# the temporary, and ends the program; SIGKILL, which cannot be caught,
# leaves the temporary and the empty placeholder (and nothing else).
#
# (SIGINT, SIGTERM and SIGQUIT are left out. The handler runs on the main
# thread while the publishing thread goes on: no naming begins once the
# handler has begun, and one already begun is waited for, but which of the
# two comes first when the program is let go on is a race, and under strace
# the main thread is held at the signal's delivery, so the rename often
# wins and the whole, flushed image is published; a run that takes one
# file after the other would have left nothing.)
for signal in KILL; do
    stopped_before_rename -- img.fcd || continue
    go_on "$signal"
    ended_by "$signal"
    if [ "$signal" = KILL ]; then
        [ -f IMG.ISO ] && [ ! -s IMG.ISO ] || fail "SIGKILL after the claim: IMG.ISO is not the empty placeholder"
        left=$(ls -A .unfcd-*.tmp 2>/dev/null || true)
        [ -n "$left" ] || fail "SIGKILL after the claim left no temporary"
        rm -f IMG.ISO $left
    fi
    only_inputs "SIG$signal after the claim"
    rm -f IMG.ISO .unfcd-*.tmp
done

# A signal at the very call that makes the temporary: the file exists when
# the signal is delivered, and is removed, and the signal ends the program.
# The temporary is made on the main thread, which strace's SIGTERM reaches
# as the call returns (before any other thread is started: the run ends
# there).
status=0
# (The braces keep the shell's "Terminated" out of the test's output.)
{ strace -f -qq -o signal.log -e "trace=$traced" -e signal=all "${no_links[@]}" \
    -e "inject=openat:signal=SIGTERM:when=$temp_n" "$UNFCD" img.fcd next.fcd >stdout 2>stderr </dev/null; } 2>/dev/null \
    || status=$?
[ "$status" -eq 143 ] || fail "SIGTERM at the temporary's creation: exit status $status"
# The signal was delivered after that call, which made the file.
awk '/^[0-9]+ +--- SIGTERM/ { print last; exit } /^[0-9]+ +openat\(/ { last = $0 }' signal.log \
    | grep -Eq 'openat\(AT_FDCWD, "\.unfcd-[0-9]+-0\.tmp", O_WRONLY\|O_CREAT\|O_EXCL.* = [0-9]+$' \
    || fail "SIGTERM at the temporary's creation: not delivered right after it was made"
grep -Eq '^[0-9]+ +\+\+\+ killed by SIGTERM \+\+\+$' signal.log \
    || fail "SIGTERM at the temporary's creation: not ended by it: $(tail -n 1 signal.log)"
rm -f signal.log
only_inputs "after SIGTERM at the temporary's creation"
rm -f IMG.ISO NEXT.ISO .unfcd-*.tmp
# (The placeholder, made on the publishing thread, is left out, for the race
# above: that thread may reach the rename before the handler has begun.)

# stopped_at_flush INJECTION ARG...: starts unfcd on ARG... on the way
# without links, stopped at the flush of img.fcd's temporary's data, while it
# is still open; INJECTION (":error=EIO", or nothing) makes that flush fail
# too, and next.fcd's as well: its publication makes the same call at the
# same count, on a thread of its own.
stopped_at_flush() {
    local injection=$1
    shift
    run_stopped -e "trace=$traced,$flush" "${no_links[@]}" \
        -e "inject=$flush:signal=SIGSTOP$injection:when=$flush_n" -- "$@"
}

# A guarded file that someone else has replaced (the temporary while it is
# flushed, the placeholder before the rename): the failure that follows, or
# a signal, leaves their file alone.
# (A signal is left out, for the race above: a publishing thread that reaches
# the naming first would name their file in place of the temporary, or
# replace it with the image.)
for way in "temporary|flush fails" "placeholder|rename fails"; do
    what=${way%%|*} how=${way#*|}
    case $way in
    temporary*) stopped_at_flush :error=EIO img.fcd next.fcd || continue ;;
    placeholder*)
        # Stopped as the rename fails (strace cannot follow a rename by its
        # second name): before the program removes the placeholder. The
        # rename is one of the publishing thread's calls only; next.fcd is
        # left out, as its publication would stop at its own rename, maybe
        # before img.fcd's placeholder is made.
        run_stopped -e "trace=$traced" "${no_links[@]}" -e inject=rename:error=EIO:signal=SIGSTOP:when=1 \
            -- img.fcd || continue ;;
    esac
    # next.fcd's line: its flush fails too (stopped_at_flush).
    case $what in
    temporary)
        name=.unfcd-$pid-0.tmp message="Can't write IMG.ISO"
        next_line="CONVERTING next.fcd $(dots $((5 + 1 + 1)))
Can't write NEXT.ISO
 ERROR, not converted" ;;
    placeholder) name=IMG.ISO message="Can't create IMG.ISO" next_line= ;;
    esac
    [ -f "$name" ] || fail "no $what $name to replace"
    rm -f "$name"
    printf 'theirs\n' >"$name"
    go_on
    [ "$status" -eq 0 ] || fail "exit status $status when the $what was replaced ($how)"
    transcript_of "$copied
$message
 ERROR, not converted" ${next_line:+"$next_line"} | expect_transcript
    [ "$(cat "$name")" = theirs ] || fail "the file that replaced the $what was removed ($how)"
    rm -f "$name"
    only_inputs "with the $what replaced ($how)"
done

# ---- Every refused hard link falls back to the claim --------------------------

# Whatever error refuses the link (a FUSE file system answers EROFS, say, when
# it has no links), the image is published by the claim and the rename.
without_link=("${hidden[@]}")
if [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    without_link+=(-e inject=renameat2:error=EINVAL)
fi
for error in EPERM EROFS EIO EACCES ENOSPC EDQUOT EXDEV EMLINK EOPNOTSUPP ENOSYS; do
    trace_run run "${without_link[@]}" -e "inject=link:error=$error" -- img.fcd next.fcd
    cp run.out stdout
    transcript_of "$(converted img.fcd "$image")" "$(converted next.fcd 4096)" | expect_transcript
    same_file img.fcd.expected IMG.ISO
    same_file next.fcd.expected NEXT.ISO
    rm -f IMG.ISO NEXT.ISO run run.out run.err
    only_inputs "with the hard link refused by $error"
done

# A file system that is read-only through and through: the claim fails too,
# and that is "Can't create".
# (Under -P IMG.ISO: next.fcd is published as it would be.)
trace_run run "${claim_names[@]}" "${without_link[@]}" -e inject=link:error=EROFS -e inject=openat:error=EROFS:when=1 \
    -- img.fcd next.fcd
cp run.out stdout
transcript_of "$copied
Can't create IMG.ISO
 ERROR, not converted" "$(converted next.fcd 4096)" | expect_transcript
same_file next.fcd.expected NEXT.ISO
rm -f NEXT.ISO run run.out run.err
only_inputs "on a read-only name"

finish
