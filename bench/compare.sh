#!/usr/bin/env bash
# Two builds of unfcd side by side: the commit REV (the baseline) against
# this checkout as it stands (or against the commit THIS), on the same images, in pairs (baseline first,
# then this one, and the other way round in every other pair), on a quiet disk and while a competing
# writer keeps the same disk busy. Each pair faces the same load; the table
# gives the median wall times and the median of the per-pair ratios (this
# checkout / the baseline). Used to decide between two ways of doing one
# thing, such as the copy call or the write-behind's amount in flight:
#
#   bash bench/compare.sh REV [THIS] > compare.md
#
# Environment:
#   BENCH_DIR      where the scratch folder goes (default: build/ in this
#                  checkout); it needs twice the largest image free
#   BENCH_SIZES    image sizes in MiB (default "700 4608"; "" for none)
#   BENCH_FOLDERS  folders of many images, each COUNTxKIB (e.g. "2000x64 200x4096"),
#                  every image of the folder converted in one run (default: none)
#   BENCH_PAIRS    pairs per size and load (default 7)
#   BENCH_CPUS     run both builds under `taskset -c BENCH_CPUS` (default: all)
#   BENCH_LOADS    "quiet busy" (default), or one of them
#   BENCH_CALLS    1: after the pairs of each folder, one more run of each
#                  build under `perf stat` (as root, where perf has the
#                  syscalls tracepoints), counting its flushes, futex and
#                  sched_yield calls, context switches and CPU time
set -euo pipefail
export LC_ALL=C

