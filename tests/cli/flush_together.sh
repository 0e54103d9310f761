#!/usr/bin/env bash
# Small outputs (under 1 MiB) on a file system that can flush all of its
# files at once (Linux 5.8 or later; ext4, XFS, Btrfs) are flushed together:
# one flush of the file system (syncfs) covers every such output copied
# before it began, and they are then named. Seen in a trace of the system
# calls, whatever the order the threads ran in:
#  1. every small output is named only after a flush of its file system
#     that began once its copy was done has returned 0; none is flushed on
#     its own (fdatasync), while an image of 1 MiB or more still is; the
#     lines and outputs are those of a run of one file after the other; and
#     the outputs of one folder share one descriptor of it;
#  2. a flush of the file system that fails fails every output it covered,
#     each with its own line, and leaves nothing behind; the large image,
#     flushed on its own, converts; an interrupted flush is made again;
#  3. a run over images on two file systems asks each one: an image on a
#     tmpfs (which flushes each file on its own) between two on this one is
#     flushed on its own.
# The first flush of the file system is held back (strace's delay_enter),
# so that the outputs after it are under way together; the trace says
# whether the hold covered them all, and the test says so when it did not.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
mem_mounted=
unmount_mem() {
    [ -z "$mem_mounted" ] || umount "$scratch/mem" || umount -l "$scratch/mem"
}
at_exit unmount_mem
skip_on_windows "strace"
need_strace
[ "${UNFCD_PORTABLE:-0}" != 1 ] || skip_platform "the portable build flushes each output on its own"
flushes_together || skip_or_fail "this file system, or this kernel, flushes each output on its own"

count=24
size=4096
big=$((1024 * 1024 + 2048))
make_fcds sub "$count" "$size"
make_fcd sub/big.fcd "$big"
args+=(sub/big.fcd)

calls=openat,splice,syncfs,fdatasync,fsync,linkat,write

# all_converted: the run's transcript and outputs are those of every image
# converted.
all_converted() {
    local i lines=()
    for ((i = 10; i < 10 + count; ++i)); do lines+=("$(converted "sub/f$i.fcd" "$size")"); done
    lines+=("$(converted sub/big.fcd "$big")")
    transcript_of "${lines[@]}" | expect_transcript
    for ((i = 10; i < 10 + count; ++i)); do
        same_file "sub/f$i.fcd.expected" "sub/F$i.ISO"
    done
    same_file sub/big.fcd.expected sub/BIG.ISO
}

# check_order TRACE: every output of sub/ named (linkat returned 0) only
# after a syncfs that began once the main thread's last splice for it had
# returned, and that returned 0, had returned. Prints a line "FAIL ..." for
# each that was not.
check_order() {
    completed_calls "$1" | awk -v main="$(head -n 1 "$1" | cut -d' ' -f1)" '
        {
            call = $4; result = $5; text = $0
            for (i = 1; i <= 5; ++i) sub(/^[^ ]+ /, "", text)
            if ($1 == main && call == "openat" && match(text, /"sub\/[a-z0-9]+\.fcd"/))
                current = toupper(substr(text, RSTART + 5, RLENGTH - 10)) ".ISO"
            else if (call == "syncfs") {
                n++; b[n] = $2; e[n] = $3; r[n] = result
            } else if (call == "splice" && $1 == main && current != "")
                copied[current] = $3
            else if (call == "linkat" && result == "0" && match(text, /"sub\/[A-Z0-9]+\.ISO"/)) {
                name = substr(text, RSTART + 5, RLENGTH - 6)
                ok = 0
                for (i = 1; i <= n; ++i)
                    if (b[i] > copied[name] && e[i] < $3 && r[i] == "0") ok = 1
                if (!ok && name != "BIG.ISO") print "FAIL " name ": named before a flush of the file system begun after its copy"
            }
        }'
}

# --- 1. Success: one flush of the file system for many outputs -------------

trace_run ok.trace -e trace="$calls" -s 256 -e inject=syncfs:delay_enter=2000000:when=1 -- "${args[@]}"
cp ok.trace.out stdout
[ ! -s ok.trace.err ] || fail "standard error: $(head -c 300 ok.trace.err)"
all_converted
no_temporaries sub
while read -r problem; do
    fail "$problem"
