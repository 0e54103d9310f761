#!/usr/bin/env bash
# Windows builds only: a redirected transcript is written in the console's
# output code page (the OEM code page when there is no console), names and
# bullet alike; a character the code page lacks becomes '?', one for a
# character beyond the Basic Multilingual Plane too (two UTF-16 units).
. "$(dirname "$0")/lib.sh"

windows_only

# No console (standard input and output redirected, as in every other
# test): the OEM code page, 437 under Wine here. The name is long enough to
# run past the transcript's first 16384-byte block, and the block ends in
# the middle of one of its é (two bytes in UTF-8: the name starts at byte 95,
# and 16384 - 95 is odd); each é is still the one byte 0x82.
name="$(printf 'é%.0s' $(seq 8200)).fcd"
run_unfcd "$name"
transcript_of "CONVERTING $name 
Can't open file
 ERROR, not converted" | expect_transcript

# On a console set to a code page by chcp, with standard output redirected
# into a file. The command interpreter runs on a pseudo-terminal, which Wine
# turns into a console; each code page gets a folder of its own.
#
# page_transcript CAFE OMEGA ZHUK GRIN BULLET: the expected transcript of
# converting café.fcd, Ωmega.fcd, жук.fcd and 😀.fcd with the names and the
# bullet given as the code page's bytes.
page_transcript() {
    transcript_of "$(converted @cafe@.fcd 2048)" "$(converted @omega@mega.fcd 2048)" \
        "$(converted @zhuk@.fcd 2048)" "$(converted @grin@.fcd 2048)" |
        sed "s/@cafe@/$1/; s/@omega@/$2/; s/@zhuk@/$3/; s/@grin@/$4/; s/■/$5/" | sed -z 's/\n/\r\n/g'
}
pages="437 850 1252 65001"
printf '@echo off\r\n' >run.bat
for page in $pages; do
    mkdir "p$page"
    for f in 'café.fcd' 'Ωmega.fcd' 'жук.fcd' '😀.fcd'; do make_fcd "p$page/$f" 2048; done
    printf 'chcp %s >nul\r\ncd /d "%s"\r\n"%s" *.fcd >out.txt\r\n' \
        "$page" "$(win_path "$scratch/p$page")" "$(win_path "$UNFCD")" >>run.bat
done
LC_ALL=C.UTF-8 timeout 120 script -qec "$UNFCD_RUNNER '$CMD_EXE' /c '$(win_path "$scratch/run.bat")'" /dev/null \
    </dev/null >screen 2>&1 || fail "the runs on the console failed: $(head -c 300 screen)"
page_transcript $'caf\x82' $'\xea' '???' '?' $'\xfe' >p437/expected
page_transcript $'caf\x82' '?' '???' '?' $'\xfe' >p850/expected
page_transcript $'caf\xe9' '?' '???' '?' '?' >p1252/expected
page_transcript 'café' 'Ω' 'жук' '😀' '■' >p65001/expected
for page in $pages; do
    if ! cmp -s "p$page/expected" "p$page/out.txt"; then
        fail "the transcript in code page $page differs:"
        diff <(od -An -c "p$page/expected") <(od -An -c "p$page/out.txt") | head -10 >&2 || true
        printf 'the console showed:\n' >&2
        tr -d '\r' <screen | cat -v | tail -20 >&2
    fi
    same_file "p$page/café.fcd.expected" "p$page/CAFé.ISO"
    same_file "p$page/😀.fcd.expected" "p$page/😀.ISO"
done

finish
