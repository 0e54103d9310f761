#!/usr/bin/env bash
# Windows builds only: argument files as Windows tools write them and as
# Windows command lines name them. A list without a byte-order mark that is
# not UTF-8 is in the console's output code page, in which `dir /b >` writes
# (the OEM code page when there is no console); a word that begins with '@'
# once its quotes are removed names an argument file. (argfiles.sh has the
# byte-order marks, on every host.)
. "$(dirname "$0")/lib.sh"

windows_only

# No console (standard input and output redirected): the OEM code page,
# 437 under Wine here, in which é is the byte 0x82.
mkdir oem && cd oem
make_fcd 'café.fcd' 2048
printf 'caf\x82.fcd\r\n' >list.txt
run_unfcd @list.txt
transcript_of "$(converted 'café.fcd' 2048)" | expect_transcript
same_file café.fcd.expected CAFé.ISO
cd ..

# A list made with `dir /b > list.txt` on a console set to code page 850 by
# chcp: the command interpreter writes it in that code page, in which ø is
# 0x9B (¢ in 437), and the transcript is in it too. The interpreter runs on
# a pseudo-terminal, which Wine turns into a console.
mkdir cp850
for f in 'café.fcd' 'søn.fcd'; do make_fcd "cp850/$f" 2048; done
printf '@echo off\r\nchcp 850 >nul\r\ncd /d "%s"\r\ndir /b /o:n *.fcd >list.txt\r\n"%s" @list.txt >out.txt\r\n' \
    "$(win_path "$scratch/cp850")" "$(win_path "$UNFCD")" >run.bat
LC_ALL=C.UTF-8 timeout 120 script -qec "$UNFCD_RUNNER '$CMD_EXE' /c '$(win_path "$scratch/run.bat")'" /dev/null \
    </dev/null >screen 2>&1 || fail "the run on the console failed: $(head -c 300 screen)"
printf 'caf\x82.fcd\r\ns\x9bn.fcd\r\n' >list.expected
cmp -s list.expected cp850/list.txt || fail "dir /b did not write the list in code page 850: $(od -An -c cp850/list.txt)"
transcript_of "$(converted 'café.fcd' 2048)" "$(converted 'søn.fcd' 2048)" | iconv -f UTF-8 -t CP850 |
    sed -z 's/\n/\r\n/g' >expected
if ! cmp -s expected cp850/out.txt; then
    fail "the transcript in code page 850 differs:"
    diff <(od -An -c expected) <(od -An -c cp850/out.txt) | head -10 >&2 || true
fi
same_file cp850/café.fcd.expected cp850/CAFé.ISO
same_file cp850/søn.fcd.expected cp850/SøN.ISO

# The two writers of lists without a mark, under code pages 437, 850 and
# 1252 set by chcp: `dir /b > list.txt` in cmd writes the console's code
# page (é is 0x82 in 437 and 850, 0xE9 in 1252), Notepad's "ANSI" and
# PowerShell's Set-Content the ANSI code page (1252 under Wine here, é
# 0xE9). A name that finds no file as read in the console's code page is
# looked for as read in the ANSI one, a line with a blank too; the
# transcript is in the console's code page.
printf '@echo off\r\n' >pages.bat
for page in 437 850 1252; do
    for writer in dir notepad; do
        mkdir "p$page-$writer"
        for f in 'café.fcd' 'my café.fcd'; do make_fcd "p$page-$writer/$f" 2048; done
    done
    printf 'caf\xe9.fcd\r\nmy caf\xe9.fcd\r\n' >"p$page-notepad/list.txt"
    printf 'chcp %s >nul\r\ncd /d "%s"\r\ndir /b /o:n *.fcd >list.txt\r\n"%s" @list.txt >out.txt\r\n' \
        "$page" "$(win_path "$scratch/p$page-dir")" "$(win_path "$UNFCD")" >>pages.bat
    printf 'cd /d "%s"\r\n"%s" @list.txt >out.txt\r\n' \
        "$(win_path "$scratch/p$page-notepad")" "$(win_path "$UNFCD")" >>pages.bat
done
LC_ALL=C.UTF-8 timeout 120 script -qec "$UNFCD_RUNNER '$CMD_EXE' /c '$(win_path "$scratch/pages.bat")'" /dev/null \
    </dev/null >screen 2>&1 || fail "the runs on the console failed: $(head -c 300 screen)"
for page in 437 850 1252; do
    [ "$page" = 1252 ] && dir_bytes='caf\xe9' || dir_bytes='caf\x82'
    printf "$dir_bytes.fcd\r\nmy $dir_bytes.fcd\r\n" >list.expected
    cmp -s list.expected "p$page-dir/list.txt" ||
        fail "dir /b did not write the list in code page $page: $(od -An -c "p$page-dir/list.txt")"
    # 1252 has no ■: it is shown as '?'.
    transcript_of "$(converted 'café.fcd' 2048)" "$(converted 'my café.fcd' 2048)" |
        { [ "$page" = 1252 ] && sed 's/■/?/' || cat; } | iconv -f UTF-8 -t "CP$page" | sed -z 's/\n/\r\n/g' >expected
    for writer in dir notepad; do
        if ! cmp -s expected "p$page-$writer/out.txt"; then
            fail "the list that $writer wrote, read in code page $page: the transcript differs:"
            diff <(od -An -c expected) <(od -An -c "p$page-$writer/out.txt") | head -10 >&2 || true
        fi
        same_file "p$page-$writer/café.fcd.expected" "p$page-$writer/CAFé.ISO"
        same_file "p$page-$writer/my café.fcd.expected" "p$page-$writer/MY CAFé.ISO"
    done
done

# Quoted whole, "@my list.txt" names an argument file, as @"my list.txt"
# does: Wine quotes an argument with a blank so (as programs that build
# command lines do), and so does a user at the command interpreter. A file
# whose name begins with '@' is named .\@name; a mask in quotes stays as
# typed, after an '@' too (and Windows names hold no '*').
mkdir at && cd at
for f in m1.fcd m2.fcd m3.fcd @lit.fcd; do make_fcd "$f" 2048; done
printf 'm1.fcd\r\n' >'my list.txt'
printf 'm2.fcd\r\n' >'my other.txt'
printf 'm3.fcd\r\n' >'my third.txt'
run_unfcd '@my list.txt'
transcript_of "$(converted m1.fcd 2048)" | expect_transcript
run_command_line '"@my other.txt" @"my third.txt" .\@lit.fcd "@m*.fcd"'
transcript_of "$(converted m2.fcd 2048)" "$(converted m3.fcd 2048)" "$(converted '.\@lit.fcd' 2048)" \
    "$(cant_open '@m*.fcd')" | expect_transcript
same_file m1.fcd.expected M1.ISO
same_file m2.fcd.expected M2.ISO
same_file m3.fcd.expected M3.ISO
same_file @lit.fcd.expected @LIT.ISO
cd ..

finish
