#!/usr/bin/env bash
# Every system call of a conversion made to fail in turn, with the errors it
# can really return: the first, a middle and the last call of each kind, on
# both ways of publishing (an unnamed temporary, and a hidden one where
# unnamed temporaries are refused, down to a rename after a check where hard
# links are refused too) and both ways of copying (splice, and read/write
# where splice is refused). After each run:
#  - the line says success only if the output is the image, byte for byte;
#  - after an error nothing new is left in the folder;
#  - nothing that existed is changed;
#  - the next argument still converts, and the exit status is 0; but where
#    the call is one of an output's publication (its flushes, its naming,
#    its close, the folder's), which runs on a thread of its own for each
#    output, the next output's thread makes the same call at the same count
#    (strace counts for each thread apart), and next.fcd fails or converts
#    just as img.fcd does (the folder's flush, which one thread makes for
#    every output named meanwhile, fails from that count on);
#  - an EINTR (a call that a signal interrupted) changes nothing at all;
#  - a flush or write-back that fails for real (EIO, ENOSPC, ...) gives
#    "Can't write", while one that the file system cannot do at all (EINVAL,
#    ENOTSUP) still converts, and so does a refused hint.
# A larger image then goes through the write-back that runs during the
# copy, a window at a time. The call numbers come from a trace of an undisturbed run; only errors are
# injected, so no call reports bytes it did not move.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/inject.bash"
skip_on_windows "strace"
need_strace

image=$((2560 * 1024))   # three chunks: first, middle and last calls differ
# An image of 1 MiB or more is flushed on its own: next.fcd's publication
# makes the same calls as img.fcd's (a flush that covers several small
# outputs at once has a test of its own, flush_together.sh).
next=$((1024 * 1024))
make_fcd img.fcd "$image"
make_fcd next.fcd "$next"
printf 'was here before\n' >keep.txt
fixtures=(img.fcd next.fcd keep.txt)
sums=$(cksum "${fixtures[@]}")
expected_img="$(converted img.fcd "$image")"
expected_next="$(converted next.fcd "$next")"
# The dots of each file once its whole image is copied.
copied_img="CONVERTING img.fcd $(dots $((5 + (image + 20479) / 20480 + 1)))"
copied_next="CONVERTING next.fcd $(dots $((5 + (next + 20479) / 20480 + 1)))"
printf '%s\n' "Can't open file" "Can't read file" "Can't write IMG.ISO" "Can't create IMG.ISO" \
    "Resulting file already exist, delete it if you want me to convert the file" >messages

# The errors each call can return. EAGAIN applies to the transcript only
# (below): every other descriptor here blocks.
errors_of() {
    case $1 in
    open | openat) echo EACCES EPERM EIO ENOSPC EDQUOT EINTR EINVAL EOPNOTSUPP ;;
    stat | lstat | fstat | newfstatat | statx) echo EIO EACCES EINTR ;;
    lseek) echo EINVAL EIO EINTR ;;
    splice) echo EIO ENOSPC EDQUOT EINTR EPERM EINVAL EOPNOTSUPP ;;
    read) echo EIO EINTR EINVAL ;;
    write) echo EIO ENOSPC EDQUOT EINTR EINVAL ;;
    fallocate) echo EOPNOTSUPP ENOSPC EIO EINTR EPERM ;;
    link | linkat) echo EACCES EPERM EIO ENOSPC EDQUOT EINTR EOPNOTSUPP ;;
    rename | renameat | renameat2) echo EINVAL EPERM EIO ENOSPC EDQUOT EINTR EACCES ;;
    unlink | unlinkat) echo EIO EPERM EACCES EINTR ;;
    close) echo EIO ENOSPC EDQUOT EINTR ;;
    access | faccessat | faccessat2) echo EACCES EIO EINTR ;;
    statfs) echo EIO EINTR ;;
    pipe2 | pipe) echo EMFILE ENFILE ;;
    fdatasync | fsync) echo EIO ENOSPC EDQUOT EROFS EINTR EINVAL EOPNOTSUPP ;;
    sync_file_range) echo EIO ENOSPC ENOMEM EINTR EINVAL ESPIPE ;;
    fadvise64) echo EINVAL ESPIPE ;;
    esac
}

