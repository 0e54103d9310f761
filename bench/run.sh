#!/usr/bin/env bash
# The benchmark: unfcd against cp, dd, tail and the reference program (the
# conversion as first designed, on C streams with 20480-byte reads: see
# bench/reference.cpp), all copying from a warm page cache on the same file
# system. Prints Markdown tables on standard output, progress on standard
# error:
#
#   bash bench/run.sh > bench.md
#
# Each comparison is run in pairs, unfcd first, then the other command; the
# ratio is taken per pair and the table shows the median of those ratios
# next to the median wall times. Every output is deleted (and the file system
# synced) between runs, outside the timed region.
#
# Environment:
#   BENCH_DIR           where the scratch folder goes (default: build/ in this
#                       checkout, i.e. the repository's file system); it needs
#                       about 10 GiB free for the 4.5 GiB image, and the
#                       machine about as much free memory for the page cache.
#   BENCH_PAIRS         pairs per comparison for the 700 MiB image (default 7)
#   BENCH_LARGE_PAIRS   pairs against cp and the reference for the 4.5 GiB
#                       image (default 3); dd and tail, at about 6 s a run
#                       there, get one pair fewer
#   BENCH_SECONDS       time budget of the whole run (default 270): once it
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
deadline=${BENCH_SECONDS:-270}

readonly MIB=1048576
readonly HEADER=10102
readonly COMPETITORS=(cp dd tail reference)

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
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The file names: unfcd writes NAME.ISO next to name.fcd.
image_of() { printf '%s/%s.fcd' "$scratch" "$1"; }
output_of() { printf '%s/%s.ISO' "$scratch" "${1^^}"; }

free_kib() { df -Pk "$scratch" | awk 'NR == 2 { print $4 }'; }

# make_image NAME DATA_BYTES: random data with a header in front, written out
# to disk (so that no write-back of it runs during the measurements) and then
# read into the page cache.
make_image() {
    local image
    image=$(image_of "$1")
    : >"$image"
    shred -n 1 -s $(($2 + HEADER)) "$image"
    sync -f "$image"
    cat "$image" >/dev/null
    cat "$image" >/dev/null
}

# run_command WHAT IMAGE OUTPUT: one run of WHAT, from IMAGE to OUTPUT (for
# unfcd, OUTPUT is where it puts the ISO file by itself).
run_command() {
    case $1 in
    unfcd) TERM=dumb "$unfcd" "$2" >/dev/null ;;
    cp) cp "$2" "$3" ;;
    dd) dd if="$2" of="$3" bs=1M iflag=skip_bytes skip=$HEADER status=none ;;
    tail) tail -c +$((HEADER + 1)) "$2" >"$3" ;;
    reference) "$reference" "$2" "$3" >/dev/null ;;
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
    run_command "$1" "$image" "$output"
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

# measure NAME LABEL PAIRS [EXTRA_PAIRS]: the paired runs on image NAME,
# interleaved round by round (unfcd, cp, unfcd, dd, ...): PAIRS pairs against
# cp and the reference, EXTRA_PAIRS (default PAIRS) against dd and tail.
# Adds one table row per command.
measure() {
    local name=$1 label=$2 pairs=$3 extra=${4:-$3} round what a
    declare -A ours=() theirs=() ratios=() count=() last=()
    local rounds=$((pairs > extra ? pairs : extra))
    for ((round = 1; round <= rounds; ++round)); do
        log "$label: round $round of $rounds"
        for what in "${COMPETITORS[@]}"; do
            case $what in
            cp | reference) ((round <= pairs)) || continue ;;
            *) ((round <= extra)) || continue ;;
            esac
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
            ratios[$what]+="$(awk -v a="$a" -v b="$elapsed" 'BEGIN { printf "%.6f", a / b }') "
            count[$what]=$((${count[$what]:-0} + 1))
            last[$what]=$((SECONDS - began + 1))
        done
    done
    rm -f "$scratch/${name^^}.ISO"
    for what in "${COMPETITORS[@]}"; do
        local mine other ratio
        mine=$(tr ' ' '\n' <<<"${ours[$what]}" | grep . | median)
        other=$(tr ' ' '\n' <<<"${theirs[$what]}" | grep . | median)
        ratio=$(tr ' ' '\n' <<<"${ratios[$what]}" | grep . | median)
        rows[$name.$what]=$(awk -v a="$mine" -v b="$other" -v r="$ratio" -v n="${count[$what]}" \
            'BEGIN { printf "%d | %.3f | %.3f | %.2f", n, a / 1e6, b / 1e6, r }')
        rows[$name.$what.ratio]=$ratio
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

