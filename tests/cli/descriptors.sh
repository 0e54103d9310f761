#!/usr/bin/env bash
# Few descriptors while outputs are published beside the next files (the
# Linux and portable builds): a run converts every file that a run which
# publishes one file after the other converts, and never names an image that
# it then takes back.
#  1. the threads that publish open nothing: the folder's descriptor for
#     the flush is opened before the output is handed over, by the thread
#     that waits out a want of descriptors;
#  2. the placeholder that claims a name where there are no links, when no
#     descriptor is left for it: made without one (Linux);
#  3. `ulimit -n 8` and 10 over a folder of 120 images, with the flushes
#     held back: the serial run's transcript and files, on both ways of
#     publishing.
# Cases 1 and 2 fail the code that opened on the thread whatever the pace;
# the runs of 3, whose flushes strace holds back, make the next file's opens
# meet a publication's likely, not certain (see overlap.sh).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "descriptor limits and strace"
need_strace

# The hidden temporary, and no links or no-replace renames: the rename over
# a claimed name.
hidden_ways

make_fcd a.fcd 4096
make_fcd b.fcd 6144
make_fcd c.fcd 2048
serial=("$(converted a.fcd 4096)" "$(converted b.fcd 6144)" "$(converted c.fcd 2048)")

# check_abc WHAT: the transcript and the files of a run of a.fcd, b.fcd and
# c.fcd, each converted.
check_abc() {
    transcript_of "${serial[@]}" | expect_transcript
    same_file a.fcd.expected A.ISO
    same_file b.fcd.expected B.ISO
    same_file c.fcd.expected C.ISO
    no_temporaries
    rm -f A.ISO B.ISO C.ISO
}

# ---- 1. The threads open nothing ---------------------------------------------

for way in "default|" "hidden|${hidden[*]}" "no links|${no_links[*]}"; do
    name=${way%%|*}
    read -r -a options <<<"${way#*|}"
    trace_run opens.trace "${options[@]}" -e trace=openat,open,creat,dup,dup2,dup3,pipe,pipe2,socket,fcntl,clone,clone3 \
        -- a.fcd b.fcd c.fcd
    cp opens.trace.out stdout
    check_abc
    [ "$(awk '/clone3?\(|<\.\.\. clone3? resumed>/ && / = [0-9]+$/ { n++ } END { print n + 0 }' opens.trace)" -gt 0 ] ||
        fail "$name: no thread was started"
    # Every call that makes a descriptor, by a thread other than the first.
    made=$(awk 'FNR == 1 { main = $1 } $1 != main && $2 ~ /^(openat|open|creat|dup[23]?|pipe2?|socket)\(/' opens.trace)
    made+=$(awk 'FNR == 1 { main = $1 } $1 != main && $2 ~ /^fcntl\(/ && /F_DUPFD/' opens.trace)
    [ -z "$made" ] || fail "$name: a publishing thread made a descriptor: $(printf '%s\n' "$made" | head -n 3)"
    rm -f opens.trace*
done

# ---- 2. No descriptor left for the placeholder -------------------------------

# The thread's open of the placeholder fails for want of descriptors.
# strace follows only the calls on C.ISO (the first open on it is the
# claim's, on the thread that publishes it; the run's own look at the name
# is no open) and the program's look for /proc, for the injection that keeps
# the temporary hidden (as in hidden_names.sh).
trace_run base.trace "${no_links[@]}" -- a.fcd b.fcd c.fcd
rm -f A.ISO B.ISO C.ISO
claim=(-P C.ISO -P "$PWD/C.ISO")
fd=$(sed -n 's/^[0-9]* *access("\/proc\/self\/fd\/\([0-9]*\)".*/\1/p' base.trace | head -n 1)
[ -z "$fd" ] || claim+=(-P "/proc/self/fd/$fd")
for error in EMFILE ENFILE; do
    trace_run claim.trace "${no_links[@]}" "${claim[@]}" -e trace=openat,access,link,renameat2,rename,mknodat,mknod \
        -e "inject=openat:error=$error:when=1" -- a.fcd b.fcd c.fcd
    cp claim.trace.out stdout
    if grep -q "O_EXCL.*$error (.*(INJECTED)" claim.trace; then
        if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then
            # A host without a descriptor-free creation (POSIX has none): the
            # file fails as one that cannot be created, and leaves nothing.
            transcript_of "${serial[@]:0:2}" "CONVERTING c.fcd $(dots 7)
Can't create C.ISO
 ERROR, not converted" | expect_transcript
            absent C.ISO
            no_temporaries
            rm -f A.ISO B.ISO
        else
            check_abc
        fi
    else
        fail "$error: the placeholder's open was not refused: $(grep -m 1 'C\.ISO' claim.trace || true)"
    fi
    rm -f claim.trace* A.ISO B.ISO C.ISO
done

# ---- 3. Few descriptors, flushes held back -----------------------------------

mkdir many
lines=()
for i in $(seq -w 1 120); do
    make_fcd "many/m$i.fcd" $(((10#$i % 3 + 1) * 2048))
    lines+=("$(converted "many/m$i.fcd" $(((10#$i % 3 + 1) * 2048)))")
done
# The limit applies to strace too, which holds its log and the program's
# standard streams: 8 leaves the program 2 beyond what converting one file
# needs, 10 leaves 4.
for limit in 8 10; do
    for way in "default|" "hidden|${hidden[*]}"; do
        name=${way%%|*}
        read -r -a options <<<"${way#*|}"
        (
            ulimit -n "$limit"
            exec strace -f -qq -o /dev/null "${options[@]}" -e trace=fdatasync,fsync,syncfs \
                -e inject=fdatasync,fsync,syncfs:delay_enter=5000 "$UNFCD" many/*.fcd
        ) >stdout 2>stderr </dev/null || fail "ulimit -n $limit, $name: exit status $?"
        [ ! -s stderr ] || fail "ulimit -n $limit, $name: standard error: $(head -c 300 stderr)"
        transcript_of "${lines[@]}" | expect_transcript
        for i in $(seq -w 1 120); do
            same_file "many/m$i.fcd.expected" "many/M$i.ISO"
        done
        no_temporaries
        rm -f many/*.ISO
    done
done

finish
