#!/usr/bin/env bash
# How the length of the input shows: the dot count, the sector check, and the
# bytes of the result.
. "$(dirname "$0")/lib.sh"

# data bytes after the header | dots before the closing ". " or the warning
# (given for any length that is not a whole number of 2048-byte sectors)
sizes="
1       7
1024    7
2047    7
2048    7
3072    7
6144    7
20480   7
20481   8
40960   8
40961   9
1048576 58
"
while read -r data dots; do
    [ -n "$data" ] || continue
    make_fcd "d$data.fcd" "$data"
    run_unfcd "d$data.fcd"
    if [ $((data % 2048)) -eq 0 ]; then
        line="CONVERTING d$data.fcd $(dots "$dots"). success"
    else
        line="CONVERTING d$data.fcd $(dots "$dots")
Resulting ISO 'may' be corrupted
success"
    fi
    transcript_of "$line" | expect_transcript
    same_file "d$data.fcd.expected" "D$data.ISO"
done <<<"$sizes"

# Exactly the header, or less: refused after the first dot, nothing written.
for total in 0 1 10101 10102; do
    random_bytes "t$total.fcd" "$total" >"t$total.fcd"
    run_unfcd "t$total.fcd"
    transcript_of "CONVERTING t$total.fcd .
File too short
 ERROR, not converted" | expect_transcript
    absent "T$total.ISO"
done

# Past 4 GiB (a sparse input): converted whole, every dot and the sector check
# counted in 64 bits. The image ends with a marker so that a short copy shows.
# The output takes 4 GiB of disk: the case runs in one build's suite only
# (UNFCD_TEST_HUGE=1, set by CMake), and where there is room.
data=$((4 * 1024 * 1024 * 1024 + 2048))
free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "${UNFCD_TEST_HUGE:-1}" != 1 ]; then
    echo "note: the 4 GiB case is left to the default build's suite (UNFCD_TEST_HUGE=0)" >&2
elif [ "${free_kib:-0}" -lt $((data / 1024 + 256 * 1024)) ]; then
    skip_part "the 4 GiB case: only ${free_kib:-0} KiB free in $scratch, it needs $((data / 1024 + 256 * 1024))"
elif truncate -s $((10102 + data)) huge.fcd 2>/dev/null; then
    printf 'END-OF-IMAGE' | dd of=huge.fcd bs=1 seek=$((10102 + data - 12)) conv=notrunc status=none
    run_unfcd huge.fcd
    transcript_of "$(converted huge.fcd "$data")" | expect_transcript
    size=$(stat -c %s HUGE.ISO 2>/dev/null || echo 0)
    [ "$size" -eq "$data" ] || fail "HUGE.ISO holds $size bytes, not $data"
    [ "$(tail -c 12 HUGE.ISO 2>/dev/null)" = END-OF-IMAGE ] || fail "HUGE.ISO does not end with the image's last bytes"
    rm -f HUGE.ISO huge.fcd
else
    skip_part "the 4 GiB case: no room for a sparse 4 GiB file here"
fi

finish
