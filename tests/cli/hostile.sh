#!/usr/bin/env bash
# What a hostile environment does to a run: closed standard streams, an
# in-kernel copy that a sandbox refuses, an input that another program cuts
# short or adds to during the copy, a path too long for the system, and a
# non-blocking pipe as standard output whose reader waits.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "POSIX descriptors, strace and deep paths"

image=$((3 * 1024 * 1024))
make_fcd big1.fcd "$image"
make_fcd big2.fcd "$image"
make_fcd next.fcd 4096

# Closed standard streams: the files the program opens must not take their
# descriptors (the transcript would go into an image).
for closed in '<&- >&-' '<&- >&- 2>&-' '>&-'; do
    status=0
    eval "(exec -a unfcd \"\$UNFCD\" big1.fcd big2.fcd) $closed" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status with $closed"
    same_file big1.fcd.expected BIG1.ISO
    same_file big2.fcd.expected BIG2.ISO
    no_temporaries
    rm -f BIG1.ISO BIG2.ISO
done

# A path too long for the system (deep folders): refused after the fourth
# dot, before any of the image is copied. "x" fits, "X.ISO" beside it does
# not.
deep=$(printf '%200s' '' | tr ' ' d)
dir=$deep
for _ in $(seq 19); do dir=$dir/$deep; done
dir=$dir/$(printf '%*s' $((4092 - ${#dir} - 1)) '' | tr ' ' e)
mkdir -p "$dir"
cp next.fcd "$dir/x"
run_unfcd "$dir/x" next.fcd
transcript_of "CONVERTING $dir/x ....
Can't create $dir/X.ISO
 ERROR, not converted" "$(converted next.fcd 4096)" | expect_transcript
[ "$(ls -A "$dir")" = x ] || fail "left beside a name too long: $(ls -A "$dir")"
rm -rf "${dir%%/*}" NEXT.ISO

# A non-blocking pipe as standard output, 4096 bytes deep, whose reader reads
# nothing until the program waits for it: the whole transcript arrives.
names=()
lines=()
for i in $(seq 100); do
    names+=("missing-$i.fcd")
    lines+=("CONVERTING missing-$i.fcd 
Can't open file
 ERROR, not converted")
done
status=0
perl -e '
    use strict; use warnings; use Fcntl; use POSIX ":sys_wait_h";
    my ($program, @args) = @ARGV;
    pipe(my $r, my $w) or die "pipe: $!";
    fcntl($w, 1031, 4096);   # F_SETPIPE_SZ: a small pipe, filled at once
    fcntl($w, F_SETFL, fcntl($w, F_GETFL, 0) | O_NONBLOCK) or die "fcntl: $!";
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) {
        close $r;
        open(STDOUT, ">&", $w) or die "dup: $!";
        exec { $program } "unfcd", @args or die "exec: $!";
    }
    close $w;
    # Reads only once the program is waiting in poll (7) or ppoll (271).
    my $ended = 0;
    for (;;) {
        if (waitpid($pid, WNOHANG) == $pid) { $ended = 1; last; }
        open(my $f, "<", "/proc/$pid/syscall") or last;
        my ($call) = split " ", (<$f> // "");
        last if defined $call && ($call eq "7" || $call eq "271");
        select(undef, undef, undef, 0.01);
    }
    print STDERR "the program never waited for the pipe\n" if $ended;
    local $/;
    my $text = <$r>;
    waitpid($pid, 0) unless $ended;
    print $text;
    exit($ended ? 2 : ($? >> 8));
' "$UNFCD" "${names[@]}" >stdout 2>stderr </dev/null || status=$?
[ "$status" -eq 0 ] || fail "non-blocking standard output: status $status: $(cat stderr)"
transcript_of "${lines[@]}" | expect_transcript

need_strace

# The in-kernel copy refused, as a sandbox or a seccomp filter refuses it,
# with any error: on its first call, on all of them, or on the first into
# the output. The copy goes on with read() and write().
if [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    for error in EPERM EACCES ENOSYS EINVAL EOPNOTSUPP EIO; do
        for when in 1 1+ 2; do
            trace_run run -e "inject=splice:error=$error:when=$when" -- big1.fcd
            cp run.out stdout
            [ ! -s run.err ] || fail "splice $error at $when: $(cat run.err)"
            transcript_of "$(converted big1.fcd "$image")" | expect_transcript
            same_file big1.fcd.expected BIG1.ISO
            rm -f BIG1.ISO run run.out run.err
        done
    done
    # A real read error after the refusal is reported as one.
    trace_run run -e inject=splice:error=EPERM:when=1 -- big1.fcd
    n=$(call_numbers run big1.fcd | awk '$1 == "read" && !seen++ { print $2 }')
    rm -f BIG1.ISO
    trace_run run -e inject=splice:error=EPERM:when=1 -e "inject=read:error=EIO:when=$n" -- big1.fcd next.fcd
    cp run.out stdout
    transcript_of "CONVERTING big1.fcd .....
Can't read file
 ERROR, not converted" "$(converted next.fcd 4096)" | expect_transcript
    absent BIG1.ISO
    no_temporaries
    rm -f run run.out run.err NEXT.ISO
fi

# A file system with neither a no-replace rename nor hard links: the name is
# claimed by an empty file of our own before the rename. Taken just before
# that claim (the program stopped when the hard link is refused), it is left
# as it is, and the image goes.
refuse=(-e inject=link:error=EPERM:signal=SIGSTOP:when=1)
if [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    # No /proc (so a hidden temporary), and no RENAME_NOREPLACE.
    refuse+=(-e inject=access:error=ENOENT -e inject=renameat2:error=EINVAL)
fi
run_stopped -e trace=link,access,renameat2 -e signal=SIGSTOP "${refuse[@]}" -- big1.fcd next.fcd
printf 'made meanwhile\n' >BIG1.ISO
go_on
[ "$status" -eq 0 ] || fail "exit status $status when the name was taken before the rename"
transcript_of "CONVERTING big1.fcd $(dots $((5 + (image + 20479) / 20480 + 1)))
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" "$(converted next.fcd 4096)" | expect_transcript
[ "$(cat BIG1.ISO)" = "made meanwhile" ] || fail "the name taken before the rename was replaced"
same_file next.fcd.expected NEXT.ISO
no_temporaries
rm -f BIG1.ISO NEXT.ISO

# The input cut short, or added to, by another program during the copy: the
# image is not whole. The program is stopped after at most two chunks (at
# the second chunk's copying call, found in a trace), the input changed, and
# the program let go on.
trace_run run -- big1.fcd
if grep -q '^[0-9]* *splice(' run; then copy_call=splice; nth=3; else copy_call=write; nth=2; fi
mid=$(call_numbers run big1.fcd | awk -v c="$copy_call" -v k="$nth" '$1 == c && ++i == k { print $2 }')
rm -f run run.out run.err BIG1.ISO
for change in truncate append; do
    cp big1.fcd changing.fcd
    run_stopped -e "trace=$copy_call" -e signal=SIGSTOP \
        -e "inject=$copy_call:signal=SIGSTOP:when=$mid" -- changing.fcd next.fcd
    if [ "$change" = truncate ]; then
        # 2.5 MiB of image are left: more than the program has copied so far.
        truncate -s $((10102 + 2621440)) changing.fcd
        left=2621440
    else
        random_bytes appended 1048576 >>changing.fcd
        # All of the measured image, and the one byte that shows there is more.
        left=$((image + 1))
    fi
    go_on
    [ "$status" -eq 0 ] || fail "exit status $status when the input was changed ($change)"
    transcript_of "CONVERTING changing.fcd $(dots $((5 + (left + 20479) / 20480)))
Can't read file
 ERROR, not converted" "$(converted next.fcd 4096)" | expect_transcript
    absent CHANGING.ISO
    same_file next.fcd.expected NEXT.ISO
    no_temporaries
    rm -f NEXT.ISO
done

# The name taken during the copy of a hidden temporary: refused by the
# no-replace rename, or by the hard link where that rename is refused. The
# program is stopped mid-copy while the name is taken.
if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then
    ways=("")
else
    ways=("-e inject=access:error=ENOENT" "-e inject=access:error=ENOENT -e inject=renameat2:error=EINVAL")
fi
for way in "${ways[@]}"; do
    read -r -a options <<<"$way"
    run_stopped -e "trace=$copy_call,access,renameat2" -e signal=SIGSTOP "${options[@]}" \
        -e "inject=$copy_call:signal=SIGSTOP:when=$mid" -- big1.fcd next.fcd
    ln -s someone-else BIG1.ISO
    go_on
    [ "$status" -eq 0 ] || fail "exit status $status when the name was taken (${way:-portable})"
    transcript_of "CONVERTING big1.fcd $(dots $((5 + (image + 20479) / 20480 + 1)))
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" "$(converted next.fcd 4096)" | expect_transcript
    [ "$(readlink BIG1.ISO)" = someone-else ] || fail "the name taken during the copy was replaced (${way:-portable})"
    same_file next.fcd.expected NEXT.ISO
    no_temporaries
    rm -f BIG1.ISO NEXT.ISO
done

finish
