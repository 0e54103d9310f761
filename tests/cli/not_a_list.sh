#!/usr/bin/env bash
# A file that is no list is not an argument file: in a folder that holds
# x.fcd and @x.fcd, the word "@x.fcd" (from a mask, or from a list that
# `dir /b` wrote) would read the image x.fcd as one. It stays as typed, and
# converts as the file it names; x.fcd is read no further than its first
# bytes, whatever its size, so the run's peak memory stays small. Lists that
# DOS editors end in Ctrl+Z, and those that `cmd /u` writes (UTF-16LE
# without a byte-order mark), are read as the lists they are.
. "$(dirname "$0")/lib.sh"

require_tool /usr/bin/time "it measures the peak memory"

# An image of 48 MiB, which the old reading held whole, or split into words
# as big: its header of 'H', then random data (with control bytes at once).
# And one that ends in zeros, as most images do: the NUL form, given up at
# its first empty name.
big=$((48 * 1024 * 1024))
make_fcd x.fcd "$big"
make_fcd @x.fcd 4096
make_fcd y.fcd 4096
head -c 65536 /dev/zero >>y.fcd
head -c 65536 /dev/zero >>y.fcd.expected
cp y.fcd @y.fcd
cp y.fcd.expected @y.fcd.expected

# measured COMMAND...: runs COMMAND, its peak resident memory in KiB in
# ./peak.
measured() {
    /usr/bin/time -f %M -o "$scratch/peak" "$@"
}

# The mask, expanded by the shell here (by the program on Windows).
if on_windows; then
    printf '@"%s" *.fcd\r\n' "$(win_path "$UNFCD")" >run.bat
    status=0
    LC_ALL=C.UTF-8 measured $UNFCD_RUNNER "$CMD_EXE" /c "$(win_path "$scratch")\\run.bat" \
        >stdout 2>stderr </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status for: unfcd *.fcd"
else
    status=0
    measured "$UNFCD" *.fcd >stdout 2>stderr </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status for: unfcd *.fcd"
fi
[ ! -s stderr ] || fail "standard error not empty: $(head -c 300 stderr)"
transcript_of "$(converted @x.fcd 4096)" "$(converted @y.fcd 69632)" "$(converted x.fcd "$big")" \
    "$(converted y.fcd 69632)" | expect_transcript
same_file @x.fcd.expected @X.ISO
same_file @y.fcd.expected @Y.ISO
same_file x.fcd.expected X.ISO
same_file y.fcd.expected Y.ISO
peak=$(cat peak)
limit=$((16 * 1024))
if on_windows; then
    # Wine itself takes memory of its own, whatever the program: the run
    # over a small image gives that share.
    rm -f ./*.ISO x.fcd
    make_fcd x.fcd 4096
    if LC_ALL=C.UTF-8 measured $UNFCD_RUNNER "$CMD_EXE" /c "$(win_path "$scratch")\\run.bat" \
        >small.out 2>small.err </dev/null; then
        limit=$((limit + $(cat peak)))
    else
        fail "the run over a small image failed: $(cat peak small.err | head -c 300)"
        limit=
    fi
    rm -f small.out small.err
fi
[ -z "$limit" ] || [ "$peak" -lt "$limit" ] || fail "peak memory $peak KiB, more than $limit KiB"
rm -f ./*.ISO ./*.expected x.fcd @x.fcd y.fcd @y.fcd

# A list as `dir /b *.fcd > list.txt` writes it (CR LF), and one ending in a
# Ctrl+Z as `copy con` leaves it: "@x.fcd" names the image, not a list.
make_fcd x.fcd 20480
make_fcd @x.fcd 2048
printf '@x.fcd\r\nx.fcd\r\n' >list.txt
printf '@x.fcd\r\nx.fcd\r\n\x1a' >ended.txt
run_unfcd @list.txt @ended.txt
transcript_of "$(converted @x.fcd 2048)" "$(converted x.fcd 20480)" "$(exists_already @x.fcd)" \
    "$(exists_already x.fcd)" | expect_transcript
same_file @x.fcd.expected @X.ISO
same_file x.fcd.expected X.ISO
rm -f ./*.ISO

# `cmd /u /c "dir /b *.fcd > list.txt"`: UTF-16LE without a mark, one name
# per line, é as the unit 0x00E9.
make_fcd 'café.fcd' 2048
printf '%s\r\n' 'café.fcd' 'x.fcd' | iconv -f UTF-8 -t UTF-16LE >wide.txt
run_unfcd @wide.txt
transcript_of "$(converted 'café.fcd' 2048)" "$(converted x.fcd 20480)" | expect_transcript
same_file 'café.fcd.expected' 'CAFé.ISO'
same_file x.fcd.expected X.ISO

# On Windows, the list that `cmd /u` itself writes, beside an image named
# "@x.fcd" too.
if on_windows; then
    mkdir wide && cd wide
    for f in 'café.fcd' x.fcd @x.fcd; do make_fcd "$f" 2048; done
    printf '@cd /d "%s"\r\n@dir /b /o:n *.fcd > list.txt\r\n' "$(win_path "$scratch/wide")" >dir.bat
    LC_ALL=C.UTF-8 $UNFCD_RUNNER "$CMD_EXE" /u /c "$(win_path "$scratch/wide/dir.bat")" </dev/null >/dev/null 2>&1 ||
        fail "cmd /u /c dir /b failed"
    printf '%s\r\n' @x.fcd 'café.fcd' x.fcd | iconv -f UTF-8 -t UTF-16LE >list.expected
    cmp -s list.expected list.txt || fail "cmd /u did not write UTF-16LE without a mark: $(od -An -c list.txt | head -3)"
    run_unfcd @list.txt
    transcript_of "$(converted @x.fcd 2048)" "$(converted 'café.fcd' 2048)" "$(converted x.fcd 2048)" |
        expect_transcript
    same_file @x.fcd.expected @X.ISO
    same_file 'café.fcd.expected' 'CAFé.ISO'
    same_file x.fcd.expected X.ISO
    cd ..
fi

finish
