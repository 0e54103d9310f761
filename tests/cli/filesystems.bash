# The program on the file systems people keep images on: ext4, XFS, Btrfs,
# tmpfs, an overlay (upper layer on ext4), FAT32, exFAT and NTFS, each made
# from a small sparse image under the scratch directory and mounted by the
# kernel's driver, or by its FUSE driver where the kernel has none (fusefat,
# exfat-fuse, ntfs-3g). Sourced by the tests that name the file systems in
# $filesystems (filesystems_*.sh), which ctest runs side by side. On each one:
#  - a small image converts byte for byte, by the way of publishing that the
#    file system allows (seen in a trace), and a large one (over 2 GiB; on
#    FAT32 over its 4 GiB file limit, which is "Can't write" and leaves
#    nothing);
#  - an existing GAME.ISO, and on the case-insensitive ones an existing
#    game.iso, is never replaced, nor one made during the copy;
#  - SIGINT and SIGKILL mid-copy leave nothing (SIGKILL: nothing but the
#    hidden temporary, where there is one);
#  - two runs racing for one name: one converts, the other is refused, and
#    nothing is replaced; where the name is claimed before a plain rename,
#    nothing can be made under it while the rename is held back;
#  - nearly full: "Can't write", nothing left, and the next file that fits
#    converts.
# A file system that cannot be made or mounted here is left out, and the
# test says so as a part not run, with the note that names what is missing
# (under CI=true that is a failure, except a kernel driver that is missing
# where its FUSE stand-in ran); so are the large images without the room
# for them. Everything mounted is unmounted, every loop
# device detached and every FUSE daemon started here ended, however the test
# ends; every wait is bounded.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
: "${filesystems:?name the file systems to test}"
skip_on_windows "Linux file systems"
[ "$(uname -s)" = Linux ] || skip_or_fail "the file systems are made and mounted the Linux way"
[ "$(id -u)" -eq 0 ] || skip_or_fail "making and mounting file systems needs root"
need_strace
for tool in losetup mount umount mountpoint fallocate timeout; do
    require_tool "$tool"
done
# Background jobs of a script ignore SIGINT unless job control is on.
set -m
ulimit -c 0

# ---- Mounts, and their undoing on every way out -------------------------------

mounts=()            # mount points, in the order they were mounted
loops=()             # loop devices attached
declare -A daemon_of # the FUSE daemon this test started for a mount point (PID)

# alive PID: the process runs (a zombie has ended).
alive() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# unmount_all: unmounts what is mounted, the last first, and detaches the
# loop devices. A FUSE daemon ends by itself once its file system is
# unmounted; one that hangs (its file system cannot be unmounted, or it does
# not end) is killed, by its PID and no other way. Every step is bounded.
unmount_all() {
    local i m p tries
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        m=${mounts[i]}
        p=${daemon_of[$m]:-}
        if awk -v m="$m" '$2 == m { found = 1 } END { exit !found }' /proc/self/mounts \
            && ! timeout 20 umount "$m" 2>/dev/null; then
            if [ -n "$p" ] && alive "$p"; then
                printf 'NOTE: the FUSE daemon of %s hangs; killed\n' "$m" >&2
                kill -KILL "$p" 2>/dev/null || true
            fi
            timeout 20 umount -l "$m" 2>/dev/null || printf 'NOTE: could not unmount %s\n' "$m" >&2
        fi
        if [ -n "$p" ]; then
            tries=0
            while alive "$p" && [ "$tries" -lt 100 ]; do
                sleep 0.1
                tries=$((tries + 1))
            done
            if alive "$p"; then
                printf 'NOTE: the FUSE daemon of %s did not end; killed\n' "$m" >&2
                kill -KILL "$p" 2>/dev/null || true
            fi
        fi
    done
    mounts=()
    daemon_of=()
    for p in "${loops[@]}"; do
        losetup -d "$p" 2>/dev/null || true
    done
    loops=()
}

on_the_way_out() {
    local status=$?
    [ "$BASHPID" = "$test_shell" ] || return 0
    # Nothing stops the cleaning up: no failing step, nor a reader of the
    # notes that went away.
    set +e
    trap '' PIPE
    kill -- -"$watchdog" 2>/dev/null || true
    cd /
    unmount_all
    if [ -n "$large_inputs" ]; then
        timeout 20 umount "$large_inputs" 2>/dev/null || timeout 20 umount -l "$large_inputs" 2>/dev/null || true
    fi
    (exit "$status")
    on_exit
}
trap on_the_way_out EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 141' PIPE

