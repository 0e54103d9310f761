#!/usr/bin/env bash
# The benchmark: the time until the image is safely on the disk. unfcd
# (which flushes the image before it names it) against `cp IN OUT && sync
# OUT`, against `dd ... conv=fdatasync`, against the reference program (the
# conversion as first designed, on C streams with 20480-byte reads: see
# bench/reference.cpp) followed by `sync OUT`, and against the disk's own
# bound, a direct write of as many zeros (`dd if=/dev/zero bs=4M
# oflag=direct`). All read from a warm page cache, on the same file system.
# The largest image again while a competing writer keeps the same disk busy
# (both sides of each pair face it alike). Then folders of many images,
# converted in one run, against `cp -R` of the folder followed by `sync -f`:
# unpinned and on four CPUs, on the scratch folder's file system and on two
# made on loop devices for the purpose (ext4 with its journal, as mkfs.ext4
# makes it, and XFS, where `cp` is told not to clone), with the wall time
# and the CPU time of both sides; and unfcd's peak memory. Last, on loop devices throttled with the block
# cgroup (as root, where the system has it; skipped with a note where not):
# one image read from one slow device and written to another, and an output
# device that is slower than the copy. Prints Markdown
# tables on standard output, progress on standard error:
#
#   bash bench/run.sh > bench.md
#
# Each comparison is run in pairs, unfcd first, then the other command; the
# ratio is taken per pair and the table shows the median of those ratios
# next to the median wall times. Every output is deleted (and the file system
# synced) between runs, outside the timed region, but for those of the runs
# over 10,000 small images, which stay until those rows are done (see the
# folders below).
#
# Environment:
#   BENCH_DIR           where the scratch folder goes (default: build/ in this
#                       checkout, i.e. the repository's file system); it needs
#                       about 10 GiB free for the 4.5 GiB image, and the
#                       machine about as much free memory for the page cache.
#   BENCH_PAIRS         pairs per comparison for the 64, 512 and 700 MiB
#                       images (default 7)
#   BENCH_LARGE_PAIRS   pairs per comparison for the 4.5 GiB image (default 3)
#   BENCH_FILE_PAIRS    pairs for the folders of many images (default 3)
#   BENCH_CPUS          the CPUs of the pinned runs over folders, as
#                       `taskset -c` takes them (default 0-3; "" for none)
#   BENCH_FILE_SYSTEMS  the file systems for the folders: "here" (the
#                       scratch folder's), "ext4" and "xfs" (made on loop
#                       devices, as root); default all three
#   BENCH_PARTS         what to run: "images" (the single images and their
#                       peak memory), "folders", "devices" (the throttled
#                       loop devices); default all three
#   BENCH_SECONDS       time budget of the whole run (default 900): once it
#                       is near, no further pairs are started (the table shows
#                       how many ran)
#   CXX                 the C++ compiler for both programs (read when CMake first
#                       configures build/bench)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
jobs=$(nproc 2>/dev/null || echo 2)
small_pairs=${BENCH_PAIRS:-7}
large_pairs=${BENCH_LARGE_PAIRS:-3}
file_pairs=${BENCH_FILE_PAIRS:-3}
pinned_cpus=${BENCH_CPUS-0-3}
file_systems=${BENCH_FILE_SYSTEMS:-here ext4 xfs}
parts=${BENCH_PARTS:-images folders devices}
deadline=${BENCH_SECONDS:-900}

readonly MIB=1048576
readonly HEADER=10102
readonly COMPETITORS=(cp dd reference direct)

log() { printf '[%3ds] %s\n' "$SECONDS" "$*" >&2; }
die() { log "bench: $*"; exit 1; }

[ -n "${EPOCHREALTIME:-}" ] || die "needs bash 5 or later (EPOCHREALTIME)"
[ -x /usr/bin/time ] || die "needs /usr/bin/time (Debian package time) for the peak memory"

# --- Build ------------------------------------------------------------------

log "Building unfcd and the reference program (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DUNFCD_BUILD_TESTS=OFF \
    -DUNFCD_SANITIZE=OFF -DUNFCD_PORTABLE=OFF -DUNFCD_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target unfcd unfcd_reference --parallel "$jobs" >/dev/null
unfcd=$build/unfcd
reference=$build/unfcd_reference

# --- Scratch folder, removed on every way out ---------------------------------