# must_convert CALL ERROR: the failures that change nothing: a flush that
# the file system cannot do at all (EINVAL, ENOTSUP) counts as done, the
# write-back during the copy is left to the final flush where the file
# system has none, and a hint may be refused.
must_convert() {
    case $1.$2 in
    fdatasync.EINVAL | fdatasync.EOPNOTSUPP | fsync.EINVAL | fsync.EOPNOTSUPP) return 0 ;;
    sync_file_range.EINVAL | sync_file_range.ESPIPE | fadvise64.*) return 0 ;;
    esac
    return 1
}

# must_fail CALL ERROR: a flush or a write-back that fails for real: the disk
# cannot store the image.
must_fail() {
    case $1 in
    fdatasync | fsync | sync_file_range) [ "$2" != EINTR ] && ! must_convert "$1" "$2" ;;
    *) return 1 ;;
    esac
}

# The ways to publish and copy: name and strace options.
configs=()
if [ "${UNFCD_PORTABLE:-0}" = 1 ]; then
    # A hidden temporary published by a hard link, and a read/write copy;
    # and where links are refused, the rename after a check.
    configs+=("portable|" "portable-rename|-e inject=link:error=EPERM")
else
    # Without /proc an unnamed temporary could never be named, so the
    # program makes a hidden one: every access() fails as it would there
    # (the dynamic loader's one call fails with ENOENT anyway).
    hidden="-e inject=access:error=ENOENT"
    nosplice="-e inject=splice:error=EINVAL"
    configs+=("unnamed-splice|" "unnamed-read|$nosplice" "hidden-splice|$hidden" "hidden-read|$hidden $nosplice"
              "hidden-link|$hidden -e inject=renameat2:error=EINVAL"
              "hidden-rename|$hidden -e inject=renameat2:error=EINVAL -e inject=link:error=EPERM")
fi

# check_row DIR LABEL CALL ERROR STATUS ON_THREAD: the checks after one run
# in DIR, whose transcript is DIR.out; ON_THREAD is 1 where the call is one
# of the publication's, which next.fcd's makes too.
check_row() {
    local dir=$1 label=$2 call=$3 error=$4 status=$5 on_thread=$6 part next_part listing want
    [ "$status" -eq 0 ] || fail "$label: exit status $status"
    [ ! -s "$dir.err" ] || fail "$label: standard error: $(head -c 200 "$dir.err")"
    [ "$(cd "$dir" && cksum "${fixtures[@]}")" = "$sums" ] || fail "$label: an existing file was changed"
    # The lines of img.fcd: between the rule and the next file's line.
    part=$(sed -n '3,/^CONVERTING next\.fcd /p' "$dir.out" | sed '$d')
    next_part=$expected_next
    if [ "$part" = "$expected_img" ]; then
        cmp -s img.fcd.expected "$dir/IMG.ISO" || fail "$label: success, but IMG.ISO is not the image"
        ! must_fail "$call" "$error" || fail "$label: success, but the disk did not store the image"
        want="IMG.ISO "
    else
        [ "$error" != EINTR ] && [ "$error" != EAGAIN ] || fail "$label: a call to retry made the conversion fail"
        ! must_convert "$call" "$error" || fail "$label: a failure that changes nothing made the conversion fail"
        ! must_fail "$call" "$error" || [ "$(printf '%s\n' "$part" | sed -n 2p)" = "Can't write IMG.ISO" ] ||
            fail "$label: $part"
        # The dots, one message, and the end of the line.
        printf '%s\n' "$part" | sed -n 1p | grep -Eqx 'CONVERTING img\.fcd \.*' || fail "$label: $part"
        printf '%s\n' "$part" | sed -n 2p | grep -Fqx -f "$scratch/messages" || fail "$label: $part"
        [ "$(printf '%s\n' "$part" | sed -n '3,$p')" = " ERROR, not converted" ] || fail "$label: $part"
        want=
        if [ "$on_thread" = 1 ]; then
            # A publication fails once the whole image is copied; next.fcd's
            # then fails with the same message, for its own name.
            [ "$(printf '%s\n' "$part" | sed -n 1p)" = "$copied_img" ] || fail "$label: $part"
            next_part="$copied_next
$(printf '%s\n' "$part" | sed -n '2,$p' | sed 's/IMG\.ISO/NEXT.ISO/')"
        fi
    fi
    if [ "$next_part" = "$expected_next" ]; then
        same_file next.fcd.expected "$dir/NEXT.ISO"
        want+="NEXT.ISO "
    fi
    want+="img.fcd keep.txt next.fcd"
    listing=$(cd "$dir" && LC_ALL=C ls -A | tr '\n' ' ')
    [ "$listing" = "$want " ] || fail "$label: the folder holds $listing"
    cmp -s <(transcript_of "$part" "$next_part" | sed 's/■/\xfe/g') "$dir.out" || fail "$label: transcript differs"
}

