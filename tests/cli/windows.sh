#!/usr/bin/env bash
# Windows builds only: drive prefixes and backslashes in names, long
# paths, the text-mode transcript (CR LF, the bullet as the byte 0xFE when
# redirected, as ■ on the console), names beyond ASCII, and the refusals
# that are Windows' own.
. "$(dirname "$0")/lib.sh"

windows_only

# The redirected transcript is a text stream, byte for byte: every line ends
# in CR LF, the bullet is 0xFE, and nothing clears a screen in it.
run_unfcd
printf '\r\n--[ USAGE ]%s \xfe %s FCD_file\r\n \xfe FCD_file can be one or more filenames or a mask e.g. *.FCD\r\n\r\n--[ CREDITS ]%s \xfe Programmed by Vantorel\r\n\r\n' \
    "$(printf '%69s' '' | tr ' ' -)" "$PROGRAM_NAME" "$(printf '%67s' '' | tr ' ' -)" >literal
cmp -s literal stdout || fail "the usage transcript is not CR LF text with the byte 0xFE"

# Names: a drive prefix alone ("Z:" is the drive of the current directory
# here), backslashes and slashes mixed, an absolute name with a dotted
# directory (the directory part stays as typed), and a name beyond ASCII,
# which the transcript gives in the OEM code page (437 here, as there is no
# console): é is the byte 0x82.
mkdir -p sub/inner my.dir
make_fcd game.fcd 2048
make_fcd sub/inner/mixed.fcd 4096
make_fcd my.dir/x.fcd 20480
make_fcd 'café.fcd' 2048
absolute="$(win_path "$scratch")\\my.dir\\x.fcd"
run_unfcd Z:game.fcd 'sub\inner/mixed.fcd' "$absolute" 'café.fcd'
transcript_of "$(converted Z:game.fcd 2048)" "$(converted 'sub\inner/mixed.fcd' 4096)" \
    "$(converted "$absolute" 20480)" "$(converted 'café.fcd' 2048)" | expect_transcript
same_file game.fcd.expected GAME.ISO
same_file sub/inner/mixed.fcd.expected sub/inner/MIXED.ISO
same_file my.dir/x.fcd.expected my.dir/X.ISO
same_file café.fcd.expected CAFé.ISO
no_temporaries

# Paths longer than the old limit of 260 characters, through deep folders:
# a name and a mask.
deep=.
for i in 1 2 3 4 5 6; do deep="$deep/$(printf 'd%.0s' $(seq 50))$i"; done
mkdir -p "$deep"
make_fcd "$deep/long.fcd" 2048
make_fcd "$deep/mask.fcd" 4096
long="$(win_path "$scratch/${deep#./}")"
[ "${#long}" -gt 300 ] || fail "the deep folder's path is only ${#long} characters long"
run_unfcd "$long\long.fcd" "$long\m*.fcd"
transcript_of "$(converted "$long\long.fcd" 2048)" "$(converted "$long\mask.fcd" 4096)" | expect_transcript
same_file "$deep/long.fcd.expected" "$deep/LONG.ISO"
same_file "$deep/mask.fcd.expected" "$deep/MASK.ISO"
no_temporaries "$deep"

# Refusals: an ISO whose name differs only in case already stands there
# (Windows names ignore case), a directory under the output name, a device
# and a directory as the input.
make_fcd lower.fcd 2048
printf 'old' >lower.iso
make_fcd dir.fcd 2048
mkdir DIR.ISO
mkdir folder
run_unfcd lower.fcd dir.fcd NUL folder
transcript_of "CONVERTING lower.fcd ...
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" "CONVERTING dir.fcd ...
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" "CONVERTING NUL 
Can't open file
 ERROR, not converted" "CONVERTING folder 
Can't open file
 ERROR, not converted" | expect_transcript
[ "$(cat lower.iso)" = old ] || fail "lower.iso was changed"
absent LOWER.ISO
no_temporaries

# The limit below is that run's alone: the prefix's Wine server, which would
# keep the limit of the process that started it, is the lasting one (-p)
# that emulator.setup started before any test (tests/wine_setup.sh). It is
# the process whose working directory is the server's folder,
# server-DEVICE-INODE of the prefix.
server=server-$(stat -c %D "$WINEPREFIX")-$(printf '%x' "$(stat -c %i "$WINEPREFIX")")
started=()
for cwd in /proc/[0-9]*/cwd; do
    case $(readlink "$cwd" 2>/dev/null) in
    */"$server" | */"$server (deleted)") mapfile -d '' -t started <"${cwd%/cwd}/cmdline" ;;
    esac
done
[ "${started[*]: -1}" = -p ] || fail "the prefix's Wine server is not emulator.setup's: ${started[*]:-none runs}"

# A disk that fills up (a file size limit, with SIGXFSZ ignored so that the
# write fails): the dots count the 8 MiB that reached the disk, then "Can't
# write", and neither the output nor its temporary is left. The limit stays
# above the size of Wine's own registry files.
make_fcd big.fcd $((10 * 1024 * 1024))
(
    trap '' XFSZ
    ulimit -f 8192
    run_unfcd big.fcd
)
transcript_of "CONVERTING big.fcd $(dots $((5 + (8192 * 1024 + 20479) / 20480)))
Can't write BIG.ISO
 ERROR, not converted" | expect_transcript
absent BIG.ISO
no_temporaries

# On the console (a pseudo-terminal that Wine turns into one) the bullet
# shows as ■, and the 0xFE byte never reaches the screen.
LC_ALL=C.UTF-8 timeout 120 script -qec "$UNFCD_RUNNER '$UNFCD'" /dev/null </dev/null >screen 2>&1 ||
    fail "the run on the console failed"
if grep -q $'\xfe' screen; then
    fail "the byte 0xFE reached the console"
fi
grep -q '■ Programmed by Vantorel' screen || fail "no ■ bullet on the console: $(head -c 300 screen | od -An -c | head -5)"

finish
