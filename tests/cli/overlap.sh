#!/usr/bin/env bash
# Outputs published beside the conversion of the next files (the Linux and
# portable builds): whatever the order in which the threads get done, the
# transcript is byte for byte that of a run that does one file after the
# other, and the outputs are what such a run leaves.
#  1. runs whose transcript the order of the files fixes: the same name
#     twice, two names of one output, refusals between conversions, and
#     more files than may be under way at once; each hidden temporary a
#     number of its own;
#  2. a folder flush that fails for one file while the next ones convert;
#  3. signals while several files are under way, on both ways of
#     publishing (the unnamed temporary and the hidden one; the portable
#     build has only the hidden one);
#  4. no thread given (pthread_create refused), from the start and mid-run.
#
# No check waits for a time. Where a moment matters, strace stops the
# program (an injected SIGSTOP) at a call found in a trace of the same run.
# A stopped program is stopped whole: strace cannot hold one publishing
# thread while the main thread goes on, so what the other threads have done
# at that moment is not fixed. Each case says what it pins and what it does
# not; its checks hold whatever that is. The runs of 1 have their flushes
# delayed by strace, which makes the next files' conversion during a
# publication likely, not certain: a run that holds no line, or checks a
# name before the output under way that may have it is published, shows
# there in practice, and passes the checks only where the order happened to
# be the serial one.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace and POSIX signals"
need_strace
# Background jobs of a script ignore SIGINT unless job control is on.
set -m

# slow_run TRACE ARG...: the program on ARG..., each publication's flushes
# held back a little (strace delays them), so that the next files are
# converted while the outputs before them are under way; the transcript
# goes to ./stdout. Nothing depends on the delay: it only makes a run that
# prints or checks out of turn show it.
slow_run() {
    local trace=$1
    shift
    trace_run "$trace" -e trace=fdatasync,fsync,syncfs,clone3,clone \
        -e inject=fdatasync,fsync,syncfs:delay_enter=50000 -- "$@"
    cp "$trace.out" stdout
    [ ! -s "$trace.err" ] || fail "standard error for $*: $(head -c 300 "$trace.err")"
}

# threads_made TRACE: how many threads the run in TRACE made.
threads_made() {
    awk '/^[0-9]+ +(clone3?\(|<\.\.\. clone3? resumed>).* = [0-9]+$/ { n++ } END { print n + 0 }' "$1"
}

# ---- 1. Transcripts that the order of the files fixes ------------------------

make_fcd a.fcd 4096
make_fcd b.fcd 6144
cp a.fcd A.FCD
cp a.fcd.expected A.FCD.expected
head -c 10102 /dev/zero >short.fcd
too_short="CONVERTING short.fcd .
File too short
 ERROR, not converted"

# The same name twice: the second finds the first's output there (after
# its first three dots) once it is published, not the free name it had
# while under way.
slow_run same.trace a.fcd a.fcd
transcript_of "$(converted a.fcd 4096)" "$(exists_already a.fcd)" | expect_transcript
same_file a.fcd.expected A.ISO
rm A.ISO

# Two names of one output, on a file system that tells their case apart:
# A.FCD makes the A.ISO that a.fcd has made. Then the other way round.
slow_run two-names.trace a.fcd A.FCD b.fcd
transcript_of "$(converted a.fcd 4096)" "$(exists_already A.FCD)" "$(converted b.fcd 6144)" | expect_transcript
same_file a.fcd.expected A.ISO
same_file b.fcd.expected B.ISO
rm A.ISO B.ISO
slow_run two-names-back.trace A.FCD b.fcd a.fcd
transcript_of "$(converted A.FCD 4096)" "$(converted b.fcd 6144)" "$(exists_already a.fcd)" | expect_transcript
same_file A.FCD.expected A.ISO
rm A.ISO B.ISO

