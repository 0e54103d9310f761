#!/usr/bin/env bash
# Argument files ("@list") and the masks inside them.
. "$(dirname "$0")/lib.sh"

# A list with plain names, a quoted name with a blank, a mask, a nested
# list, a mask in a directory, a quoted mask and a mask that matches
# nothing. Each mask's matches come in byte order at the mask's place;
# without a capital a mask ignores case; hidden entries are left out.
# (Windows names cannot hold a '*': there the quoted mask names no file.)
mkdir one && cd one
for f in a.fcd "the disc.fcd" m1.fcd m2.fcd M3.FCD b.fcd qx.fcd; do make_fcd "$f" 2048; done
if on_windows; then
    quoted_mask=$(cant_open "q*.fcd")
else
    make_fcd "q*.fcd" 2048
    quoted_mask=$(converted "q*.fcd" 2048)
fi
mkdir d && make_fcd d/x.fcd 2048 && make_fcd d/Y.FCD 4096 && make_fcd d/.h.fcd 2048
printf 'b.fcd\n' >sub.lst
cat >list.txt <<'LIST'
a.fcd "the disc.fcd"
m*.fcd
  @sub.lst	d/*.fcd   'q*.fcd'
none*.fcd
LIST
run_unfcd @list.txt
transcript_of "$(converted a.fcd 2048)" "$(converted "the disc.fcd" 2048)" \
    "$(converted M3.FCD 2048)" "$(converted m1.fcd 2048)" "$(converted m2.fcd 2048)" \
    "$(converted b.fcd 2048)" "$(converted d/Y.FCD 4096)" "$(converted d/x.fcd 2048)" \
    "$quoted_mask" "$(cant_open "none*.fcd")" | expect_transcript
same_file "the disc.fcd.expected" "THE DISC.ISO"
on_windows || same_file "q*.fcd.expected" "Q*.ISO"
same_file d/Y.FCD.expected d/Y.ISO
absent QX.ISO
absent d/.H.ISO
cd ..

# On the command line the shell has expanded the masks already: a word
# that still holds one is a name. (On Windows no shell expands them and the
# program does; windows_masks.sh tests that.) A missing list stays as typed.
mkdir two && cd two
make_fcd m1.fcd 2048
run_unfcd "m*.fcd" @missing.lst @
if on_windows; then
    first=$(converted m1.fcd 2048)
else
    first=$(cant_open "m*.fcd")
fi
transcript_of "$first" "$(cant_open @missing.lst)" "$(cant_open @)" | expect_transcript
on_windows || absent M1.ISO
cd ..

# A list whose last byte is NUL: its strings are taken as they are, with
# no splitting, quotes, argument files or masks. (Not "nul.lst": on
# Windows that is the null device.)
mkdir three && cd three
for f in "x y.fcd" "'q'.fcd" zz.fcd; do make_fcd "$f" 2048; done
printf 'zz.fcd\n' >sub.lst
printf '%s\0' "x y.fcd" "'q'.fcd" "z*.fcd" @sub.lst >zero.lst
run_unfcd @zero.lst
transcript_of "$(converted "x y.fcd" 2048)" "$(converted "'q'.fcd" 2048)" "$(cant_open "z*.fcd")" \
    "$(cant_open @sub.lst)" | expect_transcript
same_file "x y.fcd.expected" "X Y.ISO"
absent ZZ.ISO
cd ..

# Lists in the encodings that tools write them in, each naming a.fcd and
# "café x.fcd" (a blank and a letter beyond ASCII): UTF-8; UTF-8 with its
# byte-order mark (Notepad's "UTF-8 with BOM", PowerShell 7's utf8BOM);
# UTF-16LE with its mark (iconv's UTF-16, as Notepad's "Unicode" and
# PowerShell 5.1's `>` write it); UTF-16BE with its mark; NUL-separated
# UTF-8. The same on every host, so that a list made on Windows works
# elsewhere too.
list_text='a.fcd\r\n"café x.fcd"\r\n'
for encoding in utf8 utf8-mark utf16le utf16be nul; do
    mkdir "$encoding" && cd "$encoding"
    make_fcd a.fcd 2048 && make_fcd 'café x.fcd' 4096
    case $encoding in
    utf8) printf "$list_text" ;;
    utf8-mark) printf '\xef\xbb\xbf'; printf "$list_text" ;;
    utf16le) printf "$list_text" | iconv -f UTF-8 -t UTF-16 ;;
    utf16be) printf '\xfe\xff'; printf "$list_text" | iconv -f UTF-8 -t UTF-16BE ;;
    nul) printf '%s\0' a.fcd 'café x.fcd' ;;
    esac >list.txt
    if [ "$encoding" = utf16le ] && [ "$(head -c 2 list.txt | od -An -tx1)" != " ff fe" ]; then
        fail "iconv's UTF-16 is not little-endian with its mark here"
    fi
    run_unfcd @list.txt
    transcript_of "$(converted a.fcd 2048)" "$(converted 'café x.fcd' 4096)" | expect_transcript
    same_file a.fcd.expected A.ISO
    same_file 'café x.fcd.expected' 'CAFé X.ISO'
    cd ..
done

# Lists as `ls` (LF) and `dir /b` or `Get-ChildItem -Name` (CR LF) write
# them, a name a line: each line that names a file is that file, whatever
# blanks, apostrophes or brackets it holds (Game[1].fcd is no mask for
# Game1.fcd beside it); a line that names none is split into words as ever.
mkdir names && cd names
for f in 'My Game.fcd' "Bob's.fcd" 'Game[1].fcd' Game1.fcd 'x y.fcd'; do make_fcd "$f" 2048; done
printf "My Game.fcd\nBob's.fcd\nGame[1].fcd\n" >ls.txt
printf "My Game.fcd\r\nBob's.fcd\r\nGame[1].fcd\r\n" >dir.txt
printf "Game[1].fcd Game1.fcd\r\n'x y.fcd'\r\nG*[1].fcd\r\n" >words.txt
for list in ls dir; do
    run_unfcd "@$list.txt"
    transcript_of "$(converted 'My Game.fcd' 2048)" "$(converted "Bob's.fcd" 2048)" \
        "$(converted 'Game[1].fcd' 2048)" | expect_transcript
    same_file 'My Game.fcd.expected' 'MY GAME.ISO'
    same_file "Bob's.fcd.expected" "BOB'S.ISO"
    same_file 'Game[1].fcd.expected' 'GAME[1].ISO'
    absent GAME1.ISO
    rm -f ./*.ISO
done
run_unfcd @words.txt
transcript_of "$(converted 'Game[1].fcd' 2048)" "$(converted Game1.fcd 2048)" "$(converted 'x y.fcd' 2048)" \
    "$(exists_already Game1.fcd)" | expect_transcript
# A line with a blank after the name names no file (Windows too, which
# would open My Game.fcd by that name): its words, on every host.
printf 'My Game.fcd \r\n' >blank.txt
run_unfcd @blank.txt
transcript_of "$(cant_open My)" "$(cant_open Game.fcd)" | expect_transcript
cd ..

# A list that `cmd /u /c "dir /b *.fcd > list.txt"` writes: UTF-16LE
# without a mark, here with names beyond Latin-1 (which a console in code
# page 437 shows as '?', one for each character).
mkdir cmd-u && cd cmd-u
names=('Łódź.fcd' 'жук.fcd' '😀.fcd' 'café.fcd')
for f in "${names[@]}"; do make_fcd "$f" 2048; done
printf '%s\r\n' "${names[@]}" | iconv -f UTF-8 -t UTF-16LE >list.txt
run_unfcd @list.txt
if on_windows; then
    shown=('?ód?.fcd' '???.fcd' '?.fcd' 'café.fcd')
else
    shown=("${names[@]}")
fi
transcript_of "$(converted "${shown[0]}" 2048)" "$(converted "${shown[1]}" 2048)" \
    "$(converted "${shown[2]}" 2048)" "$(converted "${shown[3]}" 2048)" | expect_transcript
same_file 'Łódź.fcd.expected' 'ŁóDź.ISO'
same_file 'жук.fcd.expected' 'жук.ISO'
same_file '😀.fcd.expected' '😀.ISO'
same_file 'café.fcd.expected' 'CAFé.ISO'
cd ..

# Two lists that name each other, and one that names itself: a list that
# is being read further up is not read again.
mkdir four && cd four
make_fcd c1.fcd 2048 && make_fcd c2.fcd 2048
printf 'c1.fcd @two.lst\n' >one.lst
printf 'c2.fcd @one.lst @./one.lst @two.lst\n' >two.lst
run_unfcd @one.lst
transcript_of "$(converted c1.fcd 2048)" "$(converted c2.fcd 2048)" "$(cant_open @one.lst)" \
    "$(cant_open @./one.lst)" "$(cant_open @two.lst)" | expect_transcript
cd ..

# Only regular files are read: a FIFO without a writer, a device and a
# directory stay as typed, and nothing waits for them. (On Windows: two
# devices and a directory.)
mkdir five && cd five
if on_windows; then
    run_unfcd @NUL @CON @.
    transcript_of "$(cant_open @NUL)" "$(cant_open @CON)" "$(cant_open @.)" | expect_transcript
else
    mkfifo pipe
    status=0
    timeout 60 "$UNFCD" @pipe @/dev/stdin @. >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status for @pipe @/dev/stdin @."
    transcript_of "$(cant_open @pipe)" "$(cant_open @/dev/stdin)" "$(cant_open @.)" | expect_transcript
fi
cd ..

finish
