#!/usr/bin/env bash
# Windows builds only: files dropped on unfcd.exe. Explorer starts the
# program with the dropped paths, each in double quotes only when it holds a
# blank, and an apostrophe as it is: a single quote is a plain character on
# the Windows command line. In a console of its own, as Explorer gives it,
# the program waits for a key press after the credits, so that its window
# stays open; in a console it shares (cmd) or with its output redirected it
# does not, and the redirected transcript is what it always was.
. "$(dirname "$0")/lib.sh"

windows_only
require_tool script "it gives Wine a pseudo-terminal, which Wine makes a console"

WAIT_LINE='Press any key to close this window.'

# The command lines that Explorer builds for dropped files, with the
# program's full path first.
mkdir 'My Games'
for f in "Bob's.fcd" "Alice's.fcd" "My Games/Bob's disc.fcd" 'x[1].fcd'; do make_fcd "$f" 2048; done
dir=$(win_path "$scratch")
run_command_line "$dir\\Bob's.fcd $dir\\Alice's.fcd \"$dir\\My Games\\Bob's disc.fcd\" $dir\\x[1].fcd"
transcript_of "$(converted "$dir\\Bob's.fcd" 2048)" "$(converted "$dir\\Alice's.fcd" 2048)" \
    "$(converted "$dir\\My Games\\Bob's disc.fcd" 2048)" "$(converted "$dir\\x[1].fcd" 2048)" | expect_transcript
same_file "Bob's.fcd.expected" "BOB'S.ISO"
same_file "Alice's.fcd.expected" "ALICE'S.ISO"
same_file "My Games/Bob's disc.fcd.expected" "My Games/BOB'S DISC.ISO"
same_file 'x[1].fcd.expected' 'X[1].ISO'
rm -f ./*.ISO

# A dropped file whose name holds a bracket but no blank arrives unquoted:
# it is that file, not a mask for Game1.fcd beside it, alone and dropped
# with Game1.fcd. A mask that names no file is still one.
for f in 'Game[1].fcd' Game1.fcd; do make_fcd "$f" 4096; done
run_command_line "$dir\\Game[1].fcd"
transcript_of "$(converted "$dir\\Game[1].fcd" 4096)" | expect_transcript
same_file 'Game[1].fcd.expected' 'GAME[1].ISO'
absent GAME1.ISO
rm -f ./*.ISO
run_command_line "$dir\\Game[1].fcd $dir\\Game1.fcd Gam[e]1.fcd"
transcript_of "$(converted "$dir\\Game[1].fcd" 4096)" "$(converted "$dir\\Game1.fcd" 4096)" \
    "$(exists_already Gam[e]1.fcd)" | expect_transcript
same_file 'Game[1].fcd.expected' 'GAME[1].ISO'
same_file Game1.fcd.expected GAME1.ISO
rm -f ./*.ISO

# A terminal whose input stays open (the write end is held here).
mkfifo keys
exec 3<>keys

# Keys typed during the run (a helper puts them into the console's input
# before the program starts there) do not end the wait: they are gone from
# the input once the line shows, and the program waits on, until a key is
# pressed after it (the helper's own: see typed_keys-win32.cpp).
rm -f go
: >screen
TERM=dumb timeout 120 script -qefc \
    "$UNFCD_RUNNER '$UNFCD_TYPED_KEYS' '$(win_path "$scratch/go")' '$(win_path "$UNFCD")' \"Bob's.fcd\" 2>&1" \
    /dev/null <keys >screen 2>&1 &
pid=$!
while ! grep -a -qF "$WAIT_LINE" screen && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
done
touch go
status=0
wait "$pid" || status=$?
grep -a -qF "$WAIT_LINE" screen || fail "with keys typed during the run, no wait: $(cat -A screen | tail -5)"
! grep -a -q 'typed_keys' screen || fail "$(grep -a 'typed_keys' screen | tr -d '\r')"
case $status in
0) ;;
3) fail "a key typed during the run ended the wait" ;;
4) fail "the keys typed during the run still waited in the console's input once the line showed" ;;
*) fail "with keys typed during the run, the run ended with status $status: $(cat -A screen | tail -5)" ;;
esac
same_file "Bob's.fcd.expected" "BOB'S.ISO"
rm -f ./*.ISO

# In a console of its own: Wine gives a program started on a terminal a
# console to itself, as Explorer does for a dropped file. The program has
# converted the file, shows the line and waits: it is still there once the
# line is on the screen, and only ends when its terminal is closed. (Wine's
# console drops the keys typed on such a terminal as often as not, so no
# key is pressed here: ending the session closes the console instead.)
TERM=dumb timeout 120 script -qefc "$UNFCD_RUNNER '$UNFCD' \"Bob's.fcd\" 2>/dev/null" /dev/null <keys >screen 2>&1 &
pid=$!
# Look at the terminal until the line appears or the run ends, whichever
# comes first (the time this takes decides nothing).
while ! grep -a -qF "$WAIT_LINE" screen && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
done
if grep -a -qF "$WAIT_LINE" screen; then
    kill -0 "$pid" 2>/dev/null || fail "the program ended while it showed: $WAIT_LINE"
    same_file "Bob's.fcd.expected" "BOB'S.ISO"
    grep -a -q 'success' screen || fail "the console showed no success: $(cat -A screen | tail -5)"
else
    fail "in a console of its own the program did not wait: $(cat -A screen | tail -5)"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" || true
exec 3>&-
rm -f ./*.ISO

# In a console shared with cmd, and with the output redirected, it ends by
# itself and shows no such line (a wait would end the run at the timeout).
for how in shared redirected; do
    if [ $how = shared ]; then
        run="$UNFCD_RUNNER '$CMD_EXE' /c '$(win_path "$UNFCD")' \"Bob's.fcd\" 2>/dev/null"
    else
        run="$UNFCD_RUNNER '$UNFCD' \"Bob's.fcd\" 2>/dev/null >stdout"
    fi
    status=0
    LC_ALL=C.UTF-8 TERM=dumb timeout 120 script -qec "$run" /dev/null </dev/null >screen 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "$how: the run ended with status $status"
    ! grep -a -qF "$WAIT_LINE" screen || fail "$how: the program waited for a key"
    same_file "Bob's.fcd.expected" "BOB'S.ISO"
    rm -f ./*.ISO
done
transcript_of "$(converted "Bob's.fcd" 2048)" | expect_transcript

finish
