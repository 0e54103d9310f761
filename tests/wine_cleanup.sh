#!/usr/bin/env bash
# The last test of a Windows build: ends the Wine server of the build's own
# prefix ($WINEPREFIX), which emulator.setup started, with whatever it still
# runs (Wine's services, and any process that a failed test left behind),
# then removes the folder that held its socket and lock,
# $TMPDIR/wine-XXXXXX/server-DEVICE-INODE (Debian's Wine; upstream's is
# /tmp/.wine-UID/server-DEVICE-INODE), and the folder around it once that is
# empty. The server of any other prefix is left alone.
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the prefix of the tests}"
[ -d "$WINEPREFIX" ] || exit 0
# Both return at once when no server runs for the prefix.
wineserver -k 2>/dev/null || true
wineserver -w
server=server-$(stat -c %D "$WINEPREFIX")-$(printf '%x' "$(stat -c %i "$WINEPREFIX")")
tmp=${TMPDIR:-/tmp}
for dir in "$tmp"/wine-*/"$server" "/tmp/.wine-$(id -u)/$server"; do
    [ -d "$dir" ] || continue
    rm -rf "$dir"
    rmdir "${dir%/*}" 2>/dev/null || true
done