# run_row DIR LABEL CALL ERROR ON_THREAD STRACE_OPTION...: one run in a
# fresh folder DIR.
run_row() {
    local dir=$1 label=$2 call=$3 error=$4 on_thread=$5 status=0
    shift 5
    mkdir "$dir"
    ln "${fixtures[@]}" "$dir"
    (cd "$dir" && exec strace -f -qq -o /dev/null "$@" "$UNFCD" img.fcd next.fcd) \
        >"$dir.out" 2>"$dir.err" </dev/null || status=$?
    check_row "$dir" "$label" "$call" "$error" "$status" "$on_thread"
    rm -rf "$dir" "$dir.out" "$dir.err"
}

jobs=$(nproc 2>/dev/null || echo 2)
running=0
rows=0

# queue_row LABEL CALL ERROR ON_THREAD STRACE_OPTION...: run_row in the
# background in the folder row$rows (rows counted first), at most $jobs at
# once.
queue_row() {
    run_row "row$rows" "$@" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
}

# output_names DIR [ACCESS]: the strace options that follow only the calls
# on img.fcd's output in the row folder DIR: its final name, relative (as the
# program names it) and absolute (as a descriptor is named), the folder
# (whose flush runs on a descriptor), and ACCESS, the name through which the
# program asks for /proc (so that the hidden ways still make it fail).
output_names() {
    printf '%s\n' -P IMG.ISO -P "$scratch/$1/IMG.ISO" -P "$scratch/$1"
    [ -z "${2:-}" ] || printf '%s\n' -P "$2"
}

