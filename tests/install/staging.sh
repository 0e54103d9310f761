#!/usr/bin/env bash
# `cmake --install` into a staging directory (DESTDIR) puts the program, its
# manual page, the licence and the changelog, and nothing else, where they
# belong; the installed program runs. With --strip, the program is stripped
# of its symbols and of the compiler's notes, and still runs.
. "$(dirname "$0")/../cli/lib.sh"
: "${UNFCD_SOURCE_DIR:?}" "${UNFCD_BUILD_DIR:?}"

stage=$scratch/stage
if ! DESTDIR=$stage cmake --install "$UNFCD_BUILD_DIR" --prefix /usr/local >install.log 2>&1; then
    fail "cmake --install failed: $(tail -5 install.log)"
    finish
fi

installed=$(cd "$stage" && find . ! -type d | sort)
expected="./usr/local/bin/unfcd
./usr/local/share/doc/unfcd/CHANGELOG.md
./usr/local/share/doc/unfcd/LICENSE
./usr/local/share/man/man1/unfcd.1"
[ "$installed" = "$expected" ] || fail "installed files differ: $installed"
[ -x "$stage/usr/local/bin/unfcd" ] || fail "bin/unfcd is not executable"
for pair in doc/unfcd.1:share/man/man1/unfcd.1 LICENSE:share/doc/unfcd/LICENSE \
        CHANGELOG.md:share/doc/unfcd/CHANGELOG.md; do
    cmp -s "$UNFCD_SOURCE_DIR/${pair%%:*}" "$stage/usr/local/${pair#*:}" || fail "${pair#*:} is not ${pair%%:*}"
done

usage() {
    expect_transcript <<EOT

--[ USAGE ]$(printf '%69s' '' | tr ' ' -) ■ UNFCD FCD_file
 ■ FCD_file can be one or more filenames or a mask e.g. *.FCD
$CREDITS
EOT
}
UNFCD=$stage/usr/local/bin/unfcd
run_unfcd
usage

# --strip, into a second staging directory.
stripped=$scratch/stripped
if ! DESTDIR=$stripped cmake --install "$UNFCD_BUILD_DIR" --prefix /usr/local --strip >install.log 2>&1; then
    fail "cmake --install --strip failed: $(tail -5 install.log)"
    finish
fi
UNFCD=$stripped/usr/local/bin/unfcd
run_unfcd
usage
if command -v readelf >/dev/null && [ "$(head -c 4 "$UNFCD" | od -An -c | tr -d ' ')" = 177ELF ]; then
    sections=$(readelf -SW "$UNFCD")
    ! grep -q '\.symtab' <<<"$sections" || fail "--strip left the symbol table"
    ! grep -q '\.comment' <<<"$sections" || fail "--strip left the .comment section"
    # Without --strip, the program keeps its symbols.
    grep -q '\.symtab' <<<"$(readelf -SW "$stage/usr/local/bin/unfcd")" || fail "installed without --strip, yet stripped"
elif [ "${CI:-}" = true ]; then
    fail "readelf is not installed"
else
    echo "note: no readelf, or not an ELF program; not checking what --strip removed"
fi

finish
