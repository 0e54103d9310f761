#!/usr/bin/env bash
# One flush of a folder covers every output named in it before the flush
# began: outputs named while a flush is under way wait for the next one. Seen
# in a trace of the system calls, whatever the order the threads ran in:
# each file's "success" is written only after a flush of its folder that
# began once its name was given has returned; and a flush that fails fails
# every file it covered, each with its own line, as a run of one file after
# the other would have it. Every flush of the folder is held back a little
# (strace's delay_enter), so that names are given while one is under way.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace"
need_strace

count=24
size=4096
make_fcds sub "$count" "$size"

calls=openat,open,close,linkat,link,renameat2,rename,fsync,write
delay="-e inject=fsync:delay_enter=100000"

# folder_flushes TRACE: one line per flush of a folder (an fsync of a
# descriptor opened as a directory) and per naming of an output and
# console write, in the order of the trace: "flush BEGIN END RESULT" (the
# trace's line numbers of the call and of its return), "named NAME LINE"
# (the line where the call that gave NAME returned 0), "written LINE TEXT".
folder_flushes() {
    completed_calls "$1" | awk '
        {
            call = $4; result = $5; text = $0
            for (i = 1; i <= 5; ++i) sub(/^[^ ]+ /, "", text)
            fd = text; sub(/^[a-z0-9_]+\(/, "", fd); sub(/[,) <].*/, "", fd)
            if (call == "fsync" && isdir[fd])
                print "flush", $2, $3, result
            else if (call ~ /^(linkat|link|renameat2|rename)$/ && result == "0" && match(text, /"sub\/[A-Z0-9]+\.ISO"/))
                print "named", substr(text, RSTART + 5, RLENGTH - 6), $3
            else if (call ~ /^open(at)?$/ && text ~ /O_DIRECTORY/ && result ~ /^[0-9]+$/)
                isdir[result] = 1
            else if (call == "close")
                delete isdir[fd]
            else if (call == "write" && fd == "1") {
                sub(/^write\(1, "/, "", text)
                print "written", $2, text
            }
        }'
}

# check_flushes TRACE: every output of sub/ whose line says success was
# named before a flush of the folder began that returned 0 before the line
# was written, and every flush covered at least one naming. Prints the
# number of flushes of the folder.
check_flushes() {
    folder_flushes "$1" | awk '
        $1 == "flush" { n++; b[n] = $2; e[n] = $3; r[n] = $4; next }
        $1 == "named" { named[$2] = $3; next }
        $1 == "written" {
            line = $2; text = $0
            while (match(text, /CONVERTING sub\/f[0-9]+\.fcd [.]+ success/)) {
                name = substr(text, RSTART + 15); sub(/\..*/, "", name); name = toupper(name) ".ISO"
                text = substr(text, RSTART + RLENGTH)
                if (!(name in named)) { print "FAIL " name ": success, never named"; continue }
                ok = 0
                for (i = 1; i <= n; ++i)
                    if (b[i] > named[name] && e[i] < line && r[i] == "0") ok = 1
                if (!ok) print "FAIL " name ": success before a flush of its folder begun after its naming returned"
            }
        }
        END { print n + 0 }'
}

# --- Success: each line once its name is on the disk --------------------

trace_run ok.trace -e trace="$calls" -s 512 $delay -- "${args[@]}"
cp ok.trace.out stdout
lines=()
for a in "${args[@]}"; do lines+=("$(converted "$a" "$size")"); done
transcript_of "${lines[@]}" | expect_transcript
for ((i = 10; i < 10 + count; ++i)); do
    same_file "sub/f$i.fcd.expected" "sub/F$i.ISO"
done
result=$(check_flushes ok.trace)
while read -r problem; do
    fail "$problem"
done < <(sed -n 's/^FAIL //p' <<<"$result")
flushes=$(tail -1 <<<"$result")
# Each flush held back a tenth of a second while the next files are named:
# fewer flushes than files.
[ "$flushes" -ge 1 ] && [ "$flushes" -lt "$count" ] ||
    fail "$flushes flushes of the folder for $count files: one flush did not cover several"
rm -f sub/*.ISO

# --- A flush that fails fails every file it covered ------------------------

trace_run bad.trace -e trace="$calls" -s 512 -e inject=fsync:error=EIO:delay_enter=100000 -- "${args[@]}"
cp bad.trace.out stdout
# The serial transcript: each file's lines as a run of that file alone,
# with the same failure, gives them.
{
    printf '\n%s\n' "$RULE_CONVERTING"
    for a in "${args[@]}"; do
        trace_run one.trace -e trace=fsync -e inject=fsync:error=EIO -- "$a"
        sed -n '3,/ERROR, not converted/p' one.trace.out
    done
    printf '%s\n' "$CREDITS"
} | sed 's/\xfe/■/g' | expect_transcript
grep -q "Can't write sub/F10.ISO" stdout || fail "a failed flush of the folder did not fail the file"
! ls sub/*.ISO >/dev/null 2>&1 || fail "names left after a failed flush: $(ls sub/*.ISO | head -3)"
no_temporaries sub
flushes=$(check_flushes bad.trace | tail -1)
[ "$flushes" -lt "$count" ] ||
    fail "$flushes flushes of the folder for $count files: no failed flush covered several"

finish
