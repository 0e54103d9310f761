#!/usr/bin/env bash
# Masks match characters, not bytes: '?' and each member of a set stand for
# one character of a UTF-8 name (é and ж are two bytes, an emoji four). In
# an argument file on every host, and on the Windows command line, where the
# program expands masks itself.
. "$(dirname "$0")/lib.sh"

for f in 'café.fcd' 'жук.fcd' '😀.fcd' 'ab.fcd'; do make_fcd "$f" 2048; done

# shown NAME: NAME as a redirected transcript holds it: on Windows in code
# page 437 here, which has é but neither ж nor the emoji (each a '?').
shown() {
    if on_windows; then
        case $1 in
        'жук.fcd') printf '???.fcd' ;;
        '😀.fcd') printf '?.fcd' ;;
        *) printf '%s' "$1" ;;
        esac
    else
        printf '%s' "$1"
    fi
}

# Each mask finds one file, which would find none (or another) byte by byte.
masks=('caf?.fcd' '???.fcd' '?.fcd' '??.fcd' 'caf[é].fcd' '[а-я]*.fcd' '[!a-z]??.fcd')
found=('café.fcd' 'жук.fcd' '😀.fcd' 'ab.fcd' 'café.fcd' 'жук.fcd' 'жук.fcd')

check_run() {
    local lines=() i
    for i in "${!masks[@]}"; do
        if [ "$i" -eq 4 ] || [ "$i" -eq 5 ] || [ "$i" -eq 6 ]; then
            lines+=("$(exists_already "$(shown "${found[$i]}")")")
        else
            lines+=("$(converted "$(shown "${found[$i]}")" 2048)")
        fi
    done
    transcript_of "${lines[@]}" | expect_transcript
    same_file 'café.fcd.expected' 'CAFé.ISO'
    same_file 'жук.fcd.expected' 'жук.ISO'
    same_file '😀.fcd.expected' '😀.ISO'
    same_file 'ab.fcd.expected' 'AB.ISO'
    rm -f ./*.ISO
}

# In a list, one mask a line.
printf '%s\n' "${masks[@]}" >list.txt
run_unfcd @list.txt
check_run

# On the Windows command line.
if on_windows; then
    run_unfcd "${masks[@]}"
    check_run
fi

finish