# Refusals between conversions: their lines come in their turn, between
# lines whose outputs are still being published.
slow_run refusals.trace a.fcd missing.fcd short.fcd b.fcd
transcript_of "$(converted a.fcd 4096)" "$(cant_open missing.fcd)" "$too_short" "$(converted b.fcd 6144)" |
    expect_transcript
same_file a.fcd.expected A.ISO
same_file b.fcd.expected B.ISO
absent MISSING.ISO
absent SHORT.ISO
rm A.ISO B.ISO

# A folder of 80 images, more than may be under way at once where each is
# flushed on its own (64): the later lines wait for a free place, and every
# line and output is exact.
# Sizes of 1 to 3 sectors and one that is not whole, in turn.
mkdir many
lines=()
for i in $(seq -w 1 80); do
    size=$(((10#$i % 3 + 1) * 2048))
    [ $((10#$i % 7)) -ne 0 ] || size=$((size + 100))
    make_fcd "many/m$i.fcd" "$size"
    if [ $((size % 2048)) -eq 0 ]; then
        lines+=("$(converted "many/m$i.fcd" "$size")")
    else
        lines+=("CONVERTING many/m$i.fcd $(dots $((5 + (size + 20479) / 20480 + 1)))
Resulting ISO 'may' be corrupted
success")
    fi
done
slow_run many.trace many/*.fcd
transcript_of "${lines[@]}" | expect_transcript
for i in $(seq -w 1 80); do
    same_file "many/m$i.fcd.expected" "many/M$i.ISO"
done
# One thread for each of the 64 places, kept for the lines after; or, where
# the file system flushes small outputs together, one that flushes them
# and one that names them and flushes their folder.
threads=64
! flushes_together many || threads=2
[ "$(threads_made many.trace)" = "$threads" ] ||
    fail "threads made for 80 files: $(threads_made many.trace) (expected $threads)"
no_temporaries
rm -r many

# Hidden temporaries (the portable build): each output takes a number of its
# own for the run, so the next file never tries the name of a temporary that
# is still being published, and no creation of one finds its name taken
# (which would also make the calls a run makes depend on the threads' pace).
if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then
    trace_run temps.trace -e trace=openat -e inject=fdatasync,fsync:delay_enter=50000 -- a.fcd b.fcd
    cp temps.trace.out stdout
    transcript_of "$(converted a.fcd 4096)" "$(converted b.fcd 6144)" | expect_transcript
    made=$(grep -Eo 'openat\(AT_FDCWD, "\.unfcd-[0-9]+-[0-9]+\.tmp", [^)]*\) = [0-9]+$' temps.trace |
        sed 's/^.*-\([0-9]*\)\.tmp.*$/\1/' | tr '\n' ' ')
    [ "$made" = "0 1 " ] || fail "temporaries made, by number: $made (expected 0 1)"
    ! grep -Eq '"\.unfcd-[0-9]+-[0-9]+\.tmp".* EEXIST' temps.trace || fail "a temporary's name was found taken"
    same_file a.fcd.expected A.ISO
    same_file b.fcd.expected B.ISO
    no_temporaries
    rm -f A.ISO B.ISO temps.trace*
fi

# ---- 2. A folder flush that fails while the next files convert ---------------

# n.fcd in a folder of its own, d/: strace follows only the calls on d
# (-P), so only the flush of d fails, on the thread that publishes N.ISO.
mkdir d
make_fcd p.fcd 2048
make_fcd d/n.fcd 4096
make_fcd q.fcd 8192
make_fcd r.fcd 10240
flush_failed=("$(converted p.fcd 2048)" "CONVERTING d/n.fcd $(dots 7)
Can't write d/N.ISO
 ERROR, not converted" "$(converted q.fcd 8192)" "$(converted r.fcd 10240)")
only_d=(-P d -P "$PWD/d")

# check_flush_failed: the transcript and the outputs of that run: N.ISO's
# name is taken back, the others are whole.
check_flush_failed() {
    transcript_of "${flush_failed[@]}" | expect_transcript
    absent d/N.ISO
    same_file p.fcd.expected P.ISO
    same_file q.fcd.expected Q.ISO
    same_file r.fcd.expected R.ISO
    no_temporaries
    rm -f P.ISO Q.ISO R.ISO
}

trace_run flush "${only_d[@]}" -e trace=openat,fsync -e inject=fsync:error=EIO -- p.fcd d/n.fcd q.fcd r.fcd
cp flush.out stdout
check_flush_failed
# The trace holds the flushes on d only: one, the injected one, made by a
# thread other than the one that read the inputs (which made every other
# call).
[ "$(grep -c '^[0-9]* *fsync(' flush)" = 1 ] || fail "flushes on d: $(grep -c '^[0-9]* *fsync(' flush) (expected 1)"
grep -q '^[0-9]* *fsync(.* = -1 EIO .*(INJECTED)$' flush || fail "the flush of d was not the one that failed"
# Without -P the same run flushes both its folders, d and the current one
# (whose three outputs one flush may cover, when they are named while
# another is under way), and, on the portable build, its outputs' data with
# the same call: the failure above did not reach the other three.
trace_run all-flushes -e trace=fsync -- p.fcd d/n.fcd q.fcd r.fcd
if [ "$(grep -c '^[0-9]* *fsync(' all-flushes)" -lt 2 ] || grep -q ' = -1 ' all-flushes; then
    fail "flushes of an undisturbed run: $(grep -c '^[0-9]* *fsync(' all-flushes) (expected 2 or more, none failing)"
fi
rm -f P.ISO Q.ISO R.ISO d/N.ISO

# The same, stopped as the thread enters that flush. Pinned: N.ISO is then
# named and whole (the name comes before its folder's flush, and is taken
# back after the failure), and the run, let go on, ends as above. Not
# pinned: how far the main thread has got with q.fcd and r.fcd meanwhile
# (strace stops every thread), and so whether their outputs exist yet.
if run_stopped "${only_d[@]}" -e trace=fsync -e inject=fsync:error=EIO:signal=SIGSTOP -- p.fcd d/n.fcd q.fcd r.fcd; then
    same_file d/n.fcd.expected d/N.ISO
    for name in P Q R; do
        [ ! -e "$name.ISO" ] || same_file "${name,}.fcd.expected" "$name.ISO"
    done
    go_on
    [ "$status" -eq 0 ] || fail "exit status $status after the failed flush"
    check_flush_failed
fi
rm -r d

# ---- 3. Signals while several files are under way ----------------------------

# Three files: the third, c.fcd, is stopped mid-copy, at its second chunk;
# g.fcd and h.fcd were handed to their threads before. Pinned: c's output
# is under way (its temporary holds data, its name is free), and after the
# signal no temporary is left and C.ISO was never named. Not pinned: whether
# G.ISO and H.ISO were published before the stop: nothing holds them under
# way but their final flushes, of 16 MiB each, which take longer than two
# chunks of c.fcd's copy on a disk (not on a RAM disk). Each one left must
# be whole; the guard removes what the others left.
mib=$((1024 * 1024))
make_fcd g.fcd $((16 * mib))
make_fcd h.fcd $((16 * mib))
make_fcd c.fcd $((3 * 51 * 20480))
configs=()
if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then
    configs+=("hidden|")
else
    configs+=("unnamed|" "hidden|-e inject=access:error=ENOENT")
fi
for config in "${configs[@]}"; do
    name=${config%%|*}
    read -r -a options <<<"${config#*|}"
    trace_run "$name.trace" "${options[@]}" -e trace=openat,splice,read,access -- g.fcd h.fcd c.fcd
    cp "$name.trace.out" stdout
    transcript_of "$(converted g.fcd $((16 * mib)))" "$(converted h.fcd $((16 * mib)))" \
        "$(converted c.fcd $((3 * 51 * 20480)))" | expect_transcript
    case $name in
    hidden) grep -q '"\.unfcd-[0-9]*-[0-9]*\.tmp"' "$name.trace" || fail "$name: no hidden temporary was made" ;;
    unnamed) grep -q 'O_TMPFILE' "$name.trace" || fail "$name: no unnamed temporary was made" ;;
    esac
    if grep -q '^[0-9]* *splice(' "$name.trace"; then copy_call=splice; else copy_call=read; fi
    mid=$(call_numbers "$name.trace" c.fcd | awk -v c="$copy_call" '$1 == c && ++k == 2 { print $2 }')
    rm -f G.ISO H.ISO C.ISO
    touch stdout stderr
    before=$(ls -A)
    for signal in TERM INT HUP; do
        run_stopped "${options[@]}" -e "trace=$copy_call,access" -e "inject=$copy_call:signal=SIGSTOP:when=$mid" \
            -- g.fcd h.fcd c.fcd || continue
        absent C.ISO
        case $name in
        hidden) ls -A | grep -q '^\.unfcd-.*\.tmp$' || fail "$name: SIG$signal: no temporary while c.fcd is copied" ;;
        unnamed) ls -l "/proc/$pid/fd" | grep -q "$scratch/#.* (deleted)" ||
            fail "$name: SIG$signal: no unnamed temporary while c.fcd is copied" ;;
        esac
        go_on "$signal"
        ended_by "$signal"
        no_temporaries
        absent C.ISO
        for out in G H; do
            [ ! -e "$out.ISO" ] || same_file "${out,}.fcd.expected" "$out.ISO"
        done
        # Nothing else under a new name.
        [ "$(ls -A | grep -v -x -E '[GH]\.ISO')" = "$before" ] ||
            fail "$name: SIG$signal: the folder holds: $(ls -A | tr '\n' ' ')"
        rm -f G.ISO H.ISO
    done
done
rm g.fcd h.fcd g.fcd.expected h.fcd.expected

# ---- 4. No thread given --------------------------------------------------------

make_fcd e.fcd 2048
# pthread_create refused (glibc makes threads with clone3, and with clone
# where the system has no clone3): every output is published in its turn,
# on the main thread, with the same transcript.
serial=("$(converted a.fcd 4096)" "$(cant_open missing.fcd)" "$too_short" "$(converted b.fcd 6144)"
        "$(exists_already A.FCD)" "$(converted e.fcd 2048)")
# serial_run TRACE STRACE_OPTION...: the run of the files below under strace
# with the options given, and the checks that it printed and left what a run
# of one file after the other does.
serial_run() {
    local trace=$1
    shift
    trace_run "$trace" "$@" -- a.fcd missing.fcd short.fcd b.fcd A.FCD e.fcd
    cp "$trace.out" stdout
    transcript_of "${serial[@]}" | expect_transcript
    same_file a.fcd.expected A.ISO
    same_file b.fcd.expected B.ISO
    same_file e.fcd.expected E.ISO
    no_temporaries
}
serial_run no-thread -e trace=clone3,clone,fdatasync,fsync -e inject=clone3:error=EAGAIN \
    -e inject=clone:error=EAGAIN
grep -q '^[0-9]* *clone3\?(.*(INJECTED)$' no-thread || fail "no thread was asked for"
[ "$(threads_made no-thread)" = 0 ] || fail "threads made although refused: $(threads_made no-thread)"
[ "$(awk '{ print $1 }' no-thread | sort -u | wc -l)" = 1 ] || fail "flushes from more than one thread"
rm -f A.ISO B.ISO E.ISO

# The first thread given, the next refused: the first output is published
# on it, and from b.fcd on every output in its turn: no thread is asked
# for again (e.fcd's place has none yet).
serial_run second-refused -e trace=clone3,clone -e inject=clone3:error=EAGAIN:when=2 \
    -e inject=clone:error=EAGAIN:when=2
[ "$(threads_made second-refused)" = 1 ] || fail "threads made: $(threads_made second-refused) (expected 1)"
[ "$(grep -c '(INJECTED)$' second-refused)" = 1 ] || fail "a thread was asked for again after a refusal"

finish
