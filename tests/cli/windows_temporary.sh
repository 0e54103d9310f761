#!/usr/bin/env bash
# Windows builds only: the hidden temporary is marked for deletion from the
# moment it exists, so that a process killed mid-copy leaves nothing; a name
# taken during the copy is left untouched; the published file is not hidden.
. "$(dirname "$0")/lib.sh"

windows_only

# folder_holds NAME...: the scratch folder holds exactly NAME..., hidden
# entries included, besides the test's own files.
folder_holds() {
    local want have
    want=$(printf '%s\n' "$@" | LC_ALL=C sort)
    have=$(ls -A | grep -vx 'stdout\|stderr\|expected' | LC_ALL=C sort)
    [ "$want" = "$have" ] || fail "the folder holds: $(echo $have)"
}

# A process killed mid-copy, with nothing of its own running any more: the
# kernel ends the Wine process by SIGXFSZ (its default action) the moment the
# temporary reaches a file size limit of 8 MiB, which is the only file the
# run writes to. The limit stays above the size of Wine's own registry files.
make_fcd big.fcd $((16 * 1024 * 1024))
status=0
(
    trap - XFSZ
    ulimit -f 8192
    # shellcheck disable=SC2086 # the runner may be a command with options
    LC_ALL=C.UTF-8 exec $UNFCD_RUNNER "$UNFCD" big.fcd
) >stdout 2>stderr </dev/null || status=$?
[ "$status" -eq $((128 + 25)) ] || fail "the run was not ended by SIGXFSZ (status $status)"
# Wine's server closes a dead process's handles (and so deletes the marked
# temporary) as soon as it sees the process's connections close, which was
# before the next process can make its first request; the run below is that
# next process, and its listing is what it sees.
# shellcheck disable=SC2086
LC_ALL=C.UTF-8 $UNFCD_RUNNER "$CMD_EXE" /c 'dir /a /b' </dev/null >listing 2>/dev/null || fail "dir failed"
[ "$(tr -d '\r' <listing | LC_ALL=C sort | tr '\n' ' ')" = "big.fcd big.fcd.expected listing stderr stdout " ] ||
    fail "after the kill Windows sees: $(tr -d '\r' <listing | tr '\n' ' ')"
rm listing
folder_holds big.fcd big.fcd.expected
# The next run converts normally.
run_unfcd big.fcd
transcript_of "$(converted big.fcd $((16 * 1024 * 1024)))" | expect_transcript
same_file big.fcd.expected BIG.ISO
folder_holds big.fcd big.fcd.expected BIG.ISO
rm BIG.ISO

# The published file is no longer hidden: it has the attributes of a plain
# file (Wine keeps the hidden one in an extended attribute, where the file
# system has them).
# shellcheck disable=SC2086
attributes=$(LC_ALL=C.UTF-8 $UNFCD_RUNNER "$ATTRIB_EXE" big.fcd 2>/dev/null | cut -c1-10)
# shellcheck disable=SC2086
LC_ALL=C.UTF-8 $UNFCD_RUNNER "$ATTRIB_EXE" +h big.fcd.expected >/dev/null 2>&1 || true
# shellcheck disable=SC2086
if ! LC_ALL=C.UTF-8 $UNFCD_RUNNER "$ATTRIB_EXE" big.fcd.expected 2>/dev/null | grep -q '^....H'; then
    echo 'note: no hidden attribute on this file system; the published file is not hidden anyway' >&2
fi
run_unfcd big.fcd
# shellcheck disable=SC2086
published=$(LC_ALL=C.UTF-8 $UNFCD_RUNNER "$ATTRIB_EXE" BIG.ISO 2>/dev/null | cut -c1-10)
[ "$published" = "$attributes" ] || fail "BIG.ISO has the attributes '$published', a plain file '$attributes'"
rm BIG.ISO

# A name taken during the copy: the run is stopped where it creates its
# temporary (the one extended attribute that Wine writes in the run, for the
# hidden attribute), the name is taken, and the run goes on. The image is
# copied, then the rename refuses the taken name, the temporary goes, and
# the file that took the name is untouched.
if ! command -v strace >/dev/null; then
    if [ "${CI:-}" = true ]; then
        fail "strace is missing"
    else
        echo 'note: no strace; the name taken during the copy is not tried' >&2
    fi
    finish
fi
mkfifo .trace
# shellcheck disable=SC2016,SC2086
LC_ALL=C.UTF-8 strace -qq -o .trace -e trace=fsetxattr -e inject=fsetxattr:signal=SIGSTOP:when=1 \
    bash -c 'echo $$ >.pid; exec "$@"' unfcd $UNFCD_RUNNER "$UNFCD" big.fcd >stdout 2>stderr </dev/null &
tracer=$!
exec 3<.trace
stopped=0
while IFS= read -r line <&3; do
    case $line in
    '--- SIGSTOP '*) stopped=1 && break ;;
    esac
done
if [ "$stopped" = 1 ]; then
    [ -n "$(find . -maxdepth 1 -name '.unfcd-*.tmp')" ] || fail "no temporary when the run stopped"
    printf 'theirs' >BIG.ISO
    kill -CONT "$(cat .pid)"
else
    fail "the run never stopped at its temporary"
fi
status=0
wait "$tracer" || status=$?
exec 3<&-
rm .trace .pid
[ "$status" -eq 0 ] || fail "exit status $status with the name taken"
[ ! -s stderr ] || fail "standard error not empty: $(head -c 300 stderr)"
transcript_of "CONVERTING big.fcd $(dots $((5 + (16 * 1024 * 1024 + 20479) / 20480 + 1)))
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" | expect_transcript
[ "$(cat BIG.ISO)" = theirs ] || fail "the file that took the name was changed"
folder_holds big.fcd big.fcd.expected BIG.ISO

finish
