#!/usr/bin/env bash
# Real failures: a full disk during the copy, and files we may not touch.
. "$(dirname "$0")/lib.sh"
skip_on_windows "resource limits, an unprivileged user and POSIX permissions"

# The disk fills up during the copy (a file size limit of 512 KiB: the
# program ignores SIGXFSZ, so the write fails instead of killing the
# process): the line ends in an error, nothing is left under the output name
# or as a temporary, and the next argument still converts. The 40 small
# images before it, whose outputs may still be being published when the
# limit is met, are all kept.
make_fcd big.fcd $((2 * 1024 * 1024))
make_fcd small.fcd 4096
mkdir before
lines=()
for i in $(seq -w 1 40); do
    make_fcd "before/b$i.fcd" 4096
    lines+=("$(converted "before/b$i.fcd" 4096)")
done
status=0
(ulimit -f 512; exec -a unfcd "$UNFCD" before/*.fcd big.fcd small.fcd) >stdout 2>stderr </dev/null || status=$?
[ "$status" -eq 0 ] || fail "exit status $status with a full disk"
[ ! -s stderr ] || fail "standard error not empty: $(cat stderr)"
# The dots count what reached the disk: 524288 bytes, 26 units of 20480.
transcript_of "${lines[@]}" "CONVERTING big.fcd $(dots $((5 + 26)))
Can't write BIG.ISO
 ERROR, not converted" "$(converted small.fcd 4096)" | expect_transcript
absent BIG.ISO
same_file small.fcd.expected SMALL.ISO
for i in $(seq -w 1 40); do
    same_file "before/b$i.fcd.expected" "before/B$i.ISO"
done
no_temporaries
rm -r before

# Unprivileged: an input we may not read, an existing output we may not read,
# and a directory we may not write.
chmod 755 "$scratch"
mkdir mine locked
make_fcd mine/secret.fcd 2048
make_fcd mine/taken.fcd 2048
make_fcd locked/in.fcd 2048
printf 'not ours' >mine/TAKEN.ISO
chmod 000 mine/secret.fcd mine/TAKEN.ISO
chown -R 65534 mine 2>/dev/null || true
chmod 555 locked
run_unfcd_as_nobody mine/secret.fcd mine/taken.fcd locked/in.fcd
transcript_of "CONVERTING mine/secret.fcd 
Can't open file
 ERROR, not converted" "CONVERTING mine/taken.fcd ...
Resulting file already exist, delete it if you want me to convert the file
 ERROR, not converted" "CONVERTING locked/in.fcd ....
Can't create locked/IN.ISO
 ERROR, not converted" | expect_transcript
chmod 644 mine/TAKEN.ISO
[ "$(cat mine/TAKEN.ISO)" = "not ours" ] || fail "an output we may not read was changed"
absent locked/IN.ISO
no_temporaries

# The published file gets the permissions of any new file: 0666 less the umask.
mkdir open
chmod 777 open
make_fcd open/perm.fcd 2048
saved_umask=$(umask)
umask 027
run_unfcd open/perm.fcd
umask "$saved_umask"
[ "$(stat -c %a open/PERM.ISO)" = 640 ] || fail "PERM.ISO has mode $(stat -c %a open/PERM.ISO), not 640"

finish