# The whole test is bounded too: should a FUSE daemon hang, a call of the
# program (and the wait for it) would never return. After ten minutes the
# daemons started here are killed, which fails their calls, and the test
# is ended, which unmounts everything. (Its own process group, by set -m.)
(
    sleep 600
    printf 'FAIL: the test took more than ten minutes; FUSE daemons killed: %s\n' \
        "$(tr '\n' ' ' <"$scratch/.daemons" 2>/dev/null)" >&2
    while read -r p; do
        alive "$p" && kill -KILL "$p"
    done <"$scratch/.daemons" 2>/dev/null
    kill -TERM "$test_shell"
) &
watchdog=$!
disown "$watchdog"
large_inputs=

# attach IMAGE: attaches IMAGE to a free loop device; sets loop.
attach() {
    loop=$(losetup -f --show "$1" 2>/dev/null) || return 1
    loops+=("$loop")
}

# fuse_daemon MOUNTPOINT: the PID of the FUSE daemon serving MOUNTPOINT (the
# process that has it as an argument and /dev/fuse open).
fuse_daemon() {
    local p fd
    for p in $(grep -lzFx -- "$1" /proc/[0-9]*/cmdline 2>/dev/null); do
        p=${p%/cmdline}
        for fd in "$p"/fd/*; do
            if [ "$(readlink "$fd" 2>/dev/null)" = /dev/fuse ]; then
                printf '%s\n' "${p#/proc/}"
                return 0
            fi
        done
    done
    return 1
}

# mount_fuse MOUNTPOINT COMMAND...: mounts by a FUSE driver that puts itself
# in the background once the file system is mounted, and notes its daemon.
mount_fuse() {
    local mountpoint=$1 daemon
    shift
    mounts+=("$mountpoint")
    timeout 60 "$@" >/dev/null 2>&1 </dev/null || return 1
    mountpoint -q "$mountpoint" || return 1
    daemon=$(fuse_daemon "$mountpoint") || { fail "no daemon found for $mountpoint"; return 1; }
    daemon_of[$mountpoint]=$daemon
    printf '%s\n' "$daemon" >>"$scratch/.daemons"
}

# ---- Making each file system ---------------------------------------------------

disk=$scratch/disk
mkdir "$disk"
skipped=()

# make_fs KIND SIZE MOUNTPOINT: makes a file system of KIND from a sparse image
# of SIZE bytes (tmpfs: of that size) and mounts it on MOUNTPOINT; sets driver
# to "kernel" or "fuse". Returns 1, with the reason in why, when it cannot.
make_fs() {
    local kind=$1 size=$2 mountpoint=$3 image=$disk/$kind-${3##*/}.img
    mkdir -p "$mountpoint"
    driver=kernel
    why=
    case $kind in
    tmpfs)
        mounts+=("$mountpoint")
        mount -t tmpfs -o "size=$size" tmpfs "$mountpoint" || { why="tmpfs cannot be mounted"; return 1; }
        return 0 ;;
    overlay)
        make_fs ext4 "$size" "$mountpoint.upper" || { why="overlay: $why"; return 1; }
        mkdir -p "$mountpoint.upper/lower" "$mountpoint.upper/upper" "$mountpoint.upper/work"
        # The lower layer holds a name that is taken, then.
        printf 'in the lower layer\n' >"$mountpoint.upper/lower/LOWER.ISO"
        mounts+=("$mountpoint")
        mount -t overlay -o "lowerdir=$mountpoint.upper/lower,upperdir=$mountpoint.upper/upper,workdir=$mountpoint.upper/work" \
            overlay "$mountpoint" 2>/dev/null || { why="overlay cannot be mounted"; return 1; }
        return 0 ;;
    esac
    truncate -s "$size" "$image"
    case $kind in
    ext4) command -v mkfs.ext4 >/dev/null || { why="mkfs.ext4 is not installed (Debian: e2fsprogs)"; return 1; }
          mkfs.ext4 -q -F -E nodiscard,lazy_itable_init=1,lazy_journal_init=1 "$image" ;;
    xfs) command -v mkfs.xfs >/dev/null || { why="mkfs.xfs is not installed (Debian: xfsprogs)"; return 1; }
         mkfs.xfs -q -f -K "$image" ;;
    btrfs) command -v mkfs.btrfs >/dev/null || { why="mkfs.btrfs is not installed (Debian: btrfs-progs)"; return 1; }
           mkfs.btrfs -q -f -K $([ "$size" -lt $((1024 * 1024 * 1024)) ] && echo --mixed) "$image" >/dev/null ;;
    fat32) command -v mkfs.vfat >/dev/null || { why="mkfs.vfat is not installed (Debian: dosfstools)"; return 1; }
           mkfs.vfat -F 32 "$image" >/dev/null ;;
    exfat) command -v mkfs.exfat >/dev/null || { why="mkfs.exfat is not installed (Debian: exfatprogs)"; return 1; }
           mkfs.exfat "$image" >/dev/null ;;
    ntfs) command -v mkntfs >/dev/null || { why="mkntfs is not installed (Debian: ntfs-3g)"; return 1; }
          mkntfs -F -Q -q "$image" >/dev/null 2>&1 ;;
    esac
    # The kernel's driver where it has one (a module loaded on demand).
    local type=$kind
    case $kind in fat32) type=vfat ;; ntfs) type=ntfs3 ;; esac
    modprobe -q "$type" 2>/dev/null || true
    if grep -qw "$type" /proc/filesystems; then
        attach "$image" || { why="no loop device"; return 1; }
        mounts+=("$mountpoint")
        mount -t "$type" "$loop" "$mountpoint" 2>/dev/null && return 0
        [ "$kind" = exfat ] || [ "$kind" = fat32 ] || [ "$kind" = ntfs ] || { why="$kind cannot be mounted"; return 1; }
        # A kernel that lists the driver but refuses: its FUSE stand-in.
    fi
    # Else its FUSE driver.
    driver=fuse
    case $kind in
    fat32)
        command -v fusefat >/dev/null || { why="no vfat in the kernel, and fusefat is not installed (Debian: fusefat)"; return 1; }
        mount_fuse "$mountpoint" fusefat -o rw+,big_writes,entry_timeout=0,negative_timeout=0,attr_timeout=0 \
            "$image" "$mountpoint" && return 0
        why="fusefat cannot mount it" ;;
    exfat)
        command -v mount.exfat-fuse >/dev/null || { why="no exfat in the kernel, and exfat-fuse is not installed (Debian: exfat-fuse)"; return 1; }
        attach "$image" || { why="no loop device for exfat-fuse"; return 1; }
        mount_fuse "$mountpoint" mount.exfat-fuse "$loop" "$mountpoint" && return 0
        why="exfat-fuse cannot mount it" ;;
    ntfs)
        command -v ntfs-3g >/dev/null || { why="no ntfs3 in the kernel, and ntfs-3g is not installed (Debian: ntfs-3g)"; return 1; }
        mount_fuse "$mountpoint" ntfs-3g -o big_writes "$image" "$mountpoint" && return 0
        why="ntfs-3g cannot mount it" ;;
    *) why="$kind cannot be mounted" ;;
    esac
    return 1
}