done < <(check_order ok.trace | sed -n 's/^FAIL //p')
syncs=$(grep -c '^[0-9]* *syncfs(' ok.trace || true)
[ "$syncs" -ge 1 ] && [ "$syncs" -lt "$count" ] ||
    fail "$syncs flushes of the file system for $count small files: one flush did not cover several"
flushes=$(grep -c '^[0-9]* *fdatasync(' ok.trace || true)
[ "$flushes" = 1 ] || fail "$flushes outputs flushed on their own (expected 1, the image of 1 MiB)"
# The hold covered the run: every input was opened before the held flush
# returned, so that all the outputs were under way at once and shared the
# one descriptor of their folder.
held_return=$(awk '/syncfs.*\(DELAYED\)$/ { print FNR; exit }' ok.trace)
last_open=$(grep -n 'openat(AT_FDCWD, "sub/big.fcd"' ok.trace | head -1 | cut -d: -f1)
if [ -z "$held_return" ] || [ -z "$last_open" ] || [ "$last_open" -gt "$held_return" ]; then
    skip_part "the held flush returned before the last file began: the outputs were never all under way"
else
    opened=$(grep -c 'openat(AT_FDCWD, "sub/", O_RDONLY|O_CLOEXEC|O_DIRECTORY)' ok.trace || true)
    [ "$opened" = 1 ] || fail "the folder was opened $opened times for its outputs under way (expected once)"
fi
rm -f sub/*.ISO

# --- 2. A flush of the file system that fails -----------------------------

# cant_write NAME DATA_BYTES: the line of a conversion whose output could not
# be put on the disk once copied.
cant_write() {
    local iso
    iso=$(dirname "$1")/$(basename "$1" .fcd | tr '[:lower:]' '[:upper:]').ISO
    printf 'CONVERTING %s %s\n%s\n%s' "$1" "$(dots $((5 + ($2 + 20479) / 20480 + 1)))" \
        "Can't write $iso" " ERROR, not converted"
}

for error in EIO ENOSPC EDQUOT; do
    trace_run "bad-$error.trace" -e trace=syncfs -e "inject=syncfs:error=$error" -- "${args[@]}"
    cp "bad-$error.trace.out" stdout
    lines=()
    for ((i = 10; i < 10 + count; ++i)); do lines+=("$(cant_write "sub/f$i.fcd" "$size")"); done
    lines+=("$(converted sub/big.fcd "$big")")
    transcript_of "${lines[@]}" | expect_transcript
    same_file sub/big.fcd.expected sub/BIG.ISO
    left=$(cd sub && ls | grep -v '\.fcd' | grep -v '\.expected$' | grep -vx BIG.ISO || true)
    [ -z "$left" ] || fail "$error: left behind: $left"
    rm -f sub/BIG.ISO
done

# An interrupted flush is made again: everything converts.
trace_run intr.trace -e trace=syncfs -e inject=syncfs:error=EINTR:when=1 -- "${args[@]}"
cp intr.trace.out stdout
all_converted

# --- 3. Two file systems in one run ------------------------------------------

rm -f sub/*.ISO
mkdir mem
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=16m tmpfs mem 2>/dev/null; then
    mem_mounted=1
    make_fcd mem/m.fcd "$size"
    trace_run two.trace -e trace=fdatasync,syncfs -- sub/f10.fcd mem/m.fcd sub/f11.fcd
    cp two.trace.out stdout
    transcript_of "$(converted sub/f10.fcd "$size")" "$(converted mem/m.fcd "$size")" \
        "$(converted sub/f11.fcd "$size")" | expect_transcript
    same_file mem/m.fcd.expected mem/M.ISO
    flushes=$(grep -c '^[0-9]* *fdatasync(' two.trace || true)
    [ "$flushes" = 1 ] || fail "two file systems: $flushes outputs flushed on their own (expected 1, the one on the tmpfs)"
    grep -q '^[0-9]* *syncfs(' two.trace || fail "two file systems: no flush of this one"
    umount mem && mem_mounted=
else
    skip_part "cannot mount a tmpfs here (needs root): no run over two file systems"
fi

finish