parent=${BENCH_DIR:-$root/build}
mkdir -p "$parent"
scratch=$(mktemp -d "$parent/bench-scratch.XXXXXX")
writer=
devices=()
mounts=()
cgroup=
# Everything the run made goes on every way out: the competing writer, the
# throttle's cgroup, the mounts and loop devices, the scratch folder.
cleanup() {
    stop_writer
    local m d
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
    for d in "${devices[@]}"; do losetup -d "$d" 2>/dev/null || true; done
    [ -z "$cgroup" ] || rmdir "$cgroup" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The file names: unfcd writes NAME.ISO next to name.fcd.
image_of() { printf '%s/%s.fcd' "$scratch" "$1"; }
output_of() { printf '%s/%s.ISO' "$scratch" "${1^^}"; }

free_kib() { df -Pk "$scratch" | awk 'NR == 2 { print $4 }'; }

# make_image NAME DATA_BYTES: random data with a header in front, written out
# to disk (so that no write-back of it runs during the measurements) and then
# read into the page cache.
declare -A data_bytes=()
make_image() {
    local image
    image=$(image_of "$1")
    : >"$image"
    shred -n 1 -s $(($2 + HEADER)) "$image"
    sync -f "$image"
    cat "$image" >/dev/null
    cat "$image" >/dev/null
    data_bytes[$1]=$2
}

# run_command WHAT IMAGE OUTPUT BYTES: one run of WHAT, from IMAGE to OUTPUT
# (for unfcd, OUTPUT is where it puts the ISO file by itself), which holds
# BYTES once done; each ends once its output is on the disk.
run_command() {
    case $1 in
    unfcd) TERM=dumb "$unfcd" "$2" >/dev/null ;;
    cp) cp "$2" "$3" && sync "$3" ;;
    dd) dd if="$2" of="$3" bs=1M iflag=skip_bytes skip=$HEADER conv=fdatasync status=none ;;
    reference) "$reference" "$2" "$3" >/dev/null && sync "$3" ;;
    direct) dd if=/dev/zero of="$3" bs=4M count=$((($4 + 4 * MIB - 1) / (4 * MIB))) oflag=direct status=none ;;
    esac
}

# timed WHAT NAME: clears the output of the image NAME away, then runs WHAT
# on it once; the wall time in microseconds is left in $elapsed. Only the
# command itself runs between the two readings of the clock.
elapsed=0
timed() {
    local image="$scratch/$2.fcd" output="$scratch/${2^^}.ISO" start end
    rm -f "$output"
    sync -f "$scratch"
    start=$EPOCHREALTIME
    run_command "$1" "$image" "$output" "${data_bytes[$2]}"
    end=$EPOCHREALTIME
    elapsed=$((${end/./} - ${start/./}))
}

# check_output NAME: the output holds exactly the image's bytes after the
# header.
check_output() {
    local image output
    image=$(image_of "$1")
    output=$(output_of "$1")
    [ "$(stat -c %s "$output")" -eq $(($(stat -c %s "$image") - HEADER)) ] &&
        cmp -s -i $HEADER:0 "$image" "$output" ||
        die "$output is not the image of $image"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# peak_rss NAME: unfcd's peak resident size in KiB converting the image NAME.
peak_rss() {
    rm -f "$(output_of "$1")"
    TERM=dumb /usr/bin/time -v "$unfcd" "$(image_of "$1")" 2>"$scratch/time.txt" >/dev/null
    awk -F': *' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt"
}

# Measurement results, by name.
declare -A rss=() rows=()

# pair_ratio A B: A / B to six places.
pair_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a / b }'; }

# The competing writer (start_writer, stop_writer).
. "$root/bench/writer.sh"
. "$root/bench/fresh_start.sh"

