#!/usr/bin/env bash
# The write-behind during the copy, seen in a trace (the Linux build): each
# chunk is handed to the disk as it is written, and once two windows of
# 8 MiB are on their way, the older one is waited for, oldest first, while
# the newer one stays on its way. A 40 MiB image is too small for the
# amount in flight to follow the disk's pace: it is waited for three times
# (the last 160 KiB are too few to be handed over before the final flush,
# so the fourth window never has two windows after it), and its final flush
# waits for the rest.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace"
[ "${UNFCD_PORTABLE:-0}" != 1 ] || skip_platform "the portable build has no write-behind"
need_strace

window=$((8 * 1024 * 1024))
size=$((5 * window))
make_fcd img.fcd "$size"
trace_run run -e trace=sync_file_range,fdatasync -- img.fcd
cp run.out stdout
transcript_of "$(converted img.fcd "$size")" | expect_transcript
same_file img.fcd.expected IMG.ISO

# One line per call: "start END" for a range handed over (END the end of
# everything handed over so far), "wait OFFSET SIZE AHEAD" for a wait (AHEAD:
# how far the handing over had got then), "flush" for the final flush.
awk '
    /^[0-9]+ +sync_file_range\(/ {
        line = $0; sub(/^[0-9]+ +sync_file_range\(/, "", line); split(line, a, /, /)
        if (a[4] ~ /WAIT/) print "wait", a[2], a[3], ahead
        else { ahead = a[2] + a[3]; print "start", ahead }
        next
    }
    /^[0-9]+ +fdatasync\(/ { print "flush" }' run >calls
awk '$1 == "wait" { print $2, $3 }' calls >waits
printf '%s\n' "0 $window" "$window $window" "$((2 * window)) $window" >waits.expected
cmp -s waits.expected waits || fail "the waits (offset, size) were: $(tr '\n' ',' <waits) expected: $(tr '\n' ',' <waits.expected)"
# Each wait comes once the window after it is handed over too, and no later
# than the chunk that completes that.
chunk=$((51 * 20480))
awk -v w="$window" -v c="$chunk" '$1 == "wait" && ($4 < $2 + 2 * w || $4 >= $2 + 2 * w + c) { print }' calls >early
[ ! -s early ] || fail "waits not at two windows ahead: $(tr '\n' ',' <early)"
[ "$(tail -n 1 calls)" = flush ] || fail "the calls did not end with the flush: $(tail -n 3 calls | tr '\n' ,)"
starts=$(awk '$1 == "start"' calls | wc -l)
[ "$starts" -ge 40 ] || fail "the chunks were not handed over one by one: $starts handed over"

finish
