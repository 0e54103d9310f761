#!/usr/bin/env bash
# A real ISO 9660 image, wrapped in an FCD header, comes back out whole: an
# ISO reader lists and extracts every file of the folder it was made from.
. "$(dirname "$0")/lib.sh"

require_tool xorriso "it builds and reads back a real ISO image"

mkdir -p disc/docs disc/data
printf 'Hello from the disc\n' >disc/README.TXT
printf 'chapter one\n' >disc/docs/one.txt
random_bytes blob.bin 300000 >disc/data/blob.bin
xorriso -as mkisofs -quiet -R -J -V TESTDISC -o made.iso disc 2>xorriso.log ||
    { fail "xorriso could not build the image: $(cat xorriso.log)"; finish; }

{ random_bytes header 10102; cat made.iso; } >game.fcd
run_unfcd game.fcd
transcript_of "$(converted game.fcd "$(stat -c %s made.iso)")" | expect_transcript
same_file made.iso GAME.ISO

xorriso -indev GAME.ISO -find / -type f 2>/dev/null | tr -d "'" | sort >listed
printf '%s\n' /README.TXT /data/blob.bin /docs/one.txt >wanted
cmp -s wanted listed || fail "the ISO reader lists: $(cat listed)"

xorriso -osirrox on -indev GAME.ISO -extract / extracted >/dev/null 2>&1 || fail "the ISO reader could not extract GAME.ISO"
chmod -R u+w extracted 2>/dev/null || true
diff -r disc extracted >/dev/null || fail "the extracted files differ from the folder the image was made from"

finish
