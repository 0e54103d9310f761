#!/usr/bin/env bash
# More files than may be under way at once, the first publications held
# back, so that the places are all taken when the next file comes (the
# Linux and portable builds): the run waits for the oldest line before it
# takes its place, and every line and output is what a run of one file
# after the other gives. Twice: images of 1 MiB and more, each flushed on
# its own thread (64 places, each thread's first flush held), and, where the
# file system flushes small outputs together, small images (256 places, the
# first flush of the file system held).
#
# strace holds those flushes (delay_enter) for HOLD seconds: the outputs
# stay under way while the run goes on to the next file. The checks hold
# whatever the threads' pace; the trace says whether the hold covered the
# places, and the test says so when it did not.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace and POSIX threads"
need_strace

hold=4000000  # microseconds

# publication_end TRACE DIR N: the line number in TRACE at which DIR/RNN.ISO's
# publication had ended: a flush of its folder that began once its naming
# had returned has returned (whichever thread made it: one folder flush
# covers every name given before it began); empty if none did.
publication_end() {
    awk -v name="\"$2/R$(printf %03d "$3").ISO\"" '
        FNR == 1 { main = $1 }
        tid == "" && $1 != main && /^[0-9]+ +(linkat|link|renameat2|rename)\(/ && index($0, name) {
            tid = $1
            if (!/<unfinished \.\.\.>$/) named = 1
            next
        }
        !named && tid != "" && $1 == tid && /^[0-9]+ +<\.\.\. (linkat|link|renameat2|rename) resumed>/ { named = 1; next }
        named && /^[0-9]+ +fsync\(/ {
            if (/<unfinished \.\.\.>$/) { begun[$1] = 1; next }
            if (/ = -?[0-9]+/) { print FNR; exit }
        }
        named && begun[$1] && /^[0-9]+ +<\.\.\. fsync resumed>/ { print FNR; exit }' "$1"
}
# input_opened TRACE DIR N: the line number in TRACE of the main thread's
# open of DIR/rNN.fcd.
input_opened() {
    awk -v name="openat(AT_FDCWD, \"$2/r$(printf %03d "$3").fcd\"" '
        FNR == 1 { main = $1 }
        $1 == main && index($0, name) { print FNR; exit }' "$1"
}

# ring DIR FILES PLACES BASE HELD: FILES images in DIR, of BASE bytes and 1
# to 3 sectors more, with PLACES places; the calls HELD held at their first
# count in each thread.
ring() {
    local dir=$1 files=$2 places=$3 base=$4 held=$5 i size k end opened first_return lines=()
    mkdir "$dir"
    for i in $(seq 1 "$files"); do
        size=$((base + (i % 3 + 1) * 2048))
        make_fcd "$dir/r$(printf %03d "$i").fcd" "$size"
        lines+=("$(converted "$dir/r$(printf %03d "$i").fcd" "$size")")
    done
    trace_run "$dir.trace" -e trace=openat,fdatasync,fsync,syncfs,linkat,link,renameat2,rename,clone,clone3 \
        -e "inject=$held:delay_enter=$hold:when=1" -- "$dir"/*.fcd
    cp "$dir.trace.out" stdout
    [ ! -s "$dir.trace.err" ] || fail "$dir: standard error: $(head -c 300 "$dir.trace.err")"
    transcript_of "${lines[@]}" | expect_transcript
    for i in $(seq 1 "$files"); do
        same_file "$dir/r$(printf %03d "$i").fcd.expected" "$dir/R$(printf %03d "$i").ISO"
    done
    no_temporaries "$dir"

    # The hold covered the places: the last input that fits was opened before
    # any held flush returned. Otherwise the places never all filled (a very
    # slow machine), and what follows checks less than it should.
    first_return=$(awk '/\(DELAYED\)$/ { print FNR; exit }' "$dir.trace")
    if [ -z "$first_return" ] || [ "$(input_opened "$dir.trace" "$dir" "$places")" -gt "$first_return" ]; then
        skip_part "$dir: the held flushes returned before file $places began: the run never had $places files under way"
    fi

    # Each file after those begins only once the file PLACES before it,
    # whose place it takes, has been published: a place is never reused
    # while its output is under way.
    for k in $(seq $((places + 1)) "$files"); do
        end=$(publication_end "$dir.trace" "$dir" $((k - places)))
        opened=$(input_opened "$dir.trace" "$dir" "$k")
        if [ -z "$end" ] || [ -z "$opened" ] || [ "$opened" -lt "$end" ]; then
            fail "$dir: file $k was opened (trace line ${opened:-none}) before file $((k - places)) was published (line ${end:-never})"
        fi
    done
}

# Images of 1 MiB and more: each of the 64 places got its thread, and the
# later files used them: 64 threads flushed outputs (a sanitizer's runtime
# may have a thread of its own, which flushes nothing).
ring alone 70 64 $((1024 * 1024)) fdatasync,fsync
threads=$(awk 'FNR == 1 { main = $1 } $1 != main && $2 ~ /^(fdatasync|fsync)\(/ && !seen[$1]++ { n++ } END { print n + 0 }' \
    alone.trace)
[ "$threads" = 64 ] || fail "threads that published the 70 files: $threads (expected 64)"
rm -r alone

# Small images, where the file system flushes them together: 256 places.
if flushes_together; then
    ring together 262 256 0 syncfs
    ! grep -q '^[0-9]* *fdatasync(' together.trace || fail "together: an output was flushed on its own"
elif [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    skip_part "this file system flushes each output on its own: no ring of 256 small outputs"
fi

finish
