#!/usr/bin/env bash
# More files than may be under way at once (64), each thread's first
# publication held back, so that the 64 places are all taken when the 65th
# file comes (the Linux and portable builds): the run waits for the oldest
# line before it takes its place, and every line and output is what a run
# of one file after the other gives.
#
# strace holds each thread's first flushes (delay_enter) for HOLD seconds:
# the 64 outputs stay under way while the run goes on to the 65th file. The
# checks hold whatever the threads' pace; the trace says whether the hold
# covered the first 64 files, and the test says so when it did not.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace and POSIX threads"
need_strace

hold=4000000  # microseconds

mkdir ring
lines=()
for i in $(seq -w 1 70); do
    size=$(((10#$i % 3 + 1) * 2048))
    make_fcd "ring/r$i.fcd" "$size"
    lines+=("$(converted "ring/r$i.fcd" "$size")")
done

trace_run ring.trace -e trace=openat,fdatasync,fsync,linkat,link,renameat2,rename,clone,clone3 \
    -e inject=fdatasync,fsync:delay_enter=$hold:when=1 -- ring/*.fcd
cp ring.trace.out stdout
[ ! -s ring.trace.err ] || fail "standard error: $(head -c 300 ring.trace.err)"
transcript_of "${lines[@]}" | expect_transcript
for i in $(seq -w 1 70); do
    same_file "ring/r$i.fcd.expected" "ring/R$i.ISO"
done
no_temporaries ring

# publication_end TRACE N: the line number in TRACE at which ring/RNN.ISO's
# publication had ended: a flush of its folder that began once its naming
# had returned has returned (whichever thread made it: one folder flush
# covers every name given before it began); empty if none did.
publication_end() {
    awk -v name="\"ring/R$(printf %02d "$1").ISO\"" '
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
        named && begun[$1] && /^[0-9]+ +<\.\.\. fsync resumed>/ { print FNR; exit }' "$2"
}
# input_opened TRACE N: the line number in TRACE of the main thread's open
# of ring/rNN.fcd.
input_opened() {
    awk -v name="openat(AT_FDCWD, \"ring/r$(printf %02d "$1").fcd\"" '
        FNR == 1 { main = $1 }
        $1 == main && index($0, name) { print FNR; exit }' "$2"
}

# The hold covered the first 64 files: the 64th input was opened before any
# held flush returned. Otherwise the places never all filled (a very slow
# machine), and what follows checks less than it should.
first_return=$(awk '/\(DELAYED\)$/ { print FNR; exit }' ring.trace)
if [ -z "$first_return" ] || [ "$(input_opened 64 ring.trace)" -gt "$first_return" ]; then
    skip_part "the held flushes returned before the 64th file began: the run never had 64 files under way"
fi

# The 65th file and each after it begins only once the file 64 places
# before it, whose place it takes, has been published: a place is never
# reused while its output is under way.
for k in $(seq 65 70); do
    end=$(publication_end $((k - 64)) ring.trace)
    opened=$(input_opened "$k" ring.trace)
    if [ -z "$end" ] || [ -z "$opened" ] || [ "$opened" -lt "$end" ]; then
        fail "file $k was opened (trace line ${opened:-none}) before file $((k - 64)) was published (line ${end:-never})"
    fi
done
# Each of the 64 places got its thread, and the later files used them: 64
# threads flushed outputs (a sanitizer's runtime may have a thread of its
# own, which flushes nothing).
threads=$(awk 'FNR == 1 { main = $1 } $1 != main && $2 ~ /^(fdatasync|fsync)\(/ && !seen[$1]++ { n++ } END { print n + 0 }' \
    ring.trace)
[ "$threads" = 64 ] || fail "threads that published the 70 files: $threads (expected 64)"

finish