# ---- The inputs ----------------------------------------------------------------

make_fcd game.fcd $((256 * 1024))
make_fcd game.v2.fcd $((192 * 1024))
make_fcd mid.fcd $((3 * 1024 * 1024))
make_fcd tiny.fcd $((64 * 1024))
make_fcd full.fcd $((4 * 1024 * 1024))
inputs=$scratch

# The large images are sparse files in a tmpfs of their own, with random data
# at the start, around the 2 GiB and 4 GiB marks and at the end: they take a
# few MiB of memory, and the whole of each result is compared.
large=0
large_why=
if [ "${UNFCD_TEST_HUGE:-1}" != 1 ]; then
    large_why="UNFCD_TEST_HUGE is off"
else
    free_disk=$(df -P -B1 "$scratch" | awk 'NR == 2 { print $4 }')
    free_memory=$(awk '/^MemAvailable:/ { printf "%.0f\n", $2 * 1024 }' /proc/meminfo)
    # Room for the largest image (FAT32's, 4 GiB written) and for the other
    # test's beside it, with some to spare.
    if [ "$free_disk" -lt $((10 * 1024 * 1024 * 1024)) ]; then
        large_why="less than 10 GiB of free disk under $scratch"
    elif [ "$free_memory" -lt $((4 * 1024 * 1024 * 1024)) ]; then
        large_why="less than 4 GiB of free memory (tmpfs)"
    else
        large=1
    fi
