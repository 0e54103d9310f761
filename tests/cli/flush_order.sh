#!/usr/bin/env bash
# The order in which the image reaches stable storage, seen in a trace of the
# system calls, on every way of publishing: the output's data is written,
# then flushed, then named; the directory that holds the new name is
# flushed after that, before the line says success. The output goes into a
# subdirectory, so the directory flushed is seen to be the output's own.
# Then a directory that cannot be flushed.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace"
need_strace

size=$((3 * 1024 * 1024))
mkdir sub
make_fcd sub/img.fcd "$size"

# The ways to publish: name and strace options, as in faults.sh.
configs=()
if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then
    configs+=("portable-link|" "portable-rename|-e inject=link:error=EPERM")
else
    hidden="-e inject=access:error=ENOENT"
    configs+=("unnamed|" "hidden|$hidden" "hidden-link|$hidden -e inject=renameat2:error=EINVAL"
              "hidden-rename|$hidden -e inject=renameat2:error=EINVAL -e inject=link:error=EPERM")
fi

# joined TRACE: TRACE with each call that strace split in two, as another
# thread made a call meanwhile ("... <unfinished ...>", then "<... NAME
# resumed>..."), on one line where it returned.
joined() {
    awk '/ <unfinished \.\.\.>$/ { begun[$1] = substr($0, 1, length($0) - length(" <unfinished ...>")); next }
        $2 == "<..." && $4 ~ /^resumed>/ && ($1 in begun) {
            rest = $0; sub(/^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/, "", rest)
            print begun[$1] rest; delete begun[$1]; next
        }
        { print }' "$1"
}

# The injections need their calls traced too.
calls=openat,open,access,write,splice,fdatasync,fsync,linkat,link,renameat2,rename,close
for config in "${configs[@]}"; do
    name=${config%%|*}
    read -r -a options <<<"${config#*|}"
    trace_run "$name.trace" -e trace="$calls" "${options[@]}" -- sub/img.fcd
    [ "$(sed -n 3p "$name.trace.out")" = "$(converted sub/img.fcd "$size")" ] ||
        fail "$name: not converted: $(sed -n 3p "$name.trace.out")"
    same_file sub/img.fcd.expected sub/IMG.ISO
    # One word per step, in the order of the trace: "data" (writes or
    # splices into the output), "flush" (of the output), "name" (the call that
    # gives it the final name), "dir" (the flush of sub/), "closed" (the
    # output's descriptor closed).
    steps=$(awk '
        /^[0-9]+ +open(at)?\(.*(O_TMPFILE|"sub\/\.unfcd-[0-9]+-[0-9]+\.tmp").* = [0-9]+$/ { out = $NF; next }
        /^[0-9]+ +open(at)?\(.*"sub\/", O_RDONLY.*O_DIRECTORY.* = [0-9]+$/ { dir = $NF; next }
        out != "" && /^[0-9]+ +(write|splice)\(/ {
            line = $0; sub(/^[0-9]+ +(write|splice)\(/, "", line)
            if (line ~ /^[0-9]+, NULL, / ) { sub(/^[0-9]+, NULL, /, "", line) }  # splice: the target
            split(line, a, ",")
            if (a[1] == out && !/ = -1 /) { if (last != "data") print "data"; last = "data" }
            next
        }
        /^[0-9]+ +(fdatasync|fsync)\(/ {
            fd = $2; sub(/^[a-z]+\(/, "", fd); sub(/\).*/, "", fd)
            if (out != "" && fd == out) print "flush"
            else if (dir != "" && fd == dir) print "dir"
            next
        }
        /^[0-9]+ +(linkat|link|renameat2|rename)\(.*"sub\/IMG\.ISO".* = 0$/ { print "name"; last = "name" }
        out != "" && /^[0-9]+ +close\(/ {
            fd = $2; sub(/^close\(/, "", fd); sub(/\).*/, "", fd)
            # (An unnamed temporary that cannot be named is closed unused.)
            if (fd == out) { if (last != "") print "closed"; last = "closed"; out = "" }
            else if (fd == dir) dir = ""
        }' <(joined "$name.trace") | tr '\n' ' ')
    case $name in
    unnamed) want="data flush name closed dir " ;;   # linked while still open
    *) want="data flush closed name dir " ;;         # renamed or linked once closed
    esac
    [ "$steps" = "$want" ] || fail "$name: the steps were: $steps (expected: $want)"
    rm -f sub/IMG.ISO
done
no_temporaries

# A directory that cannot be opened for its flush for real (EIO, both before
# the output is handed over and when it is then published in its turn) is
# not flushed: the file fails and its name is taken back. (The first call
# that names the folder makes the unnamed temporary in it.)
if [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    strace -f -qq -o dir_eio.trace -P sub -P sub/ -P "$scratch/sub" -e trace=openat,open \
        -e inject=openat:error=EIO:when=2+ "$UNFCD" sub/img.fcd >stdout 2>stderr </dev/null || true
    transcript_of "CONVERTING sub/img.fcd $(dots $((5 + (size + 20479) / 20480 + 1)))" \
        "Can't write sub/IMG.ISO" " ERROR, not converted" | expect_transcript
    grep -q 'O_DIRECTORY.*= -1 EIO (Input/output error) (INJECTED)' dir_eio.trace ||
        fail "the folder's opening for its flush was not made to fail: $(head -c 600 dir_eio.trace)"
    absent sub/IMG.ISO
    no_temporaries sub
fi

# A directory that may be written but not read (mode -wx) cannot be opened
# to be flushed: the conversion goes ahead, as on a file system without the
# call.
chmod 755 "$scratch"
mkdir dropbox
make_fcd dropbox/in.fcd 4096
chown 65534 dropbox 2>/dev/null || true
chmod 333 dropbox
run_unfcd_as_nobody dropbox/in.fcd
transcript_of "$(converted dropbox/in.fcd 4096)" | expect_transcript
chmod 755 dropbox
same_file dropbox/in.fcd.expected dropbox/IN.ISO
no_temporaries dropbox

finish
