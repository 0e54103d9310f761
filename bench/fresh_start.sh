# A fresh start for each timed run over a folder of many images, for
# bench/run.sh and bench/compare.sh (sourced).
#
# Each run makes thousands of files. On an ext4 without a journal, the
# allocator passes over inodes that were freed a moment ago while their
# table block is still cached (see recently_deleted() in the kernel's
# fs/ext4/ialloc.c; "a moment" is vm.dirty_expire_centisecs, 30 seconds by
# default), one by one for every file it creates: creating 10,000 files right
# after 10,000 deletions was many times slower than without them, and
# whichever side of a pair happened to create its files in the deleted
# files' block group paid. So bench/run.sh keeps the outputs of its runs over
# the 10,000 small images until those rows are done, and before every run of
# either side the file system is synced and, where the benchmark may (root),
# the kernel's clean caches are dropped, and the images are read back into
# the page cache: both sides start from the same warm images and cold
# metadata.

# fresh_start DIR: the above, for the images of the folder DIR.
fresh_start() {
    sync -f "$1"
    if [ -w /proc/sys/vm/drop_caches ]; then
        echo 1 >/proc/sys/vm/drop_caches
    fi
    cat "$1"/*.fcd >/dev/null
}

# fresh_start_note: a line for the report on whether the caches were
# dropped.
fresh_start_note() {
    if [ -w /proc/sys/vm/drop_caches ]; then
        printf 'Before each run over a folder (both sides): sync, the clean caches dropped, the images read back.\n'
    else
        printf 'Before each run over a folder (both sides): sync and the images read back; the caches could not be dropped (not root), so a run may pay for the deletions before it.\n'
    fi
}
