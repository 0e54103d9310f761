#!/usr/bin/env bash
# The Debian package as CPack builds it, tested without installing it into
# the running system: its control fields, contents and modes; the program
# and the manual page extracted into a scratch root and run from there; its
# copyright file and changelogs; lintian; the hardening of the binary; and a
# second build of the same sources, in other folders, that gives the same
# bytes. Only under CI=true, and only when dpkg knows no package unfcd,
# does it also install the package with dpkg and remove it again, leaving
# dpkg's record as it was.
. "$(dirname "$0")/../cli/lib.sh"
: "${UNFCD_SOURCE_DIR:?}" "${UNFCD_BUILD_DIR:?}" "${UNFCD_VERSION:?}" "${UNFCD_PACKAGE_VERSION:?}"
# UNFCD_VERSION is the release, UNFCD_PACKAGE_VERSION this build's version:
# the same for a release, RELEASE+git.COMMIT (or +dev) for a build of changes
# after it, which changelog.gz lists under [Unreleased].
if grep -q '^- ' <<<"$(sed -n '/^## \[Unreleased\]/,/^## \[[0-9]/p' "$UNFCD_SOURCE_DIR/CHANGELOG.md")"; then
    development=true
    [[ "$UNFCD_PACKAGE_VERSION" =~ ^"$UNFCD_VERSION"\+(git\.[0-9a-f]{12}|dev)$ ]] ||
        fail "a build of unreleased changes has the version $UNFCD_PACKAGE_VERSION"
    if commit=$(git -C "$UNFCD_SOURCE_DIR" rev-parse --short=12 HEAD 2>/dev/null); then
        [ "$UNFCD_PACKAGE_VERSION" = "$UNFCD_VERSION+git.$commit" ] ||
            fail "version $UNFCD_PACKAGE_VERSION does not name the commit $commit"
    fi
else
    development=false
    [ "$UNFCD_PACKAGE_VERSION" = "$UNFCD_VERSION" ] || fail "a release build has the version $UNFCD_PACKAGE_VERSION"
fi

for tool in dpkg dpkg-deb dpkg-query dpkg-shlibdeps dpkg-parsechangelog cpack cmake gzip readelf man lintian; do
    require_tool "$tool" "the package is built and read with it"
done

# The script that lays out the package's documents, on a changelog with an
# unreleased section and two releases, one of them on a leap day: an entry
# per release, the newest with the package's Debian revision, each dated its
# day, with the right day of the week.
docs=$scratch/docs/usr/share/doc/unfcd
mkdir -p "$docs" "$scratch/docs/usr/bin"
touch "$docs/LICENSE" "$scratch/docs/usr/bin/unfcd"
printf '%s\n' '# Changelog' '' '## [Unreleased]' '' '- Not yet.' '' '## [2.1.0] - 2027-03-01' '' '- A change.' '' \
    '## [2.0.0] - 2024-02-29' >"$docs/CHANGELOG.md"
if ! cmake -DCPACK_GENERATOR=DEB -DCPACK_TEMPORARY_INSTALL_DIRECTORY="$scratch/docs" -DCPACK_PACKAGING_INSTALL_PREFIX=/usr \
        -DCPACK_PACKAGE_NAME=unfcd -DCPACK_PACKAGE_VERSION=2.1.0 -DCPACK_UNFCD_RELEASE=2.1.0 \
        -DCPACK_DEBIAN_PACKAGE_RELEASE=2 \
        "-DCPACK_PACKAGE_CONTACT=A Packager <a@example.net>" -DCPACK_UNFCD_SOURCE_DIR="$UNFCD_SOURCE_DIR" \
        -P "$UNFCD_SOURCE_DIR/cmake/debian-package.cmake" >docs.log 2>&1; then
    fail "cmake/debian-package.cmake failed: $(tail -5 docs.log)"