fi
big_data=$((2 * 1024 * 1024 * 1024 + 1024 * 1024))
fat_data=$((4 * 1024 * 1024 * 1024 + 1024 * 1024))
if [ "$large" = 1 ]; then
    mkdir "$scratch/large"
    large_inputs=$scratch/large
    mount -t tmpfs -o size=5G tmpfs "$large_inputs"
    for data in "$big_data" $(case " $filesystems " in *" fat32 "*) echo "$fat_data" ;; esac); do
        f=$scratch/large/$data.fcd
        truncate -s $((10102 + data)) "$f"
        for offset in 0 $((1 << 30)) $(((1 << 31) - 65536)) $(((1 << 32) - 65536)) $((10102 + data - 1048576)); do
            [ "$offset" -lt $((10102 + data)) ] || continue
            head -c 1048576 /dev/urandom | dd of="$f" bs=1M seek="$offset" oflag=seek_bytes conv=notrunc status=none
        done
        truncate -s $((10102 + data)) "$f"
    done
else
    if [ "${UNFCD_TEST_HUGE:-1}" != 1 ]; then
        # Another suite runs them.
        printf 'NOTE: no large images: %s\n' "$large_why" >&2
    else
        [ "${CI:-}" != true ] || fail "no large images under CI: $large_why"
        skip_part "no large images: $large_why"
    fi
fi

# ---- The checks ----------------------------------------------------------------

# listing: the entries of the current directory, sorted, on one line.
listing() {
    LC_ALL=C ls -A | LC_ALL=C sort | tr '\n' ' '
}

# holds [NAME...]: the current directory holds exactly NAME..., or nothing.
holds() {
    local want=
    [ $# -eq 0 ] || want=$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ')
    [ "$(listing)" = "$want" ] || fail "$fs: the folder holds '$(listing)', not '$want'"
}

# path_of TRACE: the way the output was published, from a trace of openat,
# linkat, link, rename and renameat2: unnamed, no-replace, link or claim.
path_of() {
    if grep -q 'linkat(AT_FDCWD, "/proc/self/fd/[0-9]*", AT_FDCWD, "GAME\.ISO", AT_SYMLINK_FOLLOW) = 0' "$1"; then
        echo unnamed
    elif grep -q 'renameat2(AT_FDCWD, "\.unfcd-[0-9]*-0\.tmp", AT_FDCWD, "GAME\.ISO", RENAME_NOREPLACE) = 0' "$1"; then
        echo no-replace
    elif grep -q 'link("\.unfcd-[0-9]*-0\.tmp", "GAME\.ISO") = 0' "$1"; then
        echo link
    elif grep -q 'openat(AT_FDCWD, "GAME\.ISO", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0666) = [0-9]' "$1" \
        && grep -q 'rename("\.unfcd-[0-9]*-0\.tmp", "GAME\.ISO") = 0' "$1"; then
        echo claim
    else
        echo unknown
    fi
}

# expected_path KIND: the way of publishing that KIND must take here.
expected_path() {
    if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then
        # Neither unnamed temporaries nor a no-replace rename: a hard link
        # where there are links, else the claim.
        case $1 in fat32 | exfat) echo claim ;; *) echo link ;; esac
        return
    fi
    case $1:$driver in
    ext4:* | xfs:* | btrfs:* | tmpfs:* | overlay:*) echo unnamed ;;
    ntfs:fuse) echo link ;;
    fat32:fuse | exfat:fuse) echo claim ;;
    *:kernel) echo no-replace ;;
    esac
}

# copy_in NAME...: copies the inputs NAME... into the current directory.
copy_in() {
    local name
    for name in "$@"; do
        cp "$inputs/$name" "$name"
    done
}