[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: bash bench/compare.sh REV [THIS]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
rev=$(git -C "$root" rev-parse --short "$1")
this_rev=
[ $# -eq 1 ] || this_rev=$(git -C "$root" rev-parse --short "$2")
sizes=${BENCH_SIZES-700 4608}
folders=${BENCH_FOLDERS:-}
pairs=${BENCH_PAIRS:-7}
loads=${BENCH_LOADS:-quiet busy}
readonly HEADER=10102 MIB=1048576

log() { printf '[%3ds] %s\n' "$SECONDS" "$*" >&2; }
die() { log "compare: $*"; exit 1; }
[ -n "${EPOCHREALTIME:-}" ] || die "needs bash 5 or later (EPOCHREALTIME)"

parent=${BENCH_DIR:-$root/build}
mkdir -p "$parent"
scratch=$(mktemp -d "$parent/compare-scratch.XXXXXX")
writer=
# The competing writer is stopped, and the scratch folder removed, on every
# way out.
cleanup() {
    if [ -n "$writer" ]; then
        kill "$writer" 2>/dev/null || true
        wait "$writer" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# --- The two builds -------------------------------------------------------------

jobs=$(nproc 2>/dev/null || echo 2)
((jobs <= 8)) || jobs=8
log "Building $rev and ${this_rev:-this checkout} (Release)"
mkdir "$scratch/base-src"
git -C "$root" archive "$rev" | tar -x -C "$scratch/base-src"
if [ -n "$this_rev" ]; then
    mkdir "$scratch/this-src"
    git -C "$root" archive "$this_rev" | tar -x -C "$scratch/this-src"
fi
for side in base this; do
    src=$root
    [ "$side" = this ] || src=$scratch/base-src
    [ "$side" = base ] || [ -z "$this_rev" ] || src=$scratch/this-src
    cmake -S "$src" -B "$scratch/$side-build" -DCMAKE_BUILD_TYPE=Release -DUNFCD_BUILD_TESTS=OFF \
        -DUNFCD_SANITIZE=OFF -DUNFCD_PORTABLE=OFF >/dev/null
    cmake --build "$scratch/$side-build" --target unfcd --parallel "$jobs" >/dev/null
done
rm -rf "$scratch/base-src" "$scratch/this-src"
pin=()
[ -z "${BENCH_CPUS:-}" ] || pin=(taskset -c "$BENCH_CPUS")

# --- Runs -------------------------------------------------------------------------

# timed SIDE SIZE: converts the image of SIZE MiB once with the build SIDE,
# after clearing its output away; the wall time in microseconds is left in
# $elapsed.
elapsed=0
timed() {
    local start end
    rm -f "$scratch/IMG$2.ISO"
    sync -f "$scratch"
    start=$EPOCHREALTIME
    (cd "$scratch" && TERM=dumb "${pin[@]}" "$scratch/$1-build/unfcd" "img$2.fcd" >/dev/null)
    end=$EPOCHREALTIME
    elapsed=$((${end/./} - ${start/./}))
    cmp -s -i $HEADER:0 "$scratch/img$2.fcd" "$scratch/IMG$2.ISO" || die "$1: IMG$2.ISO is not the image"
}

# timed_folder SIDE NAME: converts every image of the folder NAME in one run
# with the build SIDE, after clearing its outputs away; the wall time in
# microseconds is left in $elapsed.
timed_folder() {
    local start end dir=$scratch/$2
    find "$dir" -name '*.ISO' -delete
    fresh_start "$dir"
    start=$EPOCHREALTIME
    (cd "$dir" && TERM=dumb "${pin[@]}" "$scratch/$1-build/unfcd" ./*.fcd >/dev/null)
    end=$EPOCHREALTIME
    elapsed=$((${end/./} - ${start/./}))
    [ "$(find "$dir" -name '*.ISO' | wc -l)" -eq "$(find "$dir" -name '*.fcd' | wc -l)" ] ||
        die "$1: not every image of $2 converted"
}

# run_pairs LABEL TIMED ARG...: for each load, the pairs of `TIMED base ARG...`
# and `TIMED this ARG...`, and the table row.
run_pairs() {
    local label=$1 timer=$2 load round a base this ratios
    shift 2
    "$timer" base "$@"
    "$timer" this "$@"
    for load in $loads; do
        [ "$load" = quiet ] || start_writer
        base="" this="" ratios=""
        for ((round = 1; round <= pairs; ++round)); do
            log "$label, $load disk: pair $round of $pairs"
            # Every other pair the other way round, so that neither build
            # keeps meeting the same phase of the competing writer's cycle.
            local first=base second=this b
            ((round % 2)) || { first=this; second=base; }
            "$timer" "$first" "$@"
            a=$elapsed
            "$timer" "$second" "$@"
            b=$elapsed
            [ "$first" = base ] || { b=$a; a=$elapsed; }
            base+="$a "
            this+="$b "
            ratios+="$(awk -v a="$b" -v b="$a" 'BEGIN { printf "%.6f", a / b }') "
            log "$label, $load disk: baseline $((a / 1000)) ms, this $((b / 1000)) ms"
        done
        [ "$load" = quiet ] || stop_writer
        awk -v s="$label" -v l="$load" -v n="$pairs" \
            -v a="$(tr ' ' '\n' <<<"$base" | grep . | median)" \
            -v b="$(tr ' ' '\n' <<<"$this" | grep . | median)" \
            -v r="$(tr ' ' '\n' <<<"$ratios" | grep . | median)" \
            'BEGIN { printf "| %s | %s | %d | %.3f | %.3f | %.2f |\n", s, l, n, a / 1e6, b / 1e6, r }'
    done
}

# count_calls SIDE NAME: one run of the build SIDE over the folder NAME under
# `perf stat`; prints a table row of what it counted.
count_calls() {
    local dir=$scratch/$2 events=syscalls:sys_enter_fdatasync,syscalls:sys_enter_fsync
    events+=,syscalls:sys_enter_futex,syscalls:sys_enter_sched_yield,context-switches,task-clock
    find "$dir" -name '*.ISO' -delete
    fresh_start "$dir"
    (cd "$dir" && TERM=dumb perf stat -x, -e "$events" -o "$scratch/calls.txt" "${pin[@]}" \
        "$scratch/$1-build/unfcd" ./*.fcd >/dev/null)
    awk -F, -v f="$2" -v s="$1" '$3 != "" { v[$3] = $1 }
        END { printf "| %s | %s | %d | %d | %d | %d | %d | %.0f |\n", f, s, v["syscalls:sys_enter_fdatasync"],
              v["syscalls:sys_enter_fsync"], v["syscalls:sys_enter_futex"], v["syscalls:sys_enter_sched_yield"],
              v["context-switches"], v["task-clock"] }' "$scratch/calls.txt" >>"$scratch/calls.md"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The competing writer (start_writer, stop_writer).
. "$root/bench/writer.sh"
. "$root/bench/fresh_start.sh"

fs_type=$(findmnt -n -o FSTYPE -T "$parent" 2>/dev/null || stat -f -c %T "$parent")
cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
printf '%s, %s of %s CPUs (%s)%s, Linux %s, %s file system, load average before the runs: %s.\n' \
    "$(date -u +%Y-%m-%d)" "$(nproc)" "$(nproc --all)" "${cpu:-unknown CPU}" \
    "${BENCH_CPUS:+, both pinned to CPUs $BENCH_CPUS}" "$(uname -r)" "$fs_type" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'Baseline %s against %s.\n\n' "$rev" \
    "${this_rev:-this checkout ($(git -C "$root" describe --always --dirty 2>/dev/null || echo ''))}"
printf '| Image | Disk | Pairs | baseline (s) | this (s) | this / baseline |\n'
printf '|--:|---|--:|--:|--:|--:|\n'
for size in $sizes; do
    log "Writing the $size MiB image"
    head -c $HEADER /dev/urandom >"$scratch/img$size.fcd"
    head -c $((size * MIB)) /dev/urandom >>"$scratch/img$size.fcd"
    sync -f "$scratch/img$size.fcd"
    cat "$scratch/img$size.fcd" >/dev/null
    run_pairs "$size MiB" timed "$size"
    rm -f "$scratch/img$size.fcd" "$scratch/IMG$size.ISO"
done
for folder in $folders; do
    count=${folder%x*}
    kib=${folder#*x}
    log "Writing $count images of $kib KiB"
    mkdir "$scratch/$folder"
    head -c $((count * (kib * 1024 + HEADER))) /dev/urandom |
        split -b $((kib * 1024 + HEADER)) -a 5 -d --additional-suffix=.fcd - "$scratch/$folder/f"
    sync -f "$scratch/$folder"
    cat "$scratch/$folder"/*.fcd >/dev/null
    run_pairs "$count x $kib KiB" timed_folder "$folder"
    if [ "${BENCH_CALLS:-}" = 1 ]; then
        count_calls base "$folder"
        count_calls this "$folder"
    fi
    rm -rf "${scratch:?}/$folder"
done
printf '\nMedian wall times until the image is on the disk (warm page cache); the ratio is the median\n'
printf 'of the per-pair ratios. The busy disk: another process writes 1 GiB after 1 GiB to the same\n'
printf 'file system, each flushed, for as long as those pairs run.\n'
[ -z "$folders" ] || fresh_start_note
if [ -s "$scratch/calls.md" ]; then
    printf '\nOne more run of each build over each folder, under `perf stat`:\n\n'
    printf '| Folder | Build | fdatasync | fsync | futex | sched_yield | Context switches | CPU (ms) |\n'
    printf '|---|---|--:|--:|--:|--:|--:|--:|\n'
    cat "$scratch/calls.md"
fi
