#!/usr/bin/env bash
# The Debian package: built by CPack, installed with dpkg, the installed
# program run once, its manual page found, then removed without a trace.
# Installs into the real /usr, so it needs root, and ctest runs it alone
# among the tests that install (RESOURCE_LOCK).
. "$(dirname "$0")/../cli/lib.sh"
: "${UNFCD_SOURCE_DIR:?}" "${UNFCD_BUILD_DIR:?}" "${UNFCD_VERSION:?}"

skip() {
    echo "SKIP: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing the Debian package with dpkg needs root"
for tool in dpkg dpkg-deb dpkg-query dpkg-shlibdeps cpack; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
# Never replace or remove a package that someone installed on purpose.
if dpkg-query -W -f='${Status}' unfcd 2>/dev/null | grep -q ' installed$'; then
    skip "a package unfcd is installed already; leaving it alone"
fi

if ! (cd "$UNFCD_BUILD_DIR" && cpack -G DEB -B "$scratch/pkg") >cpack.log 2>&1; then
    fail "cpack -G DEB failed: $(grep -v "^ *$" cpack.log | tail -5)"
    finish
fi
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made no single .deb: ${debs[*]}"; finish; }
deb=${debs[0]}
[ "${deb##*/}" = "unfcd_${UNFCD_VERSION}-1_$(dpkg --print-architecture).deb" ] \
    || fail "unexpected package file name ${deb##*/}"

field() {
    dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = unfcd ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$UNFCD_VERSION-1" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
depends=$(field Depends)
for lib in libc6 libstdc++6; do
    [[ ", $depends," == *", $lib (>= "*")",* ]] || fail "Depends lacks a versioned $lib: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }')
expected="-rwxr-xr-x root/root ./usr/bin/unfcd
-rw-r--r-- root/root ./usr/share/man/man1/unfcd.1.gz"
[ "$contents" = "$expected" ] || fail "package contents differ: $contents"

installed=0
cleanup() {
    [ "$installed" -eq 0 ] || dpkg -r unfcd >/dev/null 2>&1 || true
}
trap '[ "$BASHPID" != "$test_shell" ] || { cleanup; chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch" "$failure_log"; }' EXIT

if ! dpkg -i "$deb" >dpkg.log 2>&1; then
    fail "dpkg -i failed: $(tail -5 dpkg.log)"
    finish
fi
installed=1
dpkg --verify unfcd >verify.log 2>&1 && [ ! -s verify.log ] || fail "dpkg --verify: $(cat verify.log)"

# The installed program, started by its full path, as a user would.
status=0
/usr/bin/unfcd >stdout 2>stderr </dev/null || status=$?
[ "$status" -eq 0 ] || fail "/usr/bin/unfcd exited with $status"
[ ! -s stderr ] || fail "/usr/bin/unfcd wrote to standard error: $(head -c 300 stderr)"
expect_transcript <<EOT

--[ USAGE ]$(printf '%69s' '' | tr ' ' -) ■ /USR/BIN/UNFCD FCD_file
 ■ FCD_file can be one or more filenames or a mask e.g. *.FCD
$CREDITS
EOT
if command -v file >/dev/null; then
    file -b /usr/bin/unfcd | grep -q ', stripped' || fail "/usr/bin/unfcd is not stripped: $(file -b /usr/bin/unfcd)"
fi

man_page=/usr/share/man/man1/unfcd.1.gz
if grep -qs '^path-exclude *= */usr/share/man/' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    echo "note: dpkg is set up to leave out manual pages here; not checking unfcd.1.gz"
else
    if ! gzip -dc "$man_page" | cmp -s - "$UNFCD_SOURCE_DIR/doc/unfcd.1"; then
        fail "$man_page does not hold doc/unfcd.1"
    fi
    if command -v man >/dev/null; then
        found=$(man -w unfcd 2>&1) || true
        [ "$found" = "$man_page" ] || fail "man -w unfcd: $found"
    fi
fi

if ! dpkg -r unfcd >dpkg.log 2>&1; then
    fail "dpkg -r failed: $(tail -5 dpkg.log)"
    finish
fi
installed=0
status=$(dpkg-query -W -f='${Status}' unfcd 2>/dev/null || true)
[ -z "$status" ] || [[ "$status" == *" not-installed" ]] || fail "after dpkg -r: status '$status'"
for path in /usr/bin/unfcd "$man_page"; do
    absent "$path"
done

finish