# --- The images and the runs --------------------------------------------------

[ "$(free_kib)" -ge $(((2 * 702 + 256) * 1024)) ] || die "needs about 1.7 GiB free in $parent"
log "Writing the 2 MiB and 700 MiB images in $scratch"
make_image small $((2 * MIB))
make_image cd $((700 * MIB))
log "Warming up, checking the outputs, peak memory"
warm_up small
warm_up cd
rss[small]=$(peak_rss small)
rss[cd]=$(peak_rss cd)
check_output cd
log "700 MiB image: $small_pairs pairs per command"
measure cd "700 MiB" "$small_pairs"
rm -f "$(image_of cd)" "$(output_of cd)"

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
    log "4.5 GiB image: $large_pairs pairs against cp and the reference"
    measure dvd "4.5 GiB" "$large_pairs" $((large_pairs > 1 ? large_pairs - 1 : 1))
    rm -f "$(image_of dvd)" "$(output_of dvd)"
fi

# --- The tables ---------------------------------------------------------------

command_label() {
    case $1 in
    cp) printf '`cp`' ;;
    dd) printf '`dd bs=1M iflag=skip_bytes skip=10102`' ;;
    tail) printf '`tail -c +10103`' ;;
    reference) printf 'reference (C stdio, 20480-byte reads)' ;;
    esac
}

# goal NAME WHAT: the ratio unfcd must stay at or under, if any.
goal() {
    case $1.$2 in
    cd.cp) echo 0.9 ;;
    cd.reference) echo 0.4 ;;
    dvd.cp) echo 1.0 ;;
    dvd.reference) echo 0.7 ;;
    esac
}

verdict() {
    local limit
    limit=$(goal "$1" "$2")
    [ -n "$limit" ] || return 0
    awk -v r="${rows[$1.$2.ratio]}" -v g="$limit" \
        'BEGIN { printf "≤ %.1f: %s", g, (r <= g ? "met" : "missed") }'
}

fs_type=$(findmnt -n -o FSTYPE -T "$parent" 2>/dev/null || stat -f -c %T "$parent")
cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)

printf '%s, %s of %s CPUs (%s), Linux %s, %s file system, Release build of commit %s.\n\n' \
    "$(date -u +%Y-%m-%d)" "$(nproc)" "$(nproc --all)" "${cpu:-unknown CPU}" "$(uname -r)" "$fs_type" \
    "$(git -C "$root" describe --always --dirty 2>/dev/null || echo '')"
printf '| Image | unfcd compared with | Pairs | unfcd (s) | Other (s) | unfcd / other | Goal |\n'
printf '|---|---|--:|--:|--:|--:|---|\n'
for name in cd dvd; do
    label=$([ "$name" = cd ] && echo "700 MiB" || echo "4.5 GiB")
    if [ "$name" = dvd ] && [ -n "$large_skipped" ]; then
        printf '| %s | (%s) | | | | | |\n' "$label" "$large_skipped"
        continue
    fi
    for what in "${COMPETITORS[@]}"; do
        printf '| %s | %s | %s | %s |\n' "$label" "$(command_label "$what")" "${rows[$name.$what]}" "$(verdict "$name" "$what")"
    done
done
printf '\nMedian wall times of the paired runs; the ratio is the median of the per-pair ratios.\n\n'

printf '| Peak resident size of unfcd (`/usr/bin/time -v`) | KiB |\n|---|--:|\n'
printf '| 2 MiB image | %s |\n' "${rss[small]}"
printf '| 700 MiB image | %s |\n' "${rss[cd]}"
if [ -n "${rss[dvd]:-}" ]; then
    printf '| 4.5 GiB image | %s |\n' "${rss[dvd]}"
    growth=$((rss[dvd] - rss[small]))
    printf '\nGrowth from 2 MiB to 4.5 GiB: %d KiB (goal ≤ 1024 KiB: %s).\n' \
        "$growth" "$([ "$growth" -le 1024 ] && echo met || echo missed)"
fi
