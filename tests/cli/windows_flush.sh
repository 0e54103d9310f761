#!/usr/bin/env bash
# Windows builds only: the image is flushed (FlushFileBuffers) before it is
# renamed to its final name, on the same handle. Seen in Wine's relay trace,
# which logs each call the program makes into KERNEL32, in order.
. "$(dirname "$0")/lib.sh"

windows_only

size=$((64 * 1024))
make_fcd img.fcd "$size"
status=0
# shellcheck disable=SC2086 # the runner may be a command with options
LC_ALL=C.UTF-8 WINEDEBUG=+relay $UNFCD_RUNNER "$UNFCD" img.fcd >stdout 2>relay.log </dev/null || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(tr -d '\r' <stdout | sed -n 3p)" = "$(converted img.fcd "$size")" ] || fail "not converted: $(cat -v stdout)"
same_file img.fcd.expected IMG.ISO

# The handle of the temporary, then the first flush and the rename
# (FileRenameInfo, class 3) of it: "flush rename" if in that order.
order=$(awk '
    /:Call KERNEL32\.CreateFileW\(.*L"\.unfcd-[0-9]+-[0-9]+\.tmp"/ { want = 1; next }
    want && /:Ret  KERNEL32\.CreateFileW\(\)/ { handle = $0; sub(/.*retval=/, "", handle); sub(/ .*/, "", handle); want = 0; next }
    handle != "" && /:Call KERNEL32\.FlushFileBuffers\(/ && index($0, "(" handle ")") { if (!flushed) print "flush"; flushed = 1 }
    handle != "" && /:Call KERNEL32\.SetFileInformationByHandle\(/ && index($0, "(" handle ",00000003,") { print "rename" }
' relay.log | tr '\n' ' ')
[ "$order" = "flush rename " ] || fail "the temporary's flush and rename came as: $order"

finish
