#!/usr/bin/env bash
# `cmake --install` into a staging directory (DESTDIR) puts the program, its
# manual page, the licence and the changelog, and nothing else, where they
# belong; the installed program runs. With --strip, the program is stripped
# of its symbols and of the compiler's notes, and still runs. The README's
# uninstall removes what two installs into a prefix put there, and the
# folders they made, but no folder that was there before or holds another
# file.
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

# The README's uninstall commands, run as they stand beside a folder build
# (the build tree). One folder of the prefix is there before the install;
# the second install finds every folder made.
uninstall=$(grep -E '^    (xargs|sort -r) .*build/install_(manifest|folders)\.txt' "$UNFCD_SOURCE_DIR/README.md" | sed 's/^    //')
[ "$(grep -c . <<<"$uninstall")" -eq 2 ] || fail "README.md: not two uninstall commands: $uninstall"
prefix=$scratch/prefix
mkdir -p "$prefix/share/man" uninstall
ln -s "$UNFCD_BUILD_DIR" uninstall/build
for round in 1 2; do
    cmake --install "$UNFCD_BUILD_DIR" --prefix "$prefix" >install.log 2>&1 || fail "cmake --install into $prefix: $(tail -5 install.log)"
done
# A file of someone else's in a folder that the install made.
touch "$prefix/share/doc/other"
(cd uninstall && bash -c "set -e; $uninstall") >uninstall.log 2>&1 || fail "the uninstall failed: $(head -c 300 uninstall.log)"
left=$(cd "$prefix" && find . | sort | paste -sd ' ')
[ "$left" = ". ./share ./share/doc ./share/doc/other ./share/man" ] || fail "left after the uninstall: $left"

finish