fi
gzip -dc "$docs/changelog.Debian.gz" >two-releases
diff - two-releases >&2 <<'EOT' || fail "the Debian changelog of two releases differs"
unfcd (2.1.0-2) UNRELEASED; urgency=medium

  * Upstream release 2.1.0; its changes are in changelog.gz.

 -- A Packager <a@example.net>  Mon, 01 Mar 2027 00:00:00 +0000

unfcd (2.0.0-1) UNRELEASED; urgency=medium

  * Upstream release 2.0.0; its changes are in changelog.gz.

 -- A Packager <a@example.net>  Thu, 29 Feb 2024 00:00:00 +0000
EOT
dpkg-parsechangelog -l two-releases --all >/dev/null 2>parse.err && [ ! -s parse.err ] \
    || fail "dpkg-parsechangelog: $(head -c 300 parse.err)"

# A development build after 2.1.0: an entry of its own first, with the
# package's revision and dated SOURCE_DATE_EPOCH; the releases' after it.
rm -rf "$scratch/docs"
mkdir -p "$docs" "$scratch/docs/usr/bin"
touch "$docs/LICENSE" "$scratch/docs/usr/bin/unfcd"
printf '%s\n' '# Changelog' '' '## [Unreleased]' '' '- Not yet.' '' '## [2.1.0] - 2027-03-01' '' '- A change.' \
    >"$docs/CHANGELOG.md"
if ! SOURCE_DATE_EPOCH=1804809600 cmake -DCPACK_GENERATOR=DEB -DCPACK_TEMPORARY_INSTALL_DIRECTORY="$scratch/docs" \
        -DCPACK_PACKAGING_INSTALL_PREFIX=/usr -DCPACK_PACKAGE_NAME=unfcd -DCPACK_PACKAGE_VERSION=2.1.0+git.0123456789ab \
        -DCPACK_UNFCD_RELEASE=2.1.0 -DCPACK_DEBIAN_PACKAGE_RELEASE=1 \
        "-DCPACK_PACKAGE_CONTACT=A Packager <a@example.net>" -DCPACK_UNFCD_SOURCE_DIR="$UNFCD_SOURCE_DIR" \
        -P "$UNFCD_SOURCE_DIR/cmake/debian-package.cmake" >docs.log 2>&1; then
    fail "cmake/debian-package.cmake failed for a development build: $(tail -5 docs.log)"
fi
gzip -dc "$docs/changelog.Debian.gz" >development
diff - development >&2 <<'EOT' || fail "the Debian changelog of a development build differs"
unfcd (2.1.0+git.0123456789ab-1) UNRELEASED; urgency=medium

  * Development build after release 2.1.0: its changes are those
    under [Unreleased] in changelog.gz.

 -- A Packager <a@example.net>  Fri, 12 Mar 2027 00:00:00 +0000

unfcd (2.1.0-1) UNRELEASED; urgency=medium

  * Upstream release 2.1.0; its changes are in changelog.gz.

 -- A Packager <a@example.net>  Mon, 01 Mar 2027 00:00:00 +0000
EOT
[ ! -e "$scratch/docs/usr/share/lintian" ] || fail "a development build overrides lintian's first-upload tag"

cached() {
    sed -n "s/^$1:[A-Z]*=//p" "$UNFCD_BUILD_DIR/CMakeCache.txt"
}
build_type=$(cached CMAKE_BUILD_TYPE)
contact=$(cached UNFCD_PACKAGE_CONTACT)

# Time stamps come from the last commit; without a history, from a fixed
# time, so that the two builds below can still be compared.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && ! git -C "$UNFCD_SOURCE_DIR" log -1 --format=%ct >/dev/null 2>&1; then
    echo "note: the sources have no git history; packaging with SOURCE_DATE_EPOCH=1798416000"
    export SOURCE_DATE_EPOCH=1798416000
fi

