#!/usr/bin/env bash
# Lines go out live on a terminal while outputs are published beside the
# next file's copy (the Linux and portable builds): once the small image
# before it is published, the line of the big image being copied shows
# that small image's status word at once, during the copy, and the big
# image's own line then goes on as it is made.
#
# The program runs on a pseudo-terminal (its standard output), under strace,
# which holds the small image's publication (its first flush, one second)
# until the big image's copy has begun, then holds the big image's copy at
# its second chunk (four seconds), meanwhile the publication ends. What the
# program had sent to the terminal by the first call of the third chunk is
# read from strace's log of its writes. The trace says whether the holds
# did what they are for, and the test says so when they did not.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace and a POSIX pseudo-terminal"
need_strace
require_tool script "it gives the program a pseudo-terminal"

chunk=$((51 * 20480))
make_fcd small.fcd 2048
make_fcd big.fcd $((4 * chunk))
if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then copy_in=read; else copy_in=splice; fi

# on_pty TRACE STRACE_OPTION...: the program on small.fcd and big.fcd under
# strace with the options given, its standard output a pseudo-terminal;
# strace's log (bytes beyond ASCII in hexadecimal) goes to TRACE, what the terminal
# received to TRACE.terminal.
on_pty() {
    local trace=$1 quoted
    shift
    quoted=$(printf " '%s'" -f -qq -x -s 65536 -o "$trace" -e "trace=openat,write,fdatasync,fsync,$copy_in" "$@" \
        -- "$UNFCD" small.fcd big.fcd)
    SHELL=/bin/bash script -qec "stty cols 80; exec strace$quoted" /dev/null </dev/null >"$trace.terminal" 2>&1 ||
        fail "script failed for: strace$quoted"
    rm -f SMALL.ISO BIG.ISO
}

# The big image's copy calls: the first moves its first chunk in, the
# third the second chunk, the fifth the third.
on_pty base.trace
big_copies=$(call_numbers base.trace big.fcd | awk -v c=$copy_in '$1 == c { print $2 }' | tr '\n' ' ')
read -r -a big_copy <<<"$big_copies"
if [ $copy_in = splice ]; then second=${big_copy[2]} third=${big_copy[4]}; else second=${big_copy[1]} third=${big_copy[2]}; fi
[ -n "$third" ] || fail "the big image's copy calls were not found: $big_copies"

on_pty live.trace -e inject=fdatasync,fsync,syncfs:delay_enter=1000000:when=1 \
    -e "inject=$copy_in:delay_enter=4000000:when=$second"

# sent_until TRACE NUMBER: the bytes that the main thread wrote to standard
# output before its call of the copy number NUMBER.
sent_until() {
    awk -v call="$copy_in" -v until="$2" '
        FNR == 1 { main = $1 }
        $1 != main { next }
        $2 ~ "^" call "\\(" && ++n == until { exit }
        $2 ~ /^write\(1,/ { s = $0; sub(/^[^"]*"/, "", s); sub(/", [0-9]+.*$/, "", s); printf "%s", s }' "$1" |
        perl -pe 'my %c = (n => "\n", r => "\r", t => "\t", "\"" => "\"", "\\" => "\\");
                  s/\\(x([0-9a-f]{2})|.)/defined $2 ? chr(hex($2)) : $c{$1}/ge'
}
{ printf '\n%s\n%s\n' "$RULE_CONVERTING" "$(converted small.fcd 2048)"; printf 'CONVERTING big.fcd %s' "$(dots 107)"; } \
    >expected.sent
sent_until live.trace "$third" >sent
if ! cmp -s expected.sent sent; then
    fail "what the terminal was sent before the third chunk of big.fcd:"
    diff <(cat -A expected.sent) <(cat -A sent) >&2 || true
fi

# The holds did what they are for: the small image was still being
# published when the big image's line began (its open), and was published
# before the copy of the second chunk went on.
awk -v call="$copy_in" -v second="$second" '
    FNR == 1 { main = $1 }
    $1 == main && index($0, "openat(AT_FDCWD, \"big.fcd\"") { big = FNR }
    $1 != main && /fsync/ && / = -?[0-9]+/ && !ended { ended = FNR }
    $1 == main && $2 ~ "^" call "\\(" && ++n == second { held = FNR }
    $1 == main && held && !resumed && /resumed>.*\(DELAYED\)$/ { resumed = FNR }
    END { exit !(big && ended > big && resumed > ended) }' live.trace ||
    skip_part "the holds did not order the publication and the copy here (a very slow machine)"

# The whole terminal: every line as a run of one file after the other
# shows it (the terminal turns each line end into CR LF).
transcript_of "$(converted small.fcd 2048)" "$(converted big.fcd $((4 * chunk)))" | sed -z 's/■/\xfe/g; s/\n/\r\n/g' \
    >expected.terminal
cmp -s expected.terminal live.trace.terminal || {
    fail "the terminal received:"
    diff <(cat -A expected.terminal) <(cat -A live.trace.terminal) | head -20 >&2 || true
}

finish
