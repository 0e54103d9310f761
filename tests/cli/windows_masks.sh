#!/usr/bin/env bash
# Windows builds only: no shell expands masks there, so the program expands
# those of its command line by the rules of argument files, and a mask whose
# wildcards stand in quotes stays as typed.
#
# Wine hands a program's arguments over as a Windows command line on which
# it quotes only words with blanks (and escapes their double quotes), so
# `wine unfcd.exe '*.fcd'` delivers *.fcd unquoted, as a user types it. A
# command line with quotes of the user's own is typed into a batch file and
# run by the command interpreter, which passes it on as it stands.
. "$(dirname "$0")/lib.sh"

windows_only

# Unquoted masks: each one's matches in ascending byte order, names as the
# directory stores them, hidden entries (a name with '.' in front, a file
# with the hidden attribute) never. A mask with a capital matches
# case-sensitively, so *.FCD takes only A.FCD; *.fcd ignores case and takes
# A.FCD again, which then exists already.
mkdir one && cd one
for f in b.fcd A.FCD a2.fcd 'café.fcd' .h.fcd hid.fcd c.txt; do make_fcd "$f" 2048; done
# shellcheck disable=SC2086
LC_ALL=C.UTF-8 $UNFCD_RUNNER "$ATTRIB_EXE" +h hid.fcd >/dev/null 2>&1 || true
# shellcheck disable=SC2086
if ! LC_ALL=C.UTF-8 $UNFCD_RUNNER "$ATTRIB_EXE" hid.fcd 2>/dev/null | grep -q '^....H'; then
    # The file system keeps no DOS attributes for Wine: nothing is hidden.
    echo 'note: no hidden attribute on this file system' >&2
    rm hid.fcd
fi
run_unfcd '*.FCD' '*.fcd'
transcript_of "$(converted A.FCD 2048)" "$(exists_already A.FCD)" "$(converted a2.fcd 2048)" \
    "$(converted b.fcd 2048)" "$(converted 'café.fcd' 2048)" | expect_transcript
same_file A.FCD.expected A.ISO
same_file b.fcd.expected B.ISO
absent .H.ISO
absent HID.ISO
absent C.ISO
cd ..

# Directory parts and drives, as typed: backslashes, slashes, a drive
# alone ("Z:" is the current directory's drive here), an absolute path; a
# wildcard in a directory component; a mask that matches nothing.
mkdir two && cd two
mkdir sub subway other
make_fcd sub/x.fcd 2048 && make_fcd sub/y.fcd 4096 && make_fcd subway/z.fcd 2048 && make_fcd top.fcd 2048
absolute="$(win_path "$scratch")\\two\\sub"
run_unfcd 'sub\*.fcd' 'Z:t*.fcd' "$absolute\\y*.fcd" 'su*/z.f?d' 'other\*.fcd'
transcript_of "$(converted 'sub\x.fcd' 2048)" "$(converted 'sub\y.fcd' 4096)" "$(converted Z:top.fcd 2048)" \
    "$(exists_already "$absolute\\y.fcd")" "$(converted subway/z.fcd 2048)" "$(cant_open 'other\*.fcd')" |
    expect_transcript
same_file sub/x.fcd.expected sub/X.ISO
same_file sub/y.fcd.expected sub/Y.ISO
same_file top.fcd.expected TOP.ISO
same_file subway/z.fcd.expected subway/Z.ISO
cd ..

# Quotes typed by the user: a mask whose wildcards stand in double quotes
# stays as typed and names no file, and single quotes are plain characters
# of a mask (for names in single quotes, here none); quotes around the directory part
# alone leave the mask's own wildcards working. An argument file named on
# such a line is read, with masks in it expanded, backslashes and all.
mkdir three && cd three
mkdir 'my dir'
make_fcd m1.fcd 2048 && make_fcd 'my dir/d1.fcd' 2048 && make_fcd 'my dir/d2.fcd' 2048
printf 'my" "dir\\d2.fc?\r\n' >list.txt
run_command_line '"*.fcd" '"'m*.fcd'"' "m*".fcd "my dir"\d1*.fcd @list.txt'
transcript_of "$(cant_open '*.fcd')" "$(cant_open "'m*.fcd'")" "$(cant_open 'm*.fcd')" \
    "$(converted 'my dir\d1.fcd' 2048)" "$(converted 'my dir\d2.fcd' 2048)" | expect_transcript
absent M1.ISO
same_file 'my dir/d2.fcd.expected' 'my dir/D2.ISO'
cd ..

finish
