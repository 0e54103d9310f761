# The competing writer that both sides of each pair face, for bench/run.sh
# and bench/compare.sh (sourced; they set `scratch` and `writer=` first):
# 1 GiB at a time into a file of its own in the scratch folder, each
# flushed, without end, until it is stopped. Stopping it ends the dd that is
# writing too, so that nothing of it loads the disk in the runs after.

start_writer() {
    (
        dd=
        trap 'kill "$dd" 2>/dev/null; wait "$dd" 2>/dev/null; exit 0' TERM
        while :; do
            dd if=/dev/zero of="$scratch/competitor" bs=1M count=1024 conv=fdatasync status=none &
            dd=$!
            wait "$dd" || true
        done
    ) &
    writer=$!
}

stop_writer() {
    [ -n "$writer" ] || return 0
    kill "$writer" 2>/dev/null || true
    wait "$writer" 2>/dev/null || true
    writer=
    rm -f "$scratch/competitor"
}
