#!/usr/bin/env bash
# `cmake --install` into a staging directory (DESTDIR) puts the program and
# its manual page, and nothing else, where they belong; the installed
# program runs.
. "$(dirname "$0")/../cli/lib.sh"
: "${UNFCD_SOURCE_DIR:?}" "${UNFCD_BUILD_DIR:?}"

stage=$scratch/stage
if ! DESTDIR=$stage cmake --install "$UNFCD_BUILD_DIR" --prefix /usr/local >install.log 2>&1; then
    fail "cmake --install failed: $(tail -5 install.log)"
    finish
fi

installed=$(cd "$stage" && find . ! -type d | sort)
expected="./usr/local/bin/unfcd
./usr/local/share/man/man1/unfcd.1"
[ "$installed" = "$expected" ] || fail "installed files differ: $installed"
[ -x "$stage/usr/local/bin/unfcd" ] || fail "bin/unfcd is not executable"
cmp -s "$UNFCD_SOURCE_DIR/doc/unfcd.1" "$stage/usr/local/share/man/man1/unfcd.1" \
    || fail "share/man/man1/unfcd.1 is not doc/unfcd.1"

UNFCD=$stage/usr/local/bin/unfcd
run_unfcd
expect_transcript <<EOT

--[ USAGE ]$(printf '%69s' '' | tr ' ' -) ■ UNFCD FCD_file
 ■ FCD_file can be one or more filenames or a mask e.g. *.FCD
$CREDITS
EOT

finish
