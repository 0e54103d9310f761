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
#  - the next argument still converts, and the exit status is 0;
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
make_fcd img.fcd "$image"
make_fcd next.fcd 4096
printf 'was here before\n' >keep.txt
fixtures=(img.fcd next.fcd keep.txt)
sums=$(cksum "${fixtures[@]}")
expected_img="$(converted img.fcd "$image")"
expected_next="$(converted next.fcd 4096)"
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

# check_row DIR LABEL CALL ERROR STATUS: the checks after one run in DIR,
# whose transcript is DIR.out.
check_row() {
    local dir=$1 label=$2 call=$3 error=$4 status=$5 part listing want
    [ "$status" -eq 0 ] || fail "$label: exit status $status"
    [ ! -s "$dir.err" ] || fail "$label: standard error: $(head -c 200 "$dir.err")"
    [ "$(cd "$dir" && cksum "${fixtures[@]}")" = "$sums" ] || fail "$label: an existing file was changed"
    same_file next.fcd.expected "$dir/NEXT.ISO"
    # The lines of img.fcd: between the rule and the next file's line.
    part=$(sed -n '3,/^CONVERTING next\.fcd /p' "$dir.out" | sed '$d')
    if [ "$part" = "$expected_img" ]; then
        cmp -s img.fcd.expected "$dir/IMG.ISO" || fail "$label: success, but IMG.ISO is not the image"
        ! must_fail "$call" "$error" || fail "$label: success, but the disk did not store the image"
        want="IMG.ISO NEXT.ISO img.fcd keep.txt next.fcd"
    else
        [ "$error" != EINTR ] && [ "$error" != EAGAIN ] || fail "$label: a call to retry made the conversion fail"
        ! must_convert "$call" "$error" || fail "$label: a failure that changes nothing made the conversion fail"
        ! must_fail "$call" "$error" || [ "$(printf '%s\n' "$part" | sed -n 2p)" = "Can't write IMG.ISO" ] ||
            fail "$label: $part"
        # The dots, one message, and the end of the line.
        printf '%s\n' "$part" | sed -n 1p | grep -Eqx 'CONVERTING img\.fcd \.*' || fail "$label: $part"
        printf '%s\n' "$part" | sed -n 2p | grep -Fqx -f "$scratch/messages" || fail "$label: $part"
        [ "$(printf '%s\n' "$part" | sed -n '3,$p')" = " ERROR, not converted" ] || fail "$label: $part"
        want="NEXT.ISO img.fcd keep.txt next.fcd"
    fi
    listing=$(cd "$dir" && LC_ALL=C ls -A | tr '\n' ' ')
    [ "$listing" = "$want " ] || fail "$label: the folder holds $listing"
    cmp -s <(transcript_of "$part" "$expected_next" | sed 's/■/\xfe/g') "$dir.out" || fail "$label: transcript differs"
}

# run_row DIR LABEL CALL ERROR STRACE_OPTION...: one run in a fresh folder
# DIR.
run_row() {
    local dir=$1 label=$2 call=$3 error=$4 status=0
    shift 4
    mkdir "$dir"
    ln "${fixtures[@]}" "$dir"
    (cd "$dir" && exec strace -f -qq -o /dev/null "$@" "$UNFCD" img.fcd next.fcd) \
        >"$dir.out" 2>"$dir.err" </dev/null || status=$?
    check_row "$dir" "$label" "$call" "$error" "$status"
    rm -rf "$dir" "$dir.out" "$dir.err"
}

jobs=$(nproc 2>/dev/null || echo 2)
running=0
rows=0

# run_table [CALL...]: the rows of every way in $configs: each call of the
# conversion of img.fcd, or only the CALLs given, with each of its errors.
run_table() {
    local only=" $* " config name options taken call numbers list count picks when error last rows_before=$rows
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
                for error in $(errors_of "$call"); do
                    rows=$((rows + 1))
                    run_row "row$rows" "$name: $call #$when $error" "$call" "$error" "${options[@]}" \
                        -e "inject=$call:error=$error:when=$when" &
                    running=$((running + 1))
                    if [ "$running" -ge "$jobs" ]; then
                        wait -n || true
                        running=$((running - 1))
                    fi
                done
            done
        done < <(call_numbers "$name.trace" img.fcd next.fcd | awk '
            { calls[$1] = calls[$1] " " $2 } END { for (c in calls) print c, calls[c] }' | sort)
        [ "$rows" -gt "$rows_before" ] || fail "$name: no calls found in the trace"
        rows_before=$rows
        # The transcript's own write (the last one), refused for now or
        # interrupted: the program waits or retries, and nothing is lost.
        if [ "$only" = "  " ]; then
            last=$(awk '/^[0-9]+ +write\(/ { n++; if (index($0, "write(1,")) last = n } END { print last }' \
                "$name.trace")
            for error in EAGAIN EINTR; do
                rows=$((rows + 1))
                run_row "row$rows" "$name: transcript write #$last $error" write "$error" "${options[@]}" \
                    -e "inject=write:error=$error:when=$last" &
                running=$((running + 1))
                [ "$running" -lt "$jobs" ] || { wait -n || true; running=$((running - 1)); }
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