# measure NAME LABEL PAIRS [KEY WHAT...]: the paired runs on image NAME,
# interleaved round by round (unfcd, cp, unfcd, dd, ...), against the WHATs
# (default: every competitor). Adds one table row per command, under KEY
# (default NAME).
measure() {
    local name=$1 label=$2 pairs=$3 key=${4:-$1} round what a
    local against=("${@:5}")
    [ ${#against[@]} -gt 0 ] || against=("${COMPETITORS[@]}")
    declare -A ours=() theirs=() ratios=() count=() last=()
    for ((round = 1; round <= pairs; ++round)); do
        log "$label: round $round of $pairs"
        for what in "${against[@]}"; do
            # Past the first pair, only what still fits in the time budget.
            if [ -n "${count[$what]:-}" ] && ((SECONDS + last[$what] >= deadline)); then
                log "$label: time budget reached, no more pairs against $what"
                continue
            fi
            local began=$SECONDS
            timed unfcd "$name"
            a=$elapsed
            timed "$what" "$name"
            ours[$what]+="$a "
            theirs[$what]+="$elapsed "
            ratios[$what]+="$(pair_ratio "$a" "$elapsed") "
            count[$what]=$((${count[$what]:-0} + 1))
            last[$what]=$((SECONDS - began + 1))
        done
    done
    rm -f "$scratch/${name^^}.ISO"
    for what in "${against[@]}"; do
        local mine other ratio
        mine=$(tr ' ' '\n' <<<"${ours[$what]}" | grep . | median)
        other=$(tr ' ' '\n' <<<"${theirs[$what]}" | grep . | median)
        ratio=$(tr ' ' '\n' <<<"${ratios[$what]}" | grep . | median)
        rows[$key.$what]=$(awk -v a="$mine" -v b="$other" -v r="$ratio" -v n="${count[$what]}" \
            'BEGIN { printf "%d | %.3f | %.3f | %.2f", n, a / 1e6, b / 1e6, r }')
        rows[$key.$what.ratio]=$ratio
    done
}

# warm_up NAME: one run of every command, outside the measurements, which
# also checks that unfcd and the reference write the right bytes.
warm_up() {
    local what
    for what in unfcd "${COMPETITORS[@]}"; do
        timed "$what" "$1"
        case $what in unfcd | reference) check_output "$1" ;; esac
    done
    rm -f "$(output_of "$1")"
}

# --- Folders of many images -----------------------------------------------------

# The runs over a folder go as a user's do: unpinned and on $pinned_cpus,
# each side into a folder of its own made for the run. unfcd writes its
# outputs beside the images, so before each of its runs the images are moved
# (renamed, outside the timed region) into a new folder; `cp -R` copies them
# into a new one. Both sides are timed with /usr/bin/time too, for their CPU
# time (user and system). On XFS, `cp` is run with --reflink=never, as plain
# `cp` there clones each file without writing it (one row shows that too).
#
# A user's first conversion of a folder creates its files where nothing was
# deleted a moment ago, and so do these runs: the outputs of the runs over
# the 10,000 small images stay until those rows are done (see
# bench/fresh_start.sh for what deleting them between runs would measure).
# Only the row that converts a folder again, and the rows over the 1,000
# larger images (too large to keep), delete the outputs before each run.

# make_folder BASE NAME COUNT DATA_BYTES: COUNT images of DATA_BYTES each
# (random, each with its header) in the folder BASE/NAME, written out and
# read into the page cache.
declare -A folder_at=()
make_folder() {
    local dir="$1/$2"
    mkdir "$dir"
    head -c $(($3 * ($4 + HEADER))) /dev/urandom |
        split -b $(($4 + HEADER)) -a 5 -d --additional-suffix=.fcd - "$dir/f"
    sync -f "$dir"
    cat "$dir"/*.fcd >/dev/null
    folder_at[$1/$2]=$dir
}

# clear_outputs BASE NAME: deletes what the runs over the folder BASE/NAME
# made: cp's copies, the folders unfcd's earlier runs left their outputs in,
# and the outputs beside the images.
clear_outputs() {
    local key=$1/$2 dir=${folder_at[$1/$2]} old
    rm -rf "$key".copy.*
    for old in "$key" "$key".run.*; do
        [ "$old" = "$dir" ] || rm -rf "$old"
    done
    find "$dir" -name '*.ISO' -delete
}

# folder_timed WHAT BASE NAME [PIN] [CP_OPTION]: one run of WHAT over the
# images of BASE/NAME: unfcd, with the images moved first into a new folder
# ("rss" the same, under `/usr/bin/time -v`; or "again", without the move:
# converted where they are right after the outputs of the run before were
# deleted, without the fresh start) or cp (`cp CP_OPTION -R` into a new
# folder, then `sync -f`; the images moved first too unless $clear_between
# is "yes"), on the CPUs PIN ("" for all). The wall time in microseconds is
# left in $elapsed, the CPU time in seconds in $cpu. Nothing else is deleted.
folder_runs=0
elapsed=0
cpu=0
folder_timed() {
    local what=$1 key=$2/$3 pin=${4:-} option=${5:-} dir start end
    local run=(/usr/bin/time -f '%U %S' -o "$scratch/cpu.txt")
    [ "$what" != rss ] || run=(/usr/bin/time -v -o "$scratch/time.txt")
    [ -z "$pin" ] || run+=(taskset -c "$pin")
    dir=${folder_at[$key]}
    folder_runs=$((folder_runs + 1))
    # The images move into a new folder before each of unfcd's runs, and
    # before cp's where the outputs of the run before lie beside them (so
    # that it copies the images alone).
    if [ "$what" = unfcd ] || [ "$what" = rss ] || { [ "$what" = cp ] && [ "$clear_between" = no ]; }; then
        local moved="$key.run.$folder_runs"
        mkdir "$moved"
        find "$dir" -maxdepth 1 -name '*.fcd' -exec mv -t "$moved" {} +
        dir=$moved
        folder_at[$key]=$dir
    fi
    [ "$what" != again ] || find "$dir" -name '*.ISO' -delete
    if [ "$what" = again ]; then
        sync -f "$dir"
    else
        fresh_start "$dir"
    fi
    start=$EPOCHREALTIME
    case $what in
    unfcd | rss | again) (cd "$dir" && TERM=dumb "${run[@]}" "$unfcd" ./*.fcd >/dev/null) ;;
    cp) "${run[@]}" sh -c 'cp $1 -R "$2" "$3" && sync -f "$3"' sh "$option" "$dir" "$key.copy.$folder_runs" ;;
    esac
    end=$EPOCHREALTIME
    elapsed=$((${end/./} - ${start/./}))
    [ "$what" = rss ] || cpu=$(awk '{ printf "%.2f", $1 + $2 }' "$scratch/cpu.txt")
}

# folder_rss BASE NAME: sets rss[NAME] to the peak resident size in KiB of
# one run over the folder BASE/NAME, and checks that it converted every image.
folder_rss() {
    folder_timed rss "$1" "$2"
    local dir=${folder_at[$1/$2]}
    [ "$(find "$dir" -name '*.ISO' | wc -l)" -eq "$(find "$dir" -name '*.fcd' | wc -l)" ] ||
        die "$2: not every image converted"
    rss[$2]=$(awk -F': *' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt")
}

# measure_folder KEY BASE NAME COUNT PAIRS PIN CP_OPTION [UNFCD_RUN]: paired
# runs over the folder BASE/NAME of COUNT images (unfcd's run: UNFCD_RUN,
# default unfcd), the outputs of the runs before deleted first where
# $clear_between is "yes"; the table row, under KEY, gives microseconds per
# file and CPU seconds of both sides.
clear_between=no
declare -a folder_rows=()
measure_folder() {
    local key=$1 base=$2 name=$3 files=$4 pairs=$5 pin=$6 option=$7 mine=${8:-unfcd}
    local round a c ours="" theirs="" ratios="" cpu_ours="" cpu_theirs="" cpu_ratios="" n=0 last=0 load
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    for ((round = 1; round <= pairs; ++round)); do
        if ((n > 0 && SECONDS + last >= deadline)); then
            log "$key: time budget reached, no more pairs"
            break
        fi
        log "$key: round $round of $pairs"
        local began=$SECONDS
        [ "$clear_between" = no ] || clear_outputs "$base" "$name"
        folder_timed "$mine" "$base" "$name" "$pin"
        [ "$(find "${folder_at[$base/$name]}" -name '*.ISO' | wc -l)" -eq "$files" ] ||
            die "$key: not every image converted"
        a=$elapsed
        c=$cpu
        [ "$clear_between" = no ] || clear_outputs "$base" "$name"
        folder_timed cp "$base" "$name" "$pin" "$option"
        ours+="$a "
        theirs+="$elapsed "
        ratios+="$(pair_ratio "$a" "$elapsed") "
        cpu_ours+="$c "
        cpu_theirs+="$cpu "
        cpu_ratios+="$(pair_ratio "$c" "$cpu") "
        n=$((n + 1))
        last=$((SECONDS - began + 1))
    done
    m() { tr ' ' '\n' <<<"$1" | grep . | median; }
    rows[$key]=$(awk -v a="$(m "$ours")" -v b="$(m "$theirs")" -v r="$(m "$ratios")" \
        -v ca="$(m "$cpu_ours")" -v cb="$(m "$cpu_theirs")" -v cr="$(m "$cpu_ratios")" \
        -v n="$n" -v f="$files" -v l="$load" \
        'BEGIN { printf "%d | %s | %.0f | %.0f | %.2f | %.2f | %.2f | %.2f", n, l, a / f, b / f, r, ca, cb, cr }')
    rows[$key.ratio]=$(m "$ratios")
    rows[$key.cpu]=$(m "$cpu_ratios")
    folder_rows+=("$key")
}

# Loop devices with a file system made for the folders: make_fs TYPE makes
# one of TYPE (ext4 or xfs) on a sparse image in the scratch folder and
# mounts it, leaving the mount point in $fs_dir; drop_fs takes it away again.
# The trap takes away whatever is left on every way out.
fs_dir=
make_fs() {
    local image="$scratch/fs-$1.img" mkfs
    case $1 in ext4) mkfs=(mkfs.ext4 -q -F) ;; xfs) mkfs=(mkfs.xfs -q -f) ;; esac
    command -v "${mkfs[0]}" >/dev/null || return 1
    truncate -s 14G "$image"
    dev=$(losetup --find --show "$image") || return 1
    devices+=("$dev")
    "${mkfs[@]}" "$dev" >/dev/null 2>&1 || return 1
    fs_dir=$scratch/fs-$1
    mkdir -p "$fs_dir"
    mount "$dev" "$fs_dir" || return 1
    mounts+=("$fs_dir")
}
drop_fs() {
    umount "$fs_dir" 2>/dev/null || umount -l "$fs_dir" 2>/dev/null || true
    losetup -d "$dev" 2>/dev/null || true
    rm -f "$scratch/fs-$1.img"
    rmdir "$fs_dir" 2>/dev/null || true
}

# measure_folders FS BASE CP_OPTION: both folders on the file system FS
# (mounted at BASE), unpinned and pinned.
declare -A fs_label=([here]="" [ext4]="ext4 with a journal (loop device)" [xfs]="XFS (loop device)")
declare -A folder_label=([many]="10,000 x 64 KiB" [some]="1,000 x 4 MiB")
cleared_rows=()
measure_folders() {
    local fs=$1 base=$2 option=$3 name pin
    for name in many some; do
        case $name in
        many) log "$fs: writing 10,000 images of 64 KiB"; make_folder "$base" many 10000 $((64 * 1024)) ;;
        some)
            if [ "$(df -Pk "$base" | awk 'NR == 2 { print $4 }')" -lt $(((2 * 4100 + 256) * 1024)) ]; then
                log "$fs: not enough free space for 1,000 images of 4 MiB"
                continue
            fi
            log "$fs: writing 1,000 images of 4 MiB"
            make_folder "$base" some 1000 $((4 * MIB))
            ;;
        esac
        local files pins=($pinned_cpus)
        files=$([ $name = many ] && echo 10000 || echo 1000)
        clear_between=yes
        if [ "$name" = many ]; then
            # Room to keep every output of these rows (and of the warm-up
            # and the peak-memory runs): per pair, unfcd's 64 KiB per image
            # and cp's copy (76 KiB in 4 KiB blocks).
            local need=$(((file_pairs * (1 + ${#pins[@]}) + 2) * files * (64 + 76) + 256 * 1024))
            if [ "$(df -Pk "$base" | awk 'NR == 2 { print $4 }')" -ge "$need" ]; then
                clear_between=no
            else
                log "$fs: not enough free space to keep the outputs; they are deleted between runs"
                cleared_rows+=("$([ "$fs" = here ] && echo "the scratch folder's" || echo "${fs_label[$fs]}")")
            fi
        fi
        # One pair unmeasured first: the first run to take memory that no
        # run took before may pay for setting it up (on a virtual machine
        # whose memory is set up lazily, several times over).
        log "$fs: warm-up pair"
        [ "$clear_between" = no ] || clear_outputs "$base" "$name"
        folder_timed unfcd "$base" "$name"
        [ "$clear_between" = no ] || clear_outputs "$base" "$name"
        folder_timed cp "$base" "$name" "" "$option"
        if [ "$fs" = here ] && [ -z "${rss[$name]:-}" ]; then
            [ "$clear_between" = no ] || clear_outputs "$base" "$name"
            folder_rss "$base" "$name"
        fi
        for pin in "" $pinned_cpus; do
            measure_folder "$fs.$name.${pin:-all}" "$base" "$name" "$files" "$file_pairs" "$pin" "$option"
        done
        if [ "$name" = many ] && [ "$fs" = xfs ]; then
            # What cannot be matched: plain `cp` clones.
            measure_folder "$fs.$name.clone" "$base" "$name" "$files" "$file_pairs" "" ""
        fi
        if [ "$name" = many ] && [ "$fs" = here ]; then
            # What cannot be matched either: a folder converted again right
            # after its outputs were deleted.
            clear_between=yes
            measure_folder "$fs.$name.again" "$base" "$name" "$files" "$file_pairs" "" "" again
        fi
        clear_outputs "$base" "$name"
        rm -rf "${folder_at[$base/$name]}"
    done
}

# --- The images and the runs --------------------------------------------------

sizes=(s64 s512 cd)
declare -A label=([s64]="64 MiB" [s512]="512 MiB" [cd]="700 MiB" [dvd]="4.5 GiB")
# has_part PART: whether PART is to be run.
has_part() { [[ " $parts " == *" $1 "* ]]; }
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
large_skipped=
if has_part images; then
    [ "$(free_kib)" -ge $(((2 * 702 + 256) * 1024)) ] || die "needs about 1.7 GiB free in $parent"
    log "Writing the 2 MiB image"
    make_image small $((2 * MIB))
    warm_up small
    rss[small]=$(peak_rss small)
    for name in "${sizes[@]}"; do
        case $name in s64) bytes=$((64 * MIB)) ;; s512) bytes=$((512 * MIB)) ;; cd) bytes=$((700 * MIB)) ;; esac
        log "Writing the ${label[$name]} image"
        make_image "$name" "$bytes"
        warm_up "$name"
        if [ "$name" = cd ]; then
            rss[cd]=$(peak_rss cd)
            check_output cd
        fi
        log "${label[$name]} image: $small_pairs pairs per command"
        measure "$name" "${label[$name]}" "$small_pairs"
        rm -f "$(image_of "$name")" "$(output_of "$name")"
    done

    large_bytes=$((4608 * MIB))
    need_kib=$(((2 * large_bytes + 512 * MIB) / 1024))
    large_skipped=
    if [ "$(free_kib)" -lt "$need_kib" ]; then
        large_skipped="skipped: $(($(free_kib) / 1024)) MiB free in $parent, $((need_kib / 1024)) MiB needed"
        log "4.5 GiB image $large_skipped"
    else
        log "Writing the 4.5 GiB image"
        make_image dvd "$large_bytes"
        log "Peak memory and check of the 4.5 GiB output"
        rss[dvd]=$(peak_rss dvd)
        check_output dvd
        log "4.5 GiB image: $large_pairs pairs per command"
        measure dvd "4.5 GiB" "$large_pairs"
        log "4.5 GiB image with a competing writer: $large_pairs pairs per command"
        start_writer
        measure dvd "4.5 GiB, busy disk" "$large_pairs" busy cp dd
        stop_writer
        rm -f "$(image_of dvd)" "$(output_of dvd)"
    fi
fi

declare -A fs_note=()
if has_part folders; then
    for fs in $file_systems; do
        case $fs in
        here) measure_folders here "$scratch" "" ;;
        ext4 | xfs)
            if [ "$(id -u)" != 0 ]; then
                fs_note[$fs]="skipped: needs root for a loop device"
            elif [ "$(free_kib)" -lt $((15 * 1024 * 1024)) ]; then
                fs_note[$fs]="skipped: needs 15 GiB free in $parent"
            elif ! make_fs "$fs"; then
                fs_note[$fs]="skipped: no $fs file system could be made and mounted on a loop device"
                drop_fs "$fs"
            else
                measure_folders "$fs" "$fs_dir" "$([ "$fs" = xfs ] && echo --reflink=never)"
                drop_fs "$fs"
            fi
            [ -z "${fs_note[$fs]:-}" ] || log "$fs: ${fs_note[$fs]}"
            ;;
        esac
    done
fi

# --- Throttled devices ----------------------------------------------------------

# Loop devices on sparse images in the scratch folder, each with an ext4 file
# system, and a block-cgroup throttle on them for the commands measured
# (cgroup v1's blkio controller, or v2's io.max). The throttle holds the I/O
# that a command issues itself (unfcd's write-behind and flush, `sync`, the
# reads): the images are small enough for the kernel's own background
# write-back never to start during a run.
throttle_note=
# make_device NAME: a file system on a loop device, mounted on the folder
# NAME in the scratch folder; the device is left in $dev.
dev=
make_device() {
    local image="$scratch/$1.img"
    truncate -s 1G "$image"
    dev=$(losetup --find --show "$image") || return 1
    devices+=("$dev")
    mkfs.ext4 -q -F "$dev" >/dev/null 2>&1 || return 1
    mkdir -p "$scratch/$1"
    mount "$dev" "$scratch/$1" || return 1
    mounts+=("$scratch/$1")
}
# throttle DEVICE READ_BPS WRITE_BPS: limits DEVICE for the commands run by
# in_cgroup (0: no limit).
throttle() {
    local majmin
    majmin=$(lsblk -dno MAJ:MIN "$1" | tr -d ' ')
    if [ -d "$cgroup" ] && [ -e "$cgroup/blkio.throttle.write_bps_device" ]; then
        [ "$2" = 0 ] || echo "$majmin $2" >"$cgroup/blkio.throttle.read_bps_device"
        [ "$3" = 0 ] || echo "$majmin $3" >"$cgroup/blkio.throttle.write_bps_device"
    else
        echo "$majmin rbps=$([ "$2" = 0 ] && echo max || echo "$2") wbps=$([ "$3" = 0 ] && echo max || echo "$3")" \
            >"$cgroup/io.max"
    fi
}
# in_cgroup COMMAND...: runs COMMAND inside the throttle's cgroup.
in_cgroup() {
    (echo "$BASHPID" >"$cgroup/cgroup.procs" && exec "$@")
}
make_cgroup() {
    if [ -w /sys/fs/cgroup/blkio ] && [ -e /sys/fs/cgroup/blkio/blkio.throttle.write_bps_device ]; then
        cgroup=/sys/fs/cgroup/blkio/unfcd-bench-$$
    elif [ -w /sys/fs/cgroup/cgroup.subtree_control ] && grep -qw io /sys/fs/cgroup/cgroup.controllers; then
        echo +io >/sys/fs/cgroup/cgroup.subtree_control 2>/dev/null || return 1
        cgroup=/sys/fs/cgroup/unfcd-bench-$$
    else
        return 1
    fi
    mkdir "$cgroup"
}

# device_run WHAT IN OUT: one run of WHAT from IN to OUT (unfcd names OUT by
# itself) inside the cgroup, after clearing OUT away and dropping IN from
# the page cache; the wall time in microseconds is left in $elapsed.
device_run() {
    local start end
    rm -f "$3"
    sync -f "$(dirname "$3")"
    sync -f "$2"
    dd if="$2" iflag=nocache count=0 status=none
    start=$EPOCHREALTIME
    case $1 in
    unfcd) (cd "$(dirname "$2")" && TERM=dumb in_cgroup "$unfcd" "$2" >/dev/null) ;;
    cp) in_cgroup sh -c 'cp "$1" "$2" && sync "$2"' sh "$2" "$3" ;;
    dd) in_cgroup dd if="$2" of="$3" bs=1M iflag=skip_bytes skip=$HEADER conv=fdatasync status=none ;;
    esac
    end=$EPOCHREALTIME
    elapsed=$((${end/./} - ${start/./}))
}

# measure_devices KEY IN PAIRS: paired runs from IN to the output device's
# folder ($out_dir), unfcd against cp and dd; rows under KEY.
measure_devices() {
    local key=$1 in=$2 pairs=$3 round what a
    local out="$out_dir/$(basename "${in%.fcd}" | tr a-z A-Z).ISO"
    declare -A ours=() theirs=() ratios=()
    for ((round = 1; round <= pairs; ++round)); do
        log "$key: round $round of $pairs"
        for what in cp dd; do
            device_run unfcd "$in" "$out"
            a=$elapsed
            device_run "$what" "$in" "$out"
            ours[$what]+="$a "
            theirs[$what]+="$elapsed "
            ratios[$what]+="$(pair_ratio "$a" "$elapsed") "
        done
    done
    for what in cp dd; do
        rows[$key.$what]=$(awk -v a="$(tr ' ' '\n' <<<"${ours[$what]}" | grep . | median)" \
            -v b="$(tr ' ' '\n' <<<"${theirs[$what]}" | grep . | median)" \
            -v r="$(tr ' ' '\n' <<<"${ratios[$what]}" | grep . | median)" -v n="$pairs" \
            'BEGIN { printf "%d | %.2f | %.2f | %.2f", n, a / 1e6, b / 1e6, r }')
        rows[$key.$what.unfcd]=$(tr ' ' '\n' <<<"${ours[$what]}" | grep . | median)
    done
}

device_pairs=${BENCH_DEVICE_PAIRS:-3}
readonly SLOW_BPS=$((40 * MIB)) THROTTLED_BPS=$((20 * MIB)) DEVICE_IMAGE=$((200 * MIB))
if ! has_part devices; then
    throttle_note="not run: BENCH_PARTS leaves them out"
elif [ "$(id -u)" != 0 ]; then
    throttle_note="skipped: needs root for loop devices and the block cgroup"
elif ! command -v losetup >/dev/null || ! command -v mkfs.ext4 >/dev/null; then
    throttle_note="skipped: needs losetup (util-linux) and mkfs.ext4 (e2fsprogs)"
elif ! make_cgroup; then
    throttle_note="skipped: no block cgroup throttle here (blkio or io controller)"
elif ! make_device input || ! in_dev=$dev || ! make_device output; then
    throttle_note="skipped: no loop device could be set up"
else
    out_dev=$dev
    in_dir=$scratch/input
    out_dir=$scratch/output
    log "Two devices of 40 MiB/s: writing the 200 MiB image on the input device"
    head -c $HEADER /dev/urandom >"$in_dir/two.fcd"
    head -c $DEVICE_IMAGE /dev/urandom >>"$in_dir/two.fcd"
    cp "$in_dir/two.fcd" "$out_dir/two.fcd"
    sync -f "$in_dir/two.fcd"
    sync -f "$out_dir/two.fcd"
    throttle "$in_dev" "$SLOW_BPS" 0
    throttle "$out_dev" 0 "$SLOW_BPS"
    # unfcd writes beside its input, so for two devices it reads the input
    # device's file through a symbolic link in the output device's folder.
    rm "$out_dir/two.fcd"
    ln -s "$in_dir/two.fcd" "$out_dir/two.fcd"
    measure_devices two "$out_dir/two.fcd" "$device_pairs"
    rm -f "$out_dir/TWO.ISO" "$out_dir/two.fcd"
    log "An output device of 20 MiB/s: the image read from the repository's disk"
    throttle "$out_dev" 0 "$THROTTLED_BPS"
    throttle "$in_dev" 0 0
    cp "$in_dir/two.fcd" "$scratch/slow.fcd"
    sync -f "$scratch/slow.fcd"
    ln -s "$scratch/slow.fcd" "$out_dir/slow.fcd"
    measure_devices slow "$out_dir/slow.fcd" "$device_pairs"
    rm -f "$out_dir/SLOW.ISO" "$scratch/slow.fcd"
fi

# --- The tables ---------------------------------------------------------------

command_label() {
    case $1 in
    cp) printf '`cp IN OUT && sync OUT`' ;;
    dd) printf '`dd bs=1M iflag=skip_bytes skip=10102 conv=fdatasync`' ;;
    reference) printf 'reference (C stdio, 20480-byte reads), then `sync OUT`' ;;
    direct) printf 'the disk: `dd if=/dev/zero bs=4M oflag=direct`' ;;
    esac
}

# goal NAME [WHAT]: the ratio unfcd must stay at or under, if any.
goal() {
    case $1${2:+.$2} in
    s512.cp | cd.cp) echo 0.9 ;;
    s512.direct | cd.direct) echo 1.2 ;;
    dvd.cp) echo 0.8 ;;
    busy.cp) echo 0.9 ;;
    esac
}

verdict() {
    local limit
    limit=$(goal "$1" "${2:-}")
    [ -n "$limit" ] || return 0
    awk -v r="${rows[$1${2:+.$2}.ratio]}" -v g="$limit" \
        'BEGIN { printf "≤ %.1f: %s", g, (r <= g ? "met" : "missed") }'
}

fs_type=$(findmnt -n -o FSTYPE -T "$parent" 2>/dev/null || stat -f -c %T "$parent")
cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)

printf '%s, %s of %s CPUs (%s), Linux %s, %s file system, Release build of commit %s.\n' \
    "$(date -u +%Y-%m-%d)" "$(nproc)" "$(nproc --all)" "${cpu:-unknown CPU}" "$(uname -r)" "$fs_type" \
    "$(git -C "$root" describe --always --dirty 2>/dev/null || echo '')"
printf 'Load average (1, 5, 15 minutes) at the start: %s; at the end: %s.\n\n' "$load_start" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
if has_part images; then
    printf 'Time until the image is on the disk:\n\n'
    printf '| Image | unfcd compared with | Pairs | unfcd (s) | Other (s) | unfcd / other | Goal |\n'
    printf '|---|---|--:|--:|--:|--:|---|\n'
    for name in "${sizes[@]}" dvd; do
        if [ "$name" = dvd ] && [ -n "$large_skipped" ]; then
            printf '| %s | (%s) | | | | | |\n' "${label[$name]}" "$large_skipped"
            continue
        fi
        for what in "${COMPETITORS[@]}"; do
            printf '| %s | %s | %s | %s |\n' "${label[$name]}" "$(command_label "$what")" "${rows[$name.$what]}" \
                "$(verdict "$name" "$what")"
        done
        if [ "$name" = dvd ]; then
            for what in cp dd; do
                printf '| 4.5 GiB, competing writer | %s | %s | %s |\n' "$(command_label "$what")" \
                    "${rows[busy.$what]}" "$(verdict busy "$what")"
            done
        fi
    done
    printf '\nMedian wall times of the paired runs; the ratio is the median of the per-pair ratios.\n\n'
fi

if has_part folders; then
    printf 'Many images, one run over the folder, each side into a new folder; `cp -R SRC DST && sync -f DST`\n'
    printf '(on XFS with `--reflink=never` but in the row that says otherwise). Wall time per file and\n'
    printf 'CPU time (user and system, `/usr/bin/time`) of the whole run; medians of the pairs, the ratios\n'
    printf 'the medians of the per-pair ratios. The load average (1, 5, 15 minutes) as each row began:\n\n'
    printf '| File system | CPUs | Images | Pairs | Load at start | unfcd (µs per file) | cp (µs per file) | unfcd / cp | unfcd CPU (s) | cp CPU (s) | CPU unfcd / cp | Goal |\n'
    printf '|---|---|---|--:|---|--:|--:|--:|--:|--:|--:|---|\n'
    fs_here="$fs_type (the scratch folder's)"
    for key in "${folder_rows[@]}"; do
        IFS=. read -r fs name pin <<<"$key"
        what=${folder_label[$name]}
        cpus="all $(nproc)"
        case $pin in
        all) ;;
        clone) what="$what, against plain \`cp -R\` (clones)" ;;
        again) what="$what, again in the same folder right after its outputs were deleted" ;;
        *) cpus="$pin (\`taskset\`)" ;;
        esac
        verdict=
        if [ "$name" = many ] && [[ $pin != clone && $pin != again ]]; then
            verdict=$(awk -v r="${rows[$key.ratio]}" -v c="${rows[$key.cpu]}" \
                'BEGIN { printf "≤ 1.0, CPU ≤ 2.0: %s", (r <= 1.0 && c <= 2.0 ? "met" : "missed") }')
        elif [ "$name" = some ] && [[ $pin != clone && $pin != again ]]; then
            verdict=$(awk -v r="${rows[$key.ratio]}" 'BEGIN { printf "≤ 0.9: %s", (r <= 0.9 ? "met" : "missed") }')
        fi
        printf '| %s | %s | %s | %s | %s |\n' "$([ "$fs" = here ] && echo "$fs_here" || echo "${fs_label[$fs]}")" \
            "$cpus" "$what" "${rows[$key]}" "$verdict"
    done
    for fs in "${!fs_note[@]}"; do
        printf '| %s | | (%s) | | | | | | | | | |\n' "${fs_label[$fs]}" "${fs_note[$fs]}"
    done
    printf '\n'
    fresh_start_note
    printf 'The outputs of the runs over 10,000 images are kept until those rows are done (every row but\n'
    printf 'the one "again"), so that no run creates its files where many were deleted a moment ago;\n'
    printf 'vm.dirty_expire_centisecs is %s here.' "$(cat /proc/sys/vm/dirty_expire_centisecs 2>/dev/null || echo unknown)"
    [ ${#cleared_rows[@]} -eq 0 ] || printf ' Not on %s: too little free space, so there the outputs were deleted before each run.' "$(IFS=';'; echo "${cleared_rows[*]}" | sed 's/;/; /g')"
    printf '\n\n'
fi

printf '| Peak resident size of unfcd (`/usr/bin/time -v`) | KiB |\n|---|--:|\n'
[ -z "${rss[small]:-}" ] || printf '| 2 MiB image | %s |\n' "${rss[small]}"
[ -z "${rss[cd]:-}" ] || printf '| 700 MiB image | %s |\n' "${rss[cd]}"
if [ -n "${rss[dvd]:-}" ]; then
    printf '| 4.5 GiB image | %s |\n' "${rss[dvd]}"
    growth=$((rss[dvd] - rss[small]))
fi
[ -z "${rss[many]:-}" ] || printf '| 10,000 images of 64 KiB, one run | %s |\n' "${rss[many]}"
[ -z "${rss[some]:-}" ] || printf '| 1,000 images of 4 MiB, one run | %s |\n' "${rss[some]}"
if [ -n "${rss[dvd]:-}" ]; then
    printf '\nGrowth from 2 MiB to 4.5 GiB: %d KiB (goal ≤ 1024 KiB: %s).\n' \
        "$growth" "$([ "$growth" -le 1024 ] && echo met || echo missed)"
fi

printf '\nOn loop devices (ext4 on sparse images), throttled with the block cgroup:\n\n'
if [ -n "$throttle_note" ]; then
    printf '(%s)\n' "$throttle_note"
else
    printf '| Case | unfcd compared with | Pairs | unfcd (s) | Other (s) | unfcd / other |\n'
    printf '|---|---|--:|--:|--:|--:|\n'
    for key in two slow; do
        case $key in
        two) case_label="200 MiB, input on one device and output on another, 40 MiB/s each" ;;
        slow) case_label="200 MiB, output on a device of 20 MiB/s" ;;
        esac
        for what in cp dd; do
            printf '| %s | %s | %s |\n' "$case_label" "$(command_label "$what")" "${rows[$key.$what]}"
        done
    done
    awk -v a="${rows[two.cp.unfcd]}" -v b="${rows[slow.cp.unfcd]}" -v m=$DEVICE_IMAGE \
        -v s=$SLOW_BPS -v t=$THROTTLED_BPS '
        # how far the time x is from the bound y: "N % over it" or "N % under it"
        function off(x, y) { d = (x / y - 1) * 100; return sprintf("%.1f %% %s it", d < 0 ? -d : d, d < 0 ? "under" : "over") }
        BEGIN {
            printf "\nThe devices'"'"' own bounds: %.2f s for the two devices (the slower one'"'"'s time; %.2f s if\n", m / s, 2 * m / s
            printf "reading and writing took turns), unfcd %s; %.2f s for the device of 20 MiB/s,\n", off(a / 1e6, m / s), m / t
            printf "unfcd %s (unfcd'"'"'s times: the median of its runs paired with cp).\n", off(b / 1e6, m / t)
        }'
fi