# run_table [CALL...]: the rows of every way in $configs: each call of the
# conversion of img.fcd, or only the CALLs given, with each of its errors.
run_table() {
    local only=" $* " config name options taken call numbers list count picks when error last rows_before=$rows
    local access names=()
    local -A on_thread
    for config in "${configs[@]}"; do
        name=${config%%|*}
        read -r -a options <<<"${config#*|}"
        # The undisturbed run, traced: it must convert both files.
        mkdir "base-$name"
        ln "${fixtures[@]}" "base-$name"
        (cd "base-$name" && strace -f -qq -o ../"$name.trace" "${options[@]}" "$UNFCD" img.fcd next.fcd) \
            >"base-$name.out" 2>/dev/null </dev/null || fail "$name: the traced run failed"
        [ "$(sed -n 3p "base-$name.out")" = "$expected_img" ] || fail "$name: the traced run did not convert"
        case $name in
        unnamed-*) grep -q 'O_TMPFILE' "$name.trace" || fail "$name: no unnamed temporary" ;;
        *) grep -q '"\.unfcd-.*\.tmp"' "$name.trace" || fail "$name: no hidden temporary" ;;
        esac
        rm -rf "base-$name" "base-$name.out"
        # The calls of img.fcd's publication, on its thread.
        on_thread=()
        while read -r call when; do
            on_thread[$call.$when]=1
        done < <(call_numbers --threads "$name.trace" img.fcd next.fcd)
        # Calls that this way of publishing and copying already injects into
        # are left out; the other ways cover them.
        taken=" $(printf '%s\n' "${options[@]}" | sed -n 's/^inject=\([a-z0-9_]*\):.*/\1/p' | tr '\n' ' ') "
        while read -r call numbers; do
            case $taken in *" $call "*) continue ;; esac
            case $only in "  " | *" $call "*) ;; *) continue ;; esac
            read -r -a list <<<"$numbers"
            count=${#list[@]}
            # Every call where there are few (each close, each splice of a small
            # image), else the first, a middle and the last.
            if [ "$count" -le 8 ]; then
                picks=("${list[@]}")
            else
                picks=("${list[0]}" "${list[count / 2]}" "${list[count - 1]}")
            fi
            for when in $(printf '%s\n' "${picks[@]}" | sort -un); do
                # The main thread's first closes are the dynamic loader's,
                # which ends the program when one after the first fails: the
                # publication's later closes are made to fail below, by name.
                if [ "$call" = close ] && [ "$when" -gt 1 ] && [ -n "${on_thread[$call.$when]:-}" ]; then
                    continue
                fi
                for error in $(errors_of "$call"); do
                    # The folder's flush (fsync) is made by one thread for
                    # every output named in the folder meanwhile, on whichever
                    # thread is flushing and as many times as batches form,
                    # which differs from run to run: it fails from the first
                    # on, on every thread, and an interruption (retried)
                    # comes at the first.
                    local from=$when
                    if [ "$call" = fsync ]; then
                        [ "$when" -eq 1 ] || continue 2
                        [ "$error" = EINTR ] || from=1+
                    fi
                    rows=$((rows + 1))
                    queue_row "$name: $call #$from $error" "$call" "$error" "${on_thread[$call.$when]:-0}" \
                        "${options[@]}" -e "inject=$call:error=$error:when=$from"
                done
            done
        done < <(call_numbers --no-transcript "$name.trace" img.fcd next.fcd | awk '
            { calls[$1] = calls[$1] " " $2 } END { for (c in calls) print c, calls[c] }' | sort)
        [ "$rows" -gt "$rows_before" ] || fail "$name: no calls found in the trace"
        rows_before=$rows
        # Each close of the publication, counted among the calls on the
        # output's names alone (strace -P), which the main thread makes none
        # of: a trace of the run that follows only those. next.fcd's
        # publication makes only the folder's (its flush and close) on them;
        # a close of the folder that fails changes nothing, so next.fcd
        # converts. The ways that copy by read/write copy by splice here
        # (the injection into splice does not follow), and repeat the ways
        # that copy by splice: left out.
        if [ "$only" = "  " ] && [[ " ${options[*]} " != *" inject=splice:"* ]]; then
            access=$(sed -n 's/^[0-9]* *access("\(\/proc\/self\/fd\/[0-9]*\)".*/\1/p' "$name.trace" | head -n 1)
            mkdir "base-$name"
            ln "${fixtures[@]}" "base-$name"
            mapfile -t names < <(output_names "base-$name" "$access")
            (cd "base-$name" && strace -f -qq -o ../"$name.names" "${names[@]}" "${options[@]}" "$UNFCD" img.fcd next.fcd) \
                >/dev/null 2>&1 </dev/null || fail "$name: the run traced by name failed"
            rm -rf "base-$name"
            awk 'NR == 1 { main = $1 } /^[0-9]+ +close\(/ { n = ++count[$1]; if ($1 == main) print "main", n; else print n }' \
                "$name.names" | sort -u >"$name.closes"
            ! grep -q main "$name.closes" || fail "$name: the main thread closes the output"
            [ -s "$name.closes" ] || fail "$name: no close of the output"
            for when in $(grep -v main "$name.closes"); do
                for error in $(errors_of close); do
                    rows=$((rows + 1))
                    mapfile -t names < <(output_names "row$rows" "$access")
                    queue_row "$name: close of the output's names #$when $error" close "$error" 0 \
                        "${names[@]}" "${options[@]}" -e "inject=close:error=$error:when=$when"
                done
            done
            rm -f "$name.names" "$name.closes"
        fi
        # The transcript's own write (the last one, the main thread's),
        # refused for now or interrupted: the program waits or retries, and
        # nothing is lost.
        if [ "$only" = "  " ]; then
            last=$(awk 'NR == 1 { main = $1 }
                $1 == main && /^[0-9]+ +write\(/ { n++; if (index($0, "write(1,")) last = n } END { print last }' \
                "$name.trace")
            for error in EAGAIN EINTR; do
                rows=$((rows + 1))
                queue_row "$name: transcript write #$last $error" write "$error" 0 "${options[@]}" \
                    -e "inject=write:error=$error:when=$last"
            done
        fi
        rm -f "$name.trace"
    done
    wait
}

run_table
# A larger image, for the write-back that runs during the copy (on the Linux
# build only): each chunk is handed to the disk as it is written, and once
# two 8 MiB windows are, the first is waited for. Seventeen chunks of 51 x
# 20480 bytes and a few more bytes (too few to be handed over before the
# final flush) make the first, a middle and the last call two starts and
# that wait.
if [ "${UNFCD_PORTABLE:-0}" != 1 ]; then
    image=$((17 * 51 * 20480 + 4096))
    make_fcd img.fcd "$image"
    sums=$(cksum "${fixtures[@]}")
    expected_img="$(converted img.fcd "$image")"
    configs=("unnamed-splice|" "hidden-read|$hidden $nosplice")
    run_table sync_file_range
fi
no_temporaries

finish
