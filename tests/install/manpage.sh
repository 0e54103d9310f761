#!/usr/bin/env bash
# The manual page: groff formats it without a single warning, it documents
# every message the program can print, and its sample transcripts are what
# the program really prints.
. "$(dirname "$0")/../cli/lib.sh"
: "${UNFCD_SOURCE_DIR:?}" "${UNFCD_VERSION:?}"
page=$UNFCD_SOURCE_DIR/doc/unfcd.1

require_tool groff "it formats the manual page"

# groff -ww enables every warning; any of them fails the test. Also as it
# is rendered for Windows (-rW=1, the Windows download's Manual.txt).
for device in utf8 ascii; do
    for system in 0 1; do
        if ! groff -ww -man -rW=$system -T"$device" "$page" >/dev/null 2>warnings || [ -s warnings ]; then
            fail "groff -ww -man -rW=$system -T$device: $(head -c 600 warnings)"
        fi
    done
done
# And the way users read it.
if command -v man >/dev/null; then
    for locale in C.UTF-8 C; do
        if ! LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" >rendered 2>warnings || [ -s warnings ]; then
            fail "man -l under LC_ALL=$locale: $(head -c 600 warnings)"
        elif ! grep -q '^NAME' rendered; then
            fail "man -l under LC_ALL=$locale rendered no NAME section"
        fi
    done
fi

grep -q "^\.TH UNFCD 1 [0-9-]* \"unfcd $UNFCD_VERSION\" " "$page" \
    || fail ".TH of the manual page does not name version $UNFCD_VERSION"

# Every message of the conversion and of a line's end, as the page shows it
# (one long line per paragraph, no hyphenation, no bold or underline).
groff -man -Tutf8 -P-cbou -rLL=1000n -rHY=0 "$page" >plain
messages=$(cat "$UNFCD_SOURCE_DIR/src/convert.cpp" "$UNFCD_SOURCE_DIR/src/line_end.cpp" |
    grep -o '"\\n[^"]*\\n"' | sort -u)
[ -n "$messages" ] || fail "no messages found in src/convert.cpp and src/line_end.cpp"
while IFS= read -r literal; do
    text=${literal#'"\n'}
    text=${text%'\n"'}
    text=${text//%s/NAME}
    grep -qxF "       $text" plain || fail "message not documented as a heading of its own: $text"
done <<<"$messages"

# The sample transcripts (the first two example blocks), with the source's
# escapes resolved, against the program's own output laid out as an
# 80-column screen shows it.
sample() {
    awk -v want="$1" '
        /^\.EX$/ { n++; inside = (n == want); next }
        /^\.EE$/ { inside = 0 }
        inside' "$page" | sed -e 's/\\-/-/g' -e 's/\\\*(Bu/\xfe/g'
}
on_screen() {
    fold -w 80 stdout
}
run_unfcd
sample 1 >expected.usage
on_screen | cmp -s expected.usage - || fail "the usage screen in the page differs from the program's"
make_fcd a.fcd 2048
head -c 10102 /dev/zero >b.fcd
run_unfcd a.fcd b.fcd
sample 2 >expected.run
on_screen | cmp -s expected.run - || fail "the sample run in the page differs from the program's"

finish