# small_checks KIND: the checks of everything but a full disk, in the
# current directory.
small_checks() {
    local kind=$1 path want copy_call mid i p1 refused line1 line2 winner left name
    copy_in game.fcd game.v2.fcd mid.fcd

    # A small image, and the way it was published.
    trace_run "$scratch/path.trace" -e trace=openat,linkat,link,rename,renameat2 -- game.fcd
    cp "$scratch/path.trace.out" "$scratch/stdout"
    transcript_of "$(converted game.fcd $((256 * 1024)))" | expect_transcript
    same_file "$inputs/game.fcd.expected" GAME.ISO
    path=$(path_of "$scratch/path.trace")
    want=$(expected_path "$kind")
    [ "$path" = "$want" ] || fail "$fs: published by way of '$path', not '$want'"
    holds GAME.ISO game.fcd game.v2.fcd mid.fcd

    # The call to stop at mid-copy (the third chunk's), from a trace of the
    # same run.
    trace_run "$scratch/mid.trace" -- mid.fcd
    rm -f MID.ISO
    if grep -q '^[0-9]* *splice(' "$scratch/mid.trace"; then copy_call=splice; else copy_call=write; fi
    mid=$(call_numbers "$scratch/mid.trace" mid.fcd | awk -v c="$copy_call" '$1 == c && ++k == 3 { print $2 }')

    # An existing GAME.ISO, and on the case-insensitive file systems a
    # game.iso, is not replaced, nor one that appears during the copy. Each
    # case has a folder of its own: a FUSE file system may go on seeing a name
    # under its other spelling for a moment after it was removed.
    rm GAME.ISO
    local names=(GAME.ISO) late
    case $kind in fat32 | exfat) names+=(game.iso) ;; esac
    for name in "${names[@]}"; do
        mkdir "case-$name"
        cd "case-$name"
        copy_in game.v2.fcd mid.fcd
        printf 'kept\n' >"$name"
        if [ "$name" = game.iso ]; then
            [ -e GAME.ISO ] || fail "$fs: not case-insensitive"
        fi
        run_unfcd game.v2.fcd
        transcript_of "$(exists_already game.v2.fcd)" | expect_transcript
        [ "$(cat "$name")" = kept ] || fail "$fs: the existing $name was changed"
        late=${name/GAME/MID}
        late=${late/game/mid}
        if run_stopped -e "trace=openat,$copy_call" -e "inject=$copy_call:signal=SIGSTOP:when=$mid" -- mid.fcd; then
            printf 'kept\n' >"$late"
            go_on
            [ "$status" -eq 0 ] || fail "$fs: exit status $status with $late made during the copy"
            transcript_of "CONVERTING mid.fcd $(dots $((5 + (3 * 1024 * 1024 + 20479) / 20480 + 1)))
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" | expect_transcript
            [ "$(cat "$late")" = kept ] || fail "$fs: $late, made during the copy, was changed"
        fi
        holds "$name" "$late" game.v2.fcd mid.fcd
        cd ..
        rm -rf "case-$name"
    done
    holds game.fcd game.v2.fcd mid.fcd

    # SIGINT and SIGKILL mid-copy.
    for signal in INT KILL; do
        run_stopped -e "trace=openat,$copy_call" -e "inject=$copy_call:signal=SIGSTOP:when=$mid" -- mid.fcd || continue
        go_on "$signal"
        ended_by "$signal"
        left=
        if [ "$signal" = KILL ] && [ "$want" != unnamed ]; then
            # SIGKILL cannot be caught: the hidden temporary may stay.
            left=$(ls -A | grep -x "\.unfcd-$pid-0\.tmp" || true)
            [ -z "$left" ] || rm -f "$left"
        fi
        holds game.fcd game.v2.fcd mid.fcd
    done

    # Where the name is claimed before a plain rename: held back right before
    # the rename, the name is an empty file of ours, and no file can be made
    # under it, in either case.
    if [ "$want" = claim ]; then
        # Stopped at the claim's close, the call right before the rename:
        # strace follows only the calls on that name (-P; a descriptor
        # counts by its file's full name), so the first close it sees is
        # the claim's, in whichever thread publishes.
        if mkdir held && cd held && copy_in mid.fcd \
            && run_stopped -P MID.ISO -P "$PWD/MID.ISO" -e trace=openat,close,rename \
                -e inject=close:signal=SIGSTOP:when=1 -- mid.fcd; then
            if [ ! -f MID.ISO ] || [ -s MID.ISO ]; then
                fail "$fs: the name is not claimed by an empty file before the rename"
            fi
            ! (set -C && printf 'made meanwhile\n' >MID.ISO) 2>/dev/null || fail "$fs: MID.ISO was made over the claim"
            ! (set -C && printf 'made meanwhile\n' >mid.iso) 2>/dev/null || fail "$fs: mid.iso was made over the claim"
            go_on
            [ "$status" -eq 0 ] || fail "$fs: exit status $status after the claim"
            transcript_of "$(converted mid.fcd $((3 * 1024 * 1024)))" | expect_transcript
            same_file "$inputs/mid.fcd.expected" MID.ISO
            holds MID.ISO mid.fcd
        fi
        cd "$dir"
        rm -rf held
    fi
    rm -f "$scratch"/*.trace "$scratch"/*.trace.*

    # Two runs racing for one name (game.fcd and game.v2.fcd are both
    # GAME.ISO): one converts, the other is refused, nothing is replaced.
    local pairs=5
    if [ "$kind" = fat32 ] || [ "$kind" = exfat ]; then
        pairs=${UNFCD_TEST_RACE_PAIRS:-20}
    fi
    for ((i = 0; i < pairs; i++)); do
        rm -f GAME.ISO
        timeout -s KILL 60 "$UNFCD" game.fcd >"$scratch/race1" 2>&1 </dev/null &
        p1=$!
        timeout -s KILL 60 "$UNFCD" game.v2.fcd >"$scratch/race2" 2>&1 </dev/null &
        wait "$p1" "$!" || fail "$fs: race $i: a run failed or hung"
        line1=$(sed -n '3,$p' "$scratch/race1" | head -n -3)
        line2=$(sed -n '3,$p' "$scratch/race2" | head -n -3)
        winner=
        case $line1 in "$(converted game.fcd $((256 * 1024)))") winner=game.fcd ;; esac
        case $line2 in "$(converted game.v2.fcd $((192 * 1024)))") winner=${winner:+both}${winner:-game.v2.fcd} ;; esac
        case $winner in
        game.fcd) refused=$line2 ;;
        game.v2.fcd) refused=$line1 ;;
        *) fail "$fs: race $i: not exactly one success: $line1 | $line2"; continue ;;
        esac
        printf '%s\n' "$refused" | sed -n 2p | grep -qx 'Resulting file already exist, delete it if you want me to convert the file' \
            || fail "$fs: race $i: the other run was not refused as taken: $refused"
        same_file "$inputs/$winner.expected" GAME.ISO
        holds GAME.ISO game.fcd game.v2.fcd mid.fcd
    done
    rm -f GAME.ISO game.fcd game.v2.fcd mid.fcd "$scratch/race1" "$scratch/race2"
}

# large_check KIND: the large image, in the current directory. The input is
# bind-mounted over an empty file here, so that the output goes beside it.
large_check() {
    local kind=$1 data=$big_data
    [ "$kind" = fat32 ] && data=$fat_data
    : >big.fcd
    mounts+=("$PWD/big.fcd")
    mount --bind "$scratch/large/$data.fcd" big.fcd || { fail "$fs: cannot bind the large input"; return; }
    run_unfcd big.fcd
    if [ "$kind" = fat32 ]; then
        # FAT32 holds no file of 4 GiB or more.
        sed -n 3p "$scratch/stdout" | grep -Eqx 'CONVERTING big\.fcd \.+' || fail "$fs: 4 GiB: $(sed -n 3p "$scratch/stdout" | head -c 100)"
        [ "$(sed -n '4,5p' "$scratch/stdout")" = "Can't write BIG.ISO
 ERROR, not converted" ] || fail "$fs: 4 GiB: $(sed -n '4,5p' "$scratch/stdout")"
    else
        transcript_of "$(converted big.fcd "$data")" | expect_transcript
        cmp -s -i 10102:0 big.fcd BIG.ISO || fail "$fs: the large image differs"
    fi
    rm -f BIG.ISO
    umount big.fcd
    rm -f big.fcd
    holds
}

# full_check CAPACITY: a nearly full file system of CAPACITY bytes, in the
# current directory: the image that does not fit is "Can't write" and
# leaves nothing; the next one, which fits, converts.
full_check() {
    local capacity=$1 mib=$((1024 * 1024)) avail n=0
    copy_in full.fcd tiny.fcd
    # Filled up: most of it at once (where the free space is told), then a
    # MiB at a time until nothing more fits; then two MiB are given back,
    # which leaves between one and two free.
    mkdir filler
    avail=$(stat -f -c '%a %S' . | awk '{ print $1 * $2 }')
    if [ "$avail" -gt $((8 * mib)) ]; then
        fallocate -l $((avail - 8 * mib)) filler/most 2>/dev/null \
            || { head -c $((avail - 8 * mib)) /dev/zero >filler/most; } 2>/dev/null || true
    fi
    while [ "$n" -lt $((capacity / mib)) ] && { head -c "$mib" /dev/zero >"filler/$n"; } 2>/dev/null; do
        n=$((n + 1))
    done
    rm -f "filler/$n" "filler/$((n - 1))"
    run_unfcd full.fcd tiny.fcd
    sed -n 3p "$scratch/stdout" | grep -Eqx 'CONVERTING full\.fcd \.+' || fail "$fs: full: $(sed -n 3p "$scratch/stdout" | head -c 100)"
    [ "$(sed -n '4,6p' "$scratch/stdout")" = "Can't write FULL.ISO
 ERROR, not converted
$(converted tiny.fcd $((64 * 1024)))" ] || fail "$fs: full: $(sed -n '4,6p' "$scratch/stdout")"
    same_file "$inputs/tiny.fcd.expected" TINY.ISO
    holds TINY.ISO filler full.fcd tiny.fcd
}

# ---- Each file system ----------------------------------------------------------

fuse_used=()
for kind in $filesystems; do
    cd "$scratch"
    # Large enough for the large image, sparse; and small, to fill up.
    case $kind in
    fat32) big_size=$((4608 * 1024 * 1024)) ;;
    *) big_size=$((2304 * 1024 * 1024)) ;;
    esac
    small_size=$((64 * 1024 * 1024))
    [ "$kind" = xfs ] && small_size=$((320 * 1024 * 1024))
    [ "$kind" = btrfs ] && small_size=$((128 * 1024 * 1024))
    fs=$kind
    if ! make_fs "$kind" "$big_size" "$disk/$kind-main"; then
        skipped+=("$kind ($why)")
        unmount_all
        rm -f "$disk"/*.img
        continue
    fi
    [ "$driver" = fuse ] && fuse_used+=("$kind")
    fs="$kind ($driver)"
    dir=$disk/$kind-main
    cd "$dir"
    rm -rf lost+found
    if [ "$kind" = overlay ]; then
        # A name that the lower layer holds is taken, too.
        cp "$inputs/game.fcd" lower.fcd
        run_unfcd lower.fcd
        transcript_of "$(exists_already lower.fcd)" | expect_transcript
        [ "$(cat LOWER.ISO)" = "in the lower layer" ] || fail "$fs: the lower layer's LOWER.ISO was changed"
        rm -f lower.fcd LOWER.ISO
    fi
    small_checks "$kind"
    if [ "$large" = 1 ]; then
        if [ "$kind:$driver" = ntfs:fuse ]; then
            printf 'NOTE: %s: no large image (ntfs-3g writes too slowly for this suite)\n' "$fs" >&2
        else
            large_check "$kind"
        fi
    fi
    cd "$scratch"
    unmount_all
    rm -f "$disk"/*.img

    if make_fs "$kind" "$small_size" "$disk/$kind-small"; then
        cd "$disk/$kind-small"
        rm -rf lost+found LOWER.ISO
        full_check "$small_size"
    else
        fail "$fs: the small file system cannot be made: $why"
    fi
    cd "$scratch"
    unmount_all
    rm -rf "$disk"/*
done

[ ${#fuse_used[@]} -eq 0 ] || printf 'NOTE: by FUSE: %s\n' "${fuse_used[*]}" >&2
if [ ${#skipped[@]} -gt 0 ]; then
    for s in "${skipped[@]}"; do
        skip_part "$s"
    done
    [ "${CI:-}" != true ] || fail "file systems skipped under CI: ${skipped[*]}"
fi
finish
