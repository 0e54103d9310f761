#!/usr/bin/env bash
# The first test of a Windows build: makes the build's own prefix
# ($WINEPREFIX) by running the program once (Wine sets a new prefix up on its
# first run in it, and brings an old one up to date), then starts the
# prefix's Wine server for the whole run.
#
# Wine starts its server from whichever of its processes finds none
# running, and ends it as soon as the last one has ended. With many tests
# running side by side it comes and goes, and a process that starts just as
# it goes can wait for it for ever (seen here: every Wine process of the run
# waiting on a server that had ended); one started by a test keeps that
# test's limits too (`ulimit -f`). So the server is started here, with this
# test's ordinary limits, and kept until emulator.cleanup ends it: no test
# ever starts one.
#
#   wine_setup.sh PROGRAM   (the emulator, such as wine, in $UNFCD_RUNNER)
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the prefix of the tests}"
: "${UNFCD_RUNNER:?set UNFCD_RUNNER to the emulator}"
program=${1:?usage: wine_setup.sh PROGRAM}
# Headless: nothing may try to open a window.
unset DISPLAY WAYLAND_DISPLAY
# A server that a run before left (one stopped half-way) goes, with every
# process it still runs.
if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w
fi
# shellcheck disable=SC2086 # the runner may be a command with options
$UNFCD_RUNNER "$program" </dev/null >/dev/null
# The server that run started ends on its own, once Wine's own services
# have; the one started next stays, and so do the services (services.exe,
# explorer.exe and the rest) that the first process to use it starts, for as
# long as it runs. Both are started here with their output going nowhere: a
# process that keeps a test's output open keeps ctest waiting for that test
# to end.
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
# shellcheck disable=SC2086
$UNFCD_RUNNER "$program" </dev/null >/dev/null 2>&1
