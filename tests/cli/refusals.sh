#!/usr/bin/env bash
# Every refusal, where it shows in the line, and that it leaves every file as
# it was.
. "$(dirname "$0")/lib.sh"

ALREADY="Resulting file already exist, delete it if you want me to convert the file"
ISO_ALREADY="File may be already in ISO format, change the extension"

# Names that already say ISO: refused after the second dot, whatever the case.
for name in x.iso A.ISOLATED.FCD disc.Iso.fcd; do
    make_fcd "$name" 2048
done
run_unfcd x.iso A.ISOLATED.FCD disc.Iso.fcd
transcript_of \
    "CONVERTING x.iso ..
$ISO_ALREADY
 ERROR, not converted" \
    "CONVERTING A.ISOLATED.FCD ..
$ISO_ALREADY
 ERROR, not converted" \
    "CONVERTING disc.Iso.fcd ..
$ISO_ALREADY
 ERROR, not converted" | expect_transcript
absent X.ISO
absent A.ISO
absent DISC.ISO

# Inputs that are not regular files are refused at once, with no dot, and a
# FIFO never stalls the run.
# (POSIX FIFOs and devices; windows.sh has the Windows ones.)
if ! on_windows; then
mkdir adir.fcd
mkfifo fifo.fcd
make_fcd after.fcd 2048
(exec -a unfcd timeout 10 "$UNFCD" adir.fcd fifo.fcd /dev/null after.fcd) >stdout 2>stderr </dev/null ||
    fail "run with a FIFO argument did not finish by itself"
transcript_of \
    "CONVERTING adir.fcd 
Can't open file
 ERROR, not converted" \
    "CONVERTING fifo.fcd 
Can't open file
 ERROR, not converted" \
    "CONVERTING /dev/null 
Can't open file
 ERROR, not converted" \
    "$(converted after.fcd 2048)" | expect_transcript
absent ADIR.ISO
absent FIFO.ISO
fi

# Whatever stands under the output name stays as it was: a file, an empty
# file, a directory, a link to a file, a dangling link. (Under Wine the
# links are the host's, which Wine follows; it calls a dangling one absent
# to GetFileAttributesW, but its directory listing holds the entry.)
make_fcd file.fcd 4096
printf 'keep me' >FILE.ISO
make_fcd empty.fcd 4096
: >EMPTY.ISO
make_fcd dir.fcd 4096
mkdir DIR.ISO
make_fcd link.fcd 4096
printf 'target' >target
ln -s target LINK.ISO
make_fcd dangling.fcd 4096
ln -s nowhere DANGLING.ISO
run_unfcd file.fcd empty.fcd dir.fcd link.fcd dangling.fcd
lines=()
for name in file empty dir link dangling; do
    lines+=("CONVERTING $name.fcd ...
$ALREADY
 ERROR, not converted")
done
transcript_of "${lines[@]}" | expect_transcript
[ "$(cat FILE.ISO)" = "keep me" ] || fail "FILE.ISO was changed"
[ ! -s EMPTY.ISO ] || fail "EMPTY.ISO was changed"
[ -d DIR.ISO ] && [ -z "$(ls -A DIR.ISO)" ] || fail "DIR.ISO was changed"
[ "$(cat target)" = target ] || fail "the target of LINK.ISO was changed"
[ "$(readlink DANGLING.ISO)" = nowhere ] || fail "DANGLING.ISO was changed"
absent nowhere

# The file system's limit on a name (255 bytes here): an output name of
# exactly that converts, one a byte longer is refused when it is created,
# after the fourth dot.
# (Input names of 253 and 254 bytes, whose output names take 255 and 256.)
edge=$(printf '%251s' '' | tr ' ' e)
long=$(printf '%252s' '' | tr ' ' l)
make_fcd edge.fcd 2048
mv edge.fcd "$edge.f"
make_fcd long.fcd 2048
mv long.fcd "$long.f"
run_unfcd "$edge.f" "$long.f"
upper=$(printf '%s' "$long" | tr l L)
transcript_of "$(converted "$edge.f" 2048)" "CONVERTING $long.f ....
Can't create $upper.ISO
 ERROR, not converted" | expect_transcript
same_file edge.fcd.expected "$(printf '%s' "$edge" | tr e E).ISO"
no_temporaries

finish
