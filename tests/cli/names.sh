#!/usr/bin/env bash
# Where the output goes: the directory part stays as typed, the file name is
# upper-cased and cut at its first dot. Only the file name is looked at for
# ".ISO": a folder that holds it in its name (OLD.ISO) is no refusal.
. "$(dirname "$0")/lib.sh"

mkdir -p sub.dir Images my.isos OLD.ISO work/inner
make_fcd sub.dir/x.fcd 2048
make_fcd Images/game.fcd 2048
make_fcd my.isos/game.fcd 2048
make_fcd OLD.ISO/game.fcd 2048
make_fcd iso.fcd 2048
make_fcd GAME 2048
make_fcd y.fcd 2048
make_fcd work/z.fcd 2048
make_fcd "caf$(printf '\xc3\xa9') disc.v2.fcd" 2048

run_unfcd sub.dir/x.fcd Images/game.fcd my.isos/game.fcd OLD.ISO/game.fcd iso.fcd GAME ./y.fcd "caf$(printf '\xc3\xa9') disc.v2.fcd"
transcript_of \
    "$(converted sub.dir/x.fcd 2048)" \
    "$(converted Images/game.fcd 2048)" \
    "$(converted my.isos/game.fcd 2048)" \
    "$(converted OLD.ISO/game.fcd 2048)" \
    "$(converted iso.fcd 2048)" \
    "$(converted GAME 2048)" \
    "$(converted ./y.fcd 2048)" \
    "$(converted "caf$(printf '\xc3\xa9') disc.v2.fcd" 2048)" | expect_transcript
same_file sub.dir/x.fcd.expected sub.dir/X.ISO
same_file Images/game.fcd.expected Images/GAME.ISO
same_file my.isos/game.fcd.expected my.isos/GAME.ISO
same_file OLD.ISO/game.fcd.expected OLD.ISO/GAME.ISO
same_file iso.fcd.expected ISO.ISO
same_file GAME.expected GAME.ISO
same_file y.fcd.expected Y.ISO
same_file "caf$(printf '\xc3\xa9') disc.v2.fcd.expected" "CAF$(printf '\xc3\xa9') DISC.ISO"

# A parent directory, from below.
cd work/inner
run_unfcd ../z.fcd
transcript_of "$(converted ../z.fcd 2048)" | expect_transcript
cd ../..
same_file work/z.fcd.expected work/Z.ISO

finish
