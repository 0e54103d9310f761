#!/usr/bin/env bash
# Windows builds only: the download. `cpack -G ZIP` gives
# unfcd-VERSION-win64.zip holding unfcd.exe, README.txt (the one for Windows
# users), Manual.txt (the manual page as text) and LICENSE.txt, CR LF texts;
# the program in it runs, keeps the hardening flags of the PE header, and
# carries its version information and application manifest.
. "$(dirname "$0")/lib.sh"

windows_only
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(dirname "$UNFCD")
objdump=x86_64-w64-mingw32-objdump
strings=x86_64-w64-mingw32-strings
for tool in cpack groff x86_64-w64-mingw32-objdump x86_64-w64-mingw32-strings; do
    require_tool "$tool" "the download is made and read with it"
done
[ -f "$build_dir/CPackConfig.cmake" ] || { fail "no CPackConfig.cmake beside $UNFCD"; finish; }
release=$(sed -n 's/^project(unfcd VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$release" ] || { fail "no version in CMakeLists.txt"; finish; }
# A build of changes that CHANGELOG.md lists under [Unreleased] is no
# release: RELEASE+git.COMMIT, its binary version RELEASE.1.
version=$release
if grep -q '^- ' <<<"$(sed -n '/^## \[Unreleased\]/,/^## \[[0-9]/p' "$source_dir/CHANGELOG.md")"; then
    if commit=$(git -C "$source_dir" rev-parse --short=12 HEAD 2>/dev/null); then
        version=$release+git.$commit
    else
        version=$release+dev
    fi
fi

# The package is made in the scratch folder; the build tree stays as it is.
cpack -G ZIP --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >cpack.log 2>&1 ||
    fail "cpack failed: $(tail -5 cpack.log)"
zip="$scratch/package/unfcd-$version-win64.zip"
[ -f "$zip" ] || { fail "no $(basename "$zip"): $(ls "$scratch/package")"; finish; }
mkdir unpacked
(cd unpacked && cmake -E tar xf "$zip") || fail "the ZIP does not unpack"
[ "$(cd unpacked && find . | LC_ALL=C sort | tr '\n' ' ')" = \
    ". ./LICENSE.txt ./Manual.txt ./README.txt ./unfcd.exe " ] ||
    fail "the ZIP holds: $(cd unpacked && find . | tr '\n' ' ')"
for pair in win32/README.txt:README.txt LICENSE:LICENSE.txt; do
    sed 's/$/\r/' "$source_dir/${pair%%:*}" >crlf
    cmp -s crlf "unpacked/${pair#*:}" || fail "${pair#*:} is not ${pair%%:*} with CR LF line ends"
done
rm crlf
# The README for Windows users says how they work: dropped files, cmd,
# masks, lists and their encodings, quotes, what success means, where to
# report problems; none of the developer's build commands.
for topic in 'Drop one or more FCD files on unfcd.exe' 'unfcd *.fcd' 'unfcd @list.txt' 'cmd /u' \
    'double quotes' '"success" means' 'Problems' 'Manual.txt'; do
    grep -qF "$topic" unpacked/README.txt || fail "README.txt does not say: $topic"
done
for developer in cmake bash 'man unfcd'; do
    ! grep -qF "$developer" unpacked/README.txt || fail "README.txt holds the developer's $developer"
done
# The manual: the page as text, UTF-8 with its mark and CR LF line ends
# only, with every section, the Windows one and its new message included.
manual=unpacked/Manual.txt
[ "$(head -c 3 "$manual" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "Manual.txt has no UTF-8 mark"
[ "$(tr -cd '\n' <"$manual" | wc -c)" = "$(grep -c $'\r$' "$manual")" ] || fail "Manual.txt has a line end without CR"
[ "$(tr -cd '\r' <"$manual" | wc -c)" = "$(tr -cd '\n' <"$manual" | wc -c)" ] || fail "Manual.txt has a CR without LF"
for heading in NAME SYNOPSIS MESSAGES 'ARGUMENT FILES' WINDOWS EXAMPLES; do
    grep -qx "$heading"$'\r' "$manual" || fail "Manual.txt lacks the section $heading"
done
grep -qF 'Press any key to close this window.' "$manual" || fail "Manual.txt lacks the Windows message"
# It is the manual for Windows: none of the page's POSIX-only parts (the
# flushes and signals of POSIX, /dev/tty, the umask, the Debian paths),
# its Windows-only ones in, the licence named as the file beside it, and the
# build's version in the footer.
for posix in fdatasync /dev/tty umask SIGKILL SIGINT /dev/null share/doc O_TMPFILE 'SEE ALSO' 'find ~'; do
    ! grep -qF -- "$posix" "$manual" || fail "Manual.txt holds the POSIX-only $posix: $(grep -F -- "$posix" "$manual" | head -1)"
done
for windows in 'LICENSE.txt beside this manual' 'FlushFileBuffers' 'taskkill /F' 'code page' 'dir /b /s *.fcd > list.txt'; do
    grep -qF -- "$windows" "$manual" || fail "Manual.txt does not say: $windows"
done
footer=$(grep -v $'^\r$' "$manual" | tail -1)
[[ $footer == "unfcd $version "*UNFCD\(1\)$'\r' ]] || fail "Manual.txt's footer does not name version $version: $footer"
! grep -q $'\b' "$manual" || fail "Manual.txt holds overstrikes" 

# The hardening flags of the PE header.
header=$("$objdump" -p unpacked/unfcd.exe)
for flag in DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA; do
    grep -qw "$flag" <<<"$header" || fail "unfcd.exe lacks $flag"
done
# A version resource (type 16) and a manifest (type 24, the process's
# manifest, ID 1), with what they say.
resources=$(sed -n '/Resource Directory section/,$p' <<<"$header" | grep -o 'Entry: ID: 0x[0-9a-f]*' | tr '\n' ' ')
case $resources in
*'ID: 0x000010 Entry: ID: 0x000001 Entry: ID: 0x000409'*) ;;
*) fail "no version resource: $resources" ;;
esac
case $resources in
*'ID: 0x000018 Entry: ID: 0x000001 Entry: ID: 0x000409'*) ;;
*) fail "no manifest resource: $resources" ;;
esac
"$strings" -n 3 -el unpacked/unfcd.exe | tr '\n' '|' >version_strings
for pair in "ProductName|unfcd" "ProductVersion|$version" "FileVersion|$version" "License|MIT" \
    "LegalCopyright|Copyright (c) 2026 the unfcd authors" "OriginalFilename|unfcd.exe"; do
    grep -qF "|$pair|" version_strings || fail "the version information lacks $pair"
done
manifest=$("$strings" -n 8 unpacked/unfcd.exe | tr -d ' \t' | tr '\n' ' ')
for item in '<requestedExecutionLevellevel="asInvoker"' \
    '<supportedOSId="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
    '<longPathAwarexmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'; do
    grep -qF "$item" <<<"$manifest" || fail "the manifest lacks $item"
done

# The program from the ZIP converts under Wine.
UNFCD="$scratch/unpacked/unfcd.exe"
make_fcd game.fcd 40960
run_unfcd game.fcd
transcript_of "$(converted game.fcd 40960)" | expect_transcript
same_file game.fcd.expected GAME.ISO

finish
