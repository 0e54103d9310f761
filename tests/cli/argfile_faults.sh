#!/usr/bin/env bash
# An argument file that cannot be read to its end, and a directory listing
# for a mask in it that fails: system calls made to fail with strace.
#
# The list is read in three pieces after its last byte; a word stands
# across the first cut, so that a list taken half-read would name "img", a
# file that nobody named. After each failure no such file is converted, the
# list (or the mask) stays as typed and fails to open, the next argument
# still converts, and the exit status is 0. An interrupted call (EINTR) is
# made again and gives the normal result.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace traces Linux system calls"
need_strace

make_fcd named.fcd 2048
make_fcd img 2048
make_fcd img2.fcd 4096
make_fcd next.fcd 2048
mkdir d && make_fcd d/a.fcd 2048 && make_fcd d/b.fcd 2048
{
    printf 'named.fcd'
    printf '%*s' $((65536 - 9 - 3)) ''
    printf 'img2.fcd'
    printf '%*s' 70000 ''
    printf 'd/*.fcd\n'
} >list.txt
[ "$(stat -c %s list.txt)" -gt $((2 * 65536)) ] || fail "the list should take three pieces"
mkdir .pristine
cp -a [!.]* .pristine/

# traced OPTION...: runs the program under strace with OPTION... on
# @list.txt and next.fcd, in a fresh copy of the files; the trace goes to
# ./.trace, the transcript to ./stdout. Checks the exit status and that
# standard error is empty.
traced() {
    local status=0
    find . -mindepth 1 -maxdepth 1 ! -name .pristine -exec rm -rf {} +
    cp -a .pristine/. .
    strace -o "$scratch/.trace" -y "$@" "$UNFCD" @list.txt next.fcd \
        >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status under strace $*"
    [ ! -s "$scratch/stderr" ] || fail "standard error not empty under strace $*: $(head -c 300 "$scratch/stderr")"
}

# outputs: the outputs in the folder, one a line.
outputs() {
    find . -path ./.pristine -prune -o -name '*.ISO' -print | LC_ALL=C sort
}

normal() {
    transcript_of "$(converted named.fcd 2048)" "$(converted img2.fcd 4096)" "$(converted d/a.fcd 2048)" \
        "$(converted d/b.fcd 2048)" "$(converted next.fcd 2048)"
}
normal_outputs=$(printf '%s\n' ./IMG2.ISO ./NAMED.ISO ./NEXT.ISO ./d/A.ISO ./d/B.ISO)

# A normal run, traced: which calls read the list and list the directory.
traced -e trace=pread64,getdents64
normal | expect_transcript
[ "$(outputs)" = "$normal_outputs" ] || fail "outputs of a normal run: $(outputs)"
mapfile -t reads < <(grep '^pread64(' .trace | grep -n '^pread64([0-9]*</[^>]*/list\.txt>' | cut -d: -f1)
mapfile -t listings < <(grep '^getdents64(' .trace | grep -n '^getdents64([0-9]*</[^>]*/d>' | cut -d: -f1)
[ "${#reads[@]}" -eq 4 ] || fail "expected the list's last byte and three pieces to be read: ${reads[*]}"
[ "${#listings[@]}" -ge 2 ] || fail "expected the directory to be listed to its end: ${listings[*]}"

# Reads of the list: the first (its last byte), a middle one (the piece
# after the cut) and the last.
list_failed() {
    transcript_of "$(cant_open @list.txt)" "$(converted next.fcd 2048)"
}
for n in "${reads[0]}" "${reads[2]}" "${reads[3]}"; do
    for errno in EIO EOVERFLOW EINTR; do
        traced -e trace=pread64 -e inject=pread64:error=$errno:when="$n"
        if [ $errno = EINTR ]; then
            normal | expect_transcript
            [ "$(outputs)" = "$normal_outputs" ] || fail "pread64 $n $errno: outputs $(outputs)"
        else
            list_failed | expect_transcript
            [ "$(outputs)" = ./NEXT.ISO ] || fail "pread64 $n $errno: outputs $(outputs)"
        fi
        grep -q "^pread64(.*= -1 $errno .*(INJECTED)" .trace || fail "pread64 $n $errno was not injected"
        no_temporaries
    done
done

# The listing of d for the mask: its first call and the last (the one that
# finds the end). The directory that cannot be read matches nothing, and
# the mask stays as typed.
mask_failed() {
    transcript_of "$(converted named.fcd 2048)" "$(converted img2.fcd 4096)" "$(cant_open 'd/*.fcd')" \
        "$(converted next.fcd 2048)"
}
for n in "${listings[0]}" "${listings[-1]}"; do
    for errno in EIO ENOENT EINTR; do
        traced -e trace=getdents64 -e inject=getdents64:error=$errno:when="$n"
        if [ $errno = EINTR ] || { [ $errno = ENOENT ] && [ "$n" != "${listings[0]}" ]; }; then
            # ENOENT, a directory removed while it is read, is its end.
            normal | expect_transcript
            [ "$(outputs)" = "$normal_outputs" ] || fail "getdents64 $n $errno: outputs $(outputs)"
        else
            mask_failed | expect_transcript
            [ "$(outputs)" = "$(printf '%s\n' ./IMG2.ISO ./NAMED.ISO ./NEXT.ISO)" ] ||
                fail "getdents64 $n $errno: outputs $(outputs)"
        fi
        grep -q "^getdents64(.*= -1 $errno .*(INJECTED)" .trace || fail "getdents64 $n $errno was not injected"
    done
done

finish
