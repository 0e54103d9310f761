#!/usr/bin/env bash
# A disk that accepts writes it cannot store: ext4 on a loop device whose
# backing file is sparse, on a tmpfs too small to hold all of it, as a
# thin-provisioned volume is. The data of a large image is taken into the
# page cache and only fails on its way to the disk; the program must report
# "Can't write", leave nothing under the name and no temporary, and convert
# the next file once the pool has room again.
#
# No timing: the next file, big.v2.fcd, makes the same name, BIG.ISO, so its
# check of that name waits until the first file's output is done (published
# or, here, failed), as a run of one file after the other would find it;
# strace stops the program (SIGSTOP) at that check, the test gives the pool
# room and lets it go on.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "loop devices and mounts"
need_strace
[ "$(id -u)" -eq 0 ] || skip_or_fail "needs root to mount a loop device"
for tool in losetup mount umount mkfs.ext4 timeout; do
    require_tool "$tool" "it builds the thin device"
done

mib=$((1024 * 1024))
mkdir pool disk
device=
pool_mounted=
disk_mounted=
pid=
tracer=

# Unmounts and detaches whatever was set up, on every way out; no step
# waits unbounded.
teardown() {
    if [ -n "$pid" ]; then
        kill -s KILL "$pid" 2>/dev/null || true
        kill -s CONT "$pid" 2>/dev/null || true
    fi
    [ -z "$tracer" ] || timeout 20 tail --pid="$tracer" -f /dev/null 2>/dev/null || true
    [ -z "$disk_mounted" ] || timeout 20 umount "$scratch/disk" || umount -l "$scratch/disk" || true
    [ -z "$device" ] || timeout 20 losetup -d "$device" || true
    [ -z "$pool_mounted" ] || timeout 20 umount "$scratch/pool" || umount -l "$scratch/pool" || true
}
at_exit teardown

# The pool: 48 MiB of memory, of which a ballast file takes 16 MiB, holding
# a sparse 256 MiB disk. Its metadata is written out now (no journal, whose
# blocks mkfs would leave as holes; inode tables written in full), so that
# only file data lands in holes of the pool.
mount -t tmpfs -o size=48m tmpfs pool 2>/dev/null || skip_or_fail "cannot mount a tmpfs here"
pool_mounted=1
head -c $((16 * mib)) /dev/zero >pool/ballast
truncate -s 256M pool/disk.img
mkfs.ext4 -q -F -b 4096 -O ^has_journal -E nodiscard,lazy_itable_init=0 pool/disk.img ||
    fail "mkfs.ext4 failed"
device=$(timeout 20 losetup --find --show pool/disk.img 2>/dev/null) || device=
[ -n "$device" ] || skip_or_fail "no loop device can be attached here"
timeout 20 mount -o errors=continue "$device" disk 2>/dev/null || skip_or_fail "cannot mount ext4 on $device"
disk_mounted=1

# The inputs are on the disk itself, written out while the pool has room:
# 24 MiB of the pool's 32 are taken; the 24 MiB image cannot be stored
# after them, the 1 MiB one can once the ballast is gone.
make_fcd big.fcd $((24 * mib))
make_fcd big.v2.fcd $((1 * mib))
cp big.fcd big.v2.fcd disk/
sync

# (The first look at the name is the first file's own check.)
run_stopped -P disk/BIG.ISO -e trace=newfstatat,lstat,stat -e inject=newfstatat:signal=SIGSTOP:when=2 \
    -e inject=lstat:signal=SIGSTOP:when=2 -e signal=SIGSTOP -- disk/big.fcd disk/big.v2.fcd
# The first file has failed by now: nothing of it is left.
[ -n "$pid" ] || exit 1
absent disk/BIG.ISO
no_temporaries disk
[ "$(ls -A disk | LC_ALL=C sort | tr '\n' ' ')" = "big.fcd big.v2.fcd lost+found " ] ||
    fail "the disk holds $(ls -A disk | tr '\n' ' ')"
# The pool gets room again.
rm pool/ballast
go_on
pid=
tracer=
[ "$status" -eq 0 ] || fail "exit status $status"
# strace notes where it found the path it watches; nothing else is written.
[ -z "$(grep -v '^strace: Requested path' stderr)" ] || fail "standard error: $(head -c 300 stderr)"

# The transcript, byte for byte but for the number of dots before the
# message: the disk may refuse the data during the copy or at the flush.
line=$(sed -n 3p stdout)
[[ $line =~ ^CONVERTING\ disk/big\.fcd\ \.{5,}$ ]] || fail "first line: $line"
cmp -s <(transcript_of "$line" "Can't write disk/BIG.ISO" " ERROR, not converted" \
    "$(converted disk/big.v2.fcd $((1 * mib)))" | sed 's/■/\xfe/g') stdout ||
    fail "transcript differs: $(cat -v stdout)"

# What the disk holds once its cache is gone (mounted afresh): the next
# image, whole, under the name the first could not have.
timeout 20 umount disk || fail "cannot unmount the disk"
disk_mounted=
timeout 20 mount -o errors=continue "$device" disk || fail "cannot mount the disk again"
disk_mounted=1
same_file big.v2.fcd.expected disk/BIG.ISO
no_temporaries disk

finish
