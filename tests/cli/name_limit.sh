#!/usr/bin/env bash
# The file system's limit on a name (refusals.sh has the limit itself) is
# asked of each output folder in turn, as the folders of a run may lie on
# different file systems: with the call that asks it of one folder made to
# fail, exactly that folder's output is refused, after the fourth dot, and
# the outputs before and after it still convert. The call numbers come from
# a trace of the same run.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace"
need_strace

mkdir a b
make_fcd a/x.fcd 2048
make_fcd b/y.fcd 2048
make_fcd a/z.fcd 2048
args=(a/x.fcd b/y.fcd a/z.fcd)
outputs=(a/X.ISO b/Y.ISO a/Z.ISO)

# The limit is asked by pathconf(), which asks statfs() of the folder.
trace_run limit.trace -- "${args[@]}"
# "FOLDER NUMBER" for each of those calls, NUMBER counting the statfs calls
# from the start, as strace's when= does.
asked=$(awk '/^[0-9]+ +statfs\(/ {
        n++; folder = $0; sub(/^[^"]*"/, "", folder); sub(/".*/, "", folder)
        if (folder == "a/" || folder == "b/") print folder, n }' limit.trace)
[ "$(printf '%s\n' "$asked" | awk '{ printf "%s ", $1 }')" = "a/ b/ a/ " ] \
    || fail "the limit was asked of $(printf '%s\n' "$asked" | awk '{ printf "%s ", $1 }')not of a/, b/ and a/ in turn"
rm -f "${outputs[@]}" limit.trace*

for k in 0 1 2; do
    when=$(printf '%s\n' "$asked" | awk -v k=$k 'NR == k + 1 { print $2 }')
    [ -n "$when" ] || continue
    status=0
    strace -f -qq -o /dev/null -e "inject=statfs:error=EIO:when=$when" "$UNFCD" "${args[@]}" \
        >stdout 2>stderr </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status with the limit of ${args[k]%/*} unknown"
    lines=()
    for i in 0 1 2; do
        if [ "$i" -eq "$k" ]; then
            lines+=("CONVERTING ${args[i]} ....
Can't create ${outputs[i]}
 ERROR, not converted")
        else
            lines+=("$(converted "${args[i]}" 2048)")
        fi
    done
    transcript_of "${lines[@]}" | expect_transcript
    for i in 0 1 2; do
        if [ "$i" -eq "$k" ]; then
            absent "${outputs[i]}"
        else
            same_file "${args[i]}.expected" "${outputs[i]}"
        fi
    done
    rm -f "${outputs[@]}"
    no_temporaries
done

finish
