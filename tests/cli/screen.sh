#!/usr/bin/env bash
# The screen, under a pseudo-terminal: cleared through the terminal itself,
# never through standard output, and only by a job in the terminal's
# foreground; the bullet; the 80-column layout on a wider terminal; file
# names that reach the terminal with no control character left in them.
. "$(dirname "$0")/lib.sh"
skip_on_windows "a POSIX pseudo-terminal and /dev/tty"

require_tool script "it gives the program a pseudo-terminal"

# on_terminal COLUMNS COMMAND: runs COMMAND (a bash command line) with a
# pseudo-terminal of that width as its controlling terminal and standard
# output; what the terminal received lands in ./terminal.
on_terminal() {
    SHELL=/bin/bash script -qec "stty cols $1; $2" /dev/null </dev/null >terminal 2>&1 ||
        fail "script failed for: $2"
}

CLEAR=$'\e[H\e[2J'
USAGE_RULE="--[ USAGE ]$(printf '%69s' '' | tr ' ' -)"
CREDITS_RULE="--[ CREDITS ]$(printf '%67s' '' | tr ' ' -)"

# Standard output redirected to a file: the terminal is cleared all the same,
# and the file holds the transcript and no escape byte.
make_fcd a.fcd 2048
TERM=xterm on_terminal 80 "exec -a unfcd '$UNFCD' a.fcd >stdout"
[ "$(cat terminal)" = "$CLEAR" ] || fail "the terminal was not cleared (got: $(od -An -c terminal | head -3))"
transcript_of "$(converted a.fcd 2048)" | expect_transcript

# TERM=dumb: nothing is cleared, and nothing fails.
rm -f A.ISO
TERM=dumb on_terminal 80 "exec -a unfcd '$UNFCD' a.fcd >stdout"
[ ! -s terminal ] || fail "a dumb terminal received: $(od -An -c terminal | head -3)"
transcript_of "$(converted a.fcd 2048)" | expect_transcript

# No controlling terminal at all.
rm -f A.ISO
(exec -a unfcd setsid "$UNFCD" a.fcd) >stdout 2>stderr </dev/null || fail "run without a terminal failed"
transcript_of "$(converted a.fcd 2048)" | expect_transcript

# Under job control, as in an interactive shell (with tostop off, so that
# a background job's write reaches the terminal rather than stopping it):
# a job started in the background leaves the terminal alone, and one in the
# foreground, which the shell gives the terminal, still clears it. Either
# job has a process group of its own.
for job in background foreground; do
    rm -f A.ISO
    if [ $job = background ]; then
        run="(exec -a unfcd '$UNFCD' a.fcd >stdout) & set +m; wait \$!"
        expected=
    else
        run="(exec -a unfcd '$UNFCD' a.fcd >stdout)"
        expected=$CLEAR
    fi
    TERM=xterm on_terminal 80 "stty -tostop; set -m; $run"
    [ "$(cat terminal)" = "$expected" ] ||
        fail "$job job: the terminal received: $(od -An -c terminal | head -3)"
    transcript_of "$(converted a.fcd 2048)" | expect_transcript
done

# Names that would drive the terminal: clear it, retitle its window, ring
# its bell, break or overwrite the status line; in UTF-8, a C1 control (the
# one-byte CSI) and a byte that begins no character. On the terminal each
# such character is a '?', as ls shows names there; in the C locale, whose
# encoding is ASCII, so is each byte of "é". Redirected, the transcript is
# byte for byte what it was, names and all.
names=($'esc\e[2Jclear.fcd' $'title\e]0;pwned\a.fcd' $'new\nline.fcd' $'car\rriage.fcd' \
    $'tab\tdel\x7f.fcd' $'caf\xc3\xa9.fcd' $'csi\xc2\x9b2J.fcd' $'bad\xff.fcd')
shown_c=('esc?[2Jclear.fcd' 'title?]0;pwned?.fcd' 'new?line.fcd' 'car?riage.fcd' 'tab?del?.fcd' \
    'caf??.fcd' 'csi??2J.fcd' 'bad?.fcd')
shown_utf8=('esc?[2Jclear.fcd' 'title?]0;pwned?.fcd' 'new?line.fcd' 'car?riage.fcd' 'tab?del?.fcd' \
    $'caf\xc3\xa9.fcd' 'csi?2J.fcd' 'bad?.fcd')
rm -f ./*.fcd ./*.expected ./*.ISO
for name in "${names[@]}"; do make_fcd "$name" 2048; done
quoted=$(printf " '%s'" "${names[@]}")
for locale in C C.UTF-8; do
    if [ $locale = C ]; then
        shown=("${shown_c[@]}") bullet=$'\xfe'
    else
        shown=("${shown_utf8[@]}") bullet=$'\xe2\x96\xa0'
    fi
    lines=()
    for name in "${shown[@]}"; do lines+=("$(converted "$name" 2048)"); done
    { printf '%s' "$CLEAR"; transcript_of "${lines[@]}" | sed -z "s/\n/\r\n/g; s/■/$bullet/g"; } >expected.terminal
    rm -f ./*.ISO
    TERM=xterm LC_ALL=$locale on_terminal 80 "exec -a unfcd '$UNFCD'$quoted"
    cmp -s expected.terminal terminal || {
        fail "names on a terminal, locale $locale:"
        diff <(cat -A expected.terminal) <(cat -A terminal) | head -20 >&2 || true
    }
done
rm -f ./*.ISO
lines=()
for name in "${names[@]}"; do lines+=("$(converted "$name" 2048)"); done
run_unfcd "${names[@]}"
transcript_of "${lines[@]}" | expect_transcript

# Standard output is the terminal. 80 columns: the bytes as they are (the
# terminal turns "\n" into CR LF); wider: a break where an 80-column screen
# wraps after the USAGE and CREDITS rules, so each bullet starts its row.
# UTF-8 locale: the bullet is U+25A0.
for case in "80 C" "120 C" "132 C.UTF-8"; do
    read -r cols locale <<<"$case"
    TERM=xterm LC_ALL=$locale on_terminal "$cols" "exec -a unfcd '$UNFCD'"
    if [ "$cols" -gt 80 ]; then br=$'\r\n'; else br=; fi
    if [ "$locale" = C ]; then bullet=$'\xfe'; else bullet=$'\xe2\x96\xa0'; fi
    printf '%s\r\n%s%s %s UNFCD FCD_file\r\n %s FCD_file can be one or more filenames or a mask e.g. *.FCD\r\n\r\n%s%s %s Programmed by Vantorel\r\n\r\n' \
        "$CLEAR" "$USAGE_RULE" "$br" "$bullet" "$bullet" "$CREDITS_RULE" "$br" "$bullet" >expected.terminal
    cmp -s expected.terminal terminal || {
        fail "terminal of $cols columns, locale $locale:"
        diff <(od -An -c expected.terminal) <(od -An -c terminal) | head -10 >&2 || true
    }
done

finish