# package BUILD_DIR OUT_DIR: cpack -G DEB; prints the one package made, or
# nothing after a failure (it runs in a subshell: the caller ends the test).
package() {
    if ! (cd "$1" && cpack -G DEB -B "$2") >"$2.log" 2>&1; then
        fail "cpack -G DEB in $1 failed: $(grep -v '^ *$' "$2.log" | tail -5)"
    elif [ "$(find "$2" -maxdepth 1 -name '*.deb' | wc -l)" -ne 1 ]; then
        fail "cpack made no single .deb in $2"
    else
        find "$2" -maxdepth 1 -name '*.deb'
    fi
}
deb=$(package "$UNFCD_BUILD_DIR" "$scratch/pkg")
[ -n "$deb" ] || finish
arch=$(dpkg --print-architecture)
[ "${deb##*/}" = "unfcd_${UNFCD_PACKAGE_VERSION}-1_${arch}.deb" ] || fail "unexpected package file name ${deb##*/}"

# --- Control fields, contents and modes --------------------------------------
fields=$(dpkg-deb -f "$deb" Package Version Architecture Section Priority Homepage)
[ "$fields" = "Package: unfcd
Version: $UNFCD_PACKAGE_VERSION-1
Architecture: $arch
Section: utils
Priority: optional" ] || fail "control fields: $fields"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $maintainer"
[ -z "$contact" ] || [ "$maintainer" = "$contact" ] || fail "Maintainer '$maintainer' is not UNFCD_PACKAGE_CONTACT '$contact'"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6; do
    [[ ", $depends," == *", $lib (>= "*")",* ]] || fail "Depends lacks a versioned $lib: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
expected="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/unfcd
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/unfcd/
-rw-r--r-- root/root ./usr/share/doc/unfcd/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/unfcd/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/unfcd/copyright"
# The first packaging of a release tells lintian that it closes no request
# for the package; the next release has an entry before it.
# The first release's package overrides lintian's tag for a first upload; a
# development build after it has two entries, and needs no override.
if [ "$(grep -c '^## \[[0-9]' "$UNFCD_SOURCE_DIR/CHANGELOG.md")" -eq 1 ] && ! $development; then
    expected+="
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/unfcd"
fi
expected+="
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/unfcd.1.gz"
[ "$contents" = "$expected" ] || fail "package contents differ:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$contents"))"
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | awk '{ print $1, $2, $6 }' | sort)
[ "$control" = "-rw-r--r-- root/root ./control
-rw-r--r-- root/root ./md5sums" ] || fail "control archive differs: $control"

# --- Extracted into a scratch root -----------------------------------------
root=$scratch/root
dpkg-deb -x "$deb" "$root"
UNFCD=$root/usr/bin/unfcd
run_unfcd
expect_transcript <<EOT

--[ USAGE ]$(printf '%69s' '' | tr ' ' -) ■ UNFCD FCD_file
 ■ FCD_file can be one or more filenames or a mask e.g. *.FCD
$CREDITS
EOT
make_fcd game.fcd 40960
run_unfcd game.fcd
transcript_of "$(converted game.fcd 40960)" | expect_transcript
same_file game.fcd.expected GAME.ISO

doc=$root/usr/share/doc/unfcd
page=$root/usr/share/man/man1/unfcd.1.gz
for gz in "$page" "$doc/changelog.gz" "$doc/changelog.Debian.gz"; do
    # gzip -n: no name and no time in the header (its bytes 4 to 7 are zero).
    [ "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' ')" = 0000000000 ] || fail "${gz#"$root"} keeps a name or a time stamp"
done
gzip -dc "$page" | cmp -s - "$UNFCD_SOURCE_DIR/doc/unfcd.1" || fail "unfcd.1.gz does not hold doc/unfcd.1"
gzip -dc "$doc/changelog.gz" | cmp -s - "$UNFCD_SOURCE_DIR/CHANGELOG.md" || fail "changelog.gz does not hold CHANGELOG.md"
if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >rendered 2>warnings || [ -s warnings ]; then
    fail "man -l on the extracted page: $(head -c 600 warnings)"
elif ! grep -q '^NAME' rendered; then
    fail "man -l on the extracted page rendered no NAME section"
fi

# The copyright file: machine-readable, holding LICENSE's notice and terms.
copyright=$doc/copyright
head -n 2 "$copyright" | cmp -s - <(printf '%s\n' 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    'Upstream-Name: unfcd') || fail "copyright: no machine-readable Format and Upstream-Name lines"
holders=$(sed -n 's/^Copyright (c) //p' "$UNFCD_SOURCE_DIR/LICENSE")
[ "$holders" = "2026 the unfcd authors" ] || fail "LICENSE names '$holders'"
grep -qx "Copyright: $holders" "$copyright" || fail "copyright: no 'Copyright: $holders'"
grep -qx "License: Expat" "$copyright" || fail "copyright: no 'License: Expat'"
sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed -e 's/^ \.$//' -e 's/^ //' >terms
sed -n '/^Copyright (c) /,$p' "$UNFCD_SOURCE_DIR/LICENSE" | tail -n +3 | cmp -s - terms \
    || fail "copyright: the licence's terms differ from LICENSE"

# The Debian changelog: an entry per release of CHANGELOG.md, the newest
# this package's, signed by its maintainer and dated the release's day.
gzip -dc "$doc/changelog.Debian.gz" >changelog.Debian
newest() {
    dpkg-parsechangelog -l changelog.Debian -S "$1"
}
# A development build's entry comes first, dated the last commit.
[ "$(newest Version)" = "$UNFCD_PACKAGE_VERSION-1" ] || fail "changelog.Debian: newest version $(newest Version)"
[ "$(newest Maintainer)" = "$maintainer" ] || fail "changelog.Debian: signed by $(newest Maintainer)"
release=$(sed -n "s/^## \[$UNFCD_VERSION\] - //p" "$UNFCD_SOURCE_DIR/CHANGELOG.md")
[ -n "$release" ] || fail "CHANGELOG.md has no section for $UNFCD_VERSION"
if $development; then
    release_entry=$(dpkg-parsechangelog -l changelog.Debian -o 1 -c 1 -S Timestamp)
    [ "$release_entry" = "$(date -u -d "$release" +%s)" ] || fail "changelog.Debian: $UNFCD_VERSION not dated $release"
    if epoch=$(git -C "$UNFCD_SOURCE_DIR" log -1 --format=%ct 2>/dev/null) && [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        [ "$(newest Timestamp)" = "$epoch" ] || fail "changelog.Debian: the development entry is not dated the last commit"
    fi
else
    [ "$(newest Timestamp)" = "$(date -u -d "$release" +%s)" ] || fail "changelog.Debian: not dated $release"
fi
entries=$(grep -c '^## \[[0-9]' "$UNFCD_SOURCE_DIR/CHANGELOG.md")
! $development || entries=$((entries + 1))
[ "$(dpkg-parsechangelog -l changelog.Debian --format rfc822 --all 2>parse.err | grep -c '^Version: ')" \
    = "$entries" ] && [ ! -s parse.err ] \
    || fail "changelog.Debian: not one entry per release of CHANGELOG.md: $(head -c 300 parse.err)"

# --- Lintian ---------------------------------------------------------------
# lintian leaves temporary files of its own (mldbm-elf-*) in $TMPDIR: it
# gets a folder of its own in the build tree, removed after it.
lintian_tmp=$UNFCD_BUILD_DIR/lintian-tmp
rm -rf "$lintian_tmp"
mkdir "$lintian_tmp"
status=0
TMPDIR=$lintian_tmp lintian -EvIL +pedantic "$deb" >lintian.out 2>lintian.err || status=$?
rm -rf "$lintian_tmp"
echo "lintian -EvIL +pedantic:"
sed 's/^/  /' lintian.out
[ "$status" -eq 0 ] || fail "lintian exited with $status: $(head -c 300 lintian.err)"
! grep -q '^[EW]: ' lintian.out || fail "lintian reports errors or warnings: $(grep '^[EW]: ' lintian.out)"

# --- Hardening and reproducibility (optimised builds) ----------------------
if ! [[ "$build_type" =~ ^(Release|RelWithDebInfo|MinSizeRel)$ ]]; then
    printf 'SKIP (in part): not checked: hardening and reproducibility (a %s build)\n' "$build_type"
    [ "$(wc -l <"$failure_log")" -gt 0 ] || exit 77
    finish
fi
# Each listing is read whole: grep -q stopping early would break the pipe.
header=$(readelf -hW "$UNFCD")
dynamic=$(readelf -dW "$UNFCD")
segments=$(readelf -lW "$UNFCD")
symbols=$(readelf --dyn-syms -W "$UNFCD")
sections=$(readelf -SW "$UNFCD")
grep -q 'Type: *DYN ' <<<"$header" || fail "not a position-independent executable"
grep -q '(FLAGS_1).*PIE' <<<"$dynamic" || fail "no PIE flag"
grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' <<<"$dynamic" || fail "no BIND_NOW"
grep -q GNU_RELRO <<<"$segments" || fail "no GNU_RELRO segment"
grep GNU_STACK <<<"$segments" | grep -vq 'RWE' || fail "executable stack"
grep -q ' __stack_chk_fail' <<<"$symbols" || fail "no stack protector (__stack_chk_fail)"
! grep -q '\.comment' <<<"$sections" || fail "the program keeps its .comment section"
! grep -q '\.symtab' <<<"$sections" || fail "the program is not stripped"
echo "readelf of usr/bin/unfcd:"
grep -E 'Type:|\((FLAGS|FLAGS_1)\)|GNU_RELRO|GNU_STACK| __stack_chk_fail' < <(printf '%s\n' "$header" "$dynamic" "$segments" "$symbols") \
    | sed 's/^ */  /'
# Fortified calls appear only where the compiler knows a buffer's size;
# where none does, the build must still have asked for them.
fortified=$(grep -o '__[a-z0-9_]*_chk' <<<"$symbols" | grep -v stack_chk | sort -u | tr '\n' ' ' || true)
if [ -n "$fortified" ]; then
    echo "fortified calls: $fortified"
elif ! grep -rqs -e '-D_FORTIFY_SOURCE=[23]' "$UNFCD_BUILD_DIR/CMakeFiles/unfcd_core.dir" "$UNFCD_BUILD_DIR/build.ninja"; then
    fail "no fortified call, and the build does not define _FORTIFY_SOURCE"
fi
if [ "$(uname -m)" = x86_64 ] && [ -f "$UNFCD_BUILD_DIR/libunfcd_core.a" ]; then
    # Control-flow protection, marked in each object (the C library's start
    # files may lack it, so the linked program need not show it).
    members=$(ar t "$UNFCD_BUILD_DIR/libunfcd_core.a" | wc -l)
    marked=$(readelf -nW "$UNFCD_BUILD_DIR/libunfcd_core.a" | grep -c 'x86 feature: IBT, SHSTK' || true)
    [ "$marked" -eq "$members" ] || fail "$marked of $members objects have -fcf-protection's IBT and SHSTK"
fi
for folder in "$UNFCD_SOURCE_DIR" "$UNFCD_BUILD_DIR"; do
    ! grep -qF "$folder" "$UNFCD" || fail "the packaged program holds the path $folder"
done

# The same sources in another folder, built in another folder, give the same
# package, byte for byte.
copy=$scratch/other-source
mkdir "$copy"
excludes=(--exclude=./build --exclude='./build-*')
case $UNFCD_BUILD_DIR/ in
    "$UNFCD_SOURCE_DIR"/*) excludes+=(--exclude="./${UNFCD_BUILD_DIR#"$UNFCD_SOURCE_DIR"/}") ;;
esac
tar -C "$UNFCD_SOURCE_DIR" "${excludes[@]}" -cf - . | tar -C "$copy" -xf -
if ! env -u CXXFLAGS -u LDFLAGS -u CPPFLAGS cmake -S "$copy" -B "$scratch/other-build" \
        -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" \
        -DCMAKE_CXX_FLAGS="$(cached CMAKE_CXX_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(cached CMAKE_EXE_LINKER_FLAGS)" \
        -DUNFCD_PORTABLE="$(cached UNFCD_PORTABLE)" -DUNFCD_PACKAGE_CONTACT="$contact" \
        -DUNFCD_BUILD_TESTS=OFF -DUNFCD_BUILD_BENCH=OFF >other-build.log 2>&1 \
    || ! cmake --build "$scratch/other-build" --target unfcd >>other-build.log 2>&1; then
    fail "the second build failed: $(tail -5 other-build.log)"
    finish
fi
other=$(package "$scratch/other-build" "$scratch/other-pkg")
[ -n "$other" ] || finish
if ! cmp -s "$deb" "$other"; then
    mkdir other-root
    dpkg-deb -x "$other" other-root
    fail "two builds of the same sources gave different packages:
$(diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$other"); diff -r "$root" other-root 2>&1 | head -5)"
fi

# --- A real install, only where CI asks for it -----------------------------
package_state() {
    dpkg-query -W -f='${Status} ${Version}\n' unfcd 2>/dev/null || true
}
if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; then
    finish
fi
state_before=$(package_state)
if [ -n "$state_before" ]; then
    echo "note: a package unfcd is known to dpkg already ($state_before); not installing"
    finish
fi
installed=0
cleanup() {
    [ "$BASHPID" != "$test_shell" ] || [ "$installed" -eq 0 ] || dpkg -r unfcd >/dev/null 2>&1 || true
}
# The package goes again whichever way the test ends, before the harness's
# own clean-up.
eval "$(trap -p EXIT | sed -e 's/^trap -- /harness_exit=/' -e 's/ EXIT$//')"
trap 'cleanup; eval "${harness_exit:-}"' EXIT
if dpkg -i "$deb" >dpkg.log 2>&1; then
    installed=1
    dpkg --verify unfcd >verify.log 2>&1 && [ ! -s verify.log ] || fail "dpkg --verify: $(cat verify.log)"
    # Started by its full path, as a user would.
    status=0
    /usr/bin/unfcd >stdout 2>stderr </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "/usr/bin/unfcd exited with $status"
    [ ! -s stderr ] || fail "/usr/bin/unfcd wrote to standard error: $(head -c 300 stderr)"
    expect_transcript <<EOT

--[ USAGE ]$(printf '%69s' '' | tr ' ' -) ■ /USR/BIN/UNFCD FCD_file
 ■ FCD_file can be one or more filenames or a mask e.g. *.FCD
$CREDITS
EOT
    man_page=/usr/share/man/man1/unfcd.1.gz
    if grep -qs '^path-exclude *= */usr/share/man/' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
        echo "note: dpkg is set up to leave out manual pages here; not checking unfcd.1.gz"
    else
        found=$(man -w unfcd 2>&1) || true
        [ "$found" = "$man_page" ] || fail "man -w unfcd: $found"
    fi
    if dpkg -r unfcd >dpkg.log 2>&1; then
        installed=0
        echo "installed with dpkg -i, run, and removed with dpkg -r"
        for path in /usr/bin/unfcd "$man_page" /usr/share/doc/unfcd; do
            absent "$path"
        done
    else
        fail "dpkg -r failed: $(tail -5 dpkg.log)"
    fi
else
    fail "dpkg -i failed: $(tail -5 dpkg.log)"
fi
cleanup
installed=0
[ "$(package_state)" = "$state_before" ] || fail "dpkg's record of unfcd changed: '$state_before' became '$(package_state)'"
finish
