#!/bin/bash
# A real start under a private X server (xvfb-run) with a library whose last book cannot be loaded: one
# "Error" box, and after OK the main window is on the screen under the program's name and the program
# ends with Alt+X. Never a process that runs on without a window. Row "output": no sound output can be
# opened, which is found once the window has been shown; one "Error" box, and after OK the program ends
# with exit code 1.
# usage: check_start_after_error.sh <velmora> <row>   (rows: last_abook, tempo, output)
set -u
velmora=$1
row=$2
home=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($row): $*" >&2
    exit 1
}
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config SDL_AUDIODRIVER=dummy
# A runtime folder of our own: the single-instance channel of another Velmora must not take our starts.
export XDG_RUNTIME_DIR=$home/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# What is checked here is the window; the leak check at exit (in the sanitizer build) stops every thread
# and can hang on one the exit cut off, so it is left to the test programs.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
unset QT_QPA_PLATFORM
cd "$home" || exit 1

# The first start makes the library and ends once its window is painted; no sample book is imported,
# so the untitled book stays the current one.
mkdir -p "$home/data/Norvane/Velmora"
printf '[Preferences]\nFirstRun=0\n' >"$home/data/Norvane/Velmora/Velmora.ini"
VELMORA_BENCH_EXIT_AFTER_FIRST_PAINT=1 timeout -s KILL 120 "$velmora" >"$home/first.log" 2>&1 ||
    fail "the first start failed: $(grep -v XDG_RUNTIME_DIR "$home/first.log" | head -c 1500)"
db=$home/data/Norvane/Velmora/Velmora.dat
[ -f "$db" ] || fail "no library at $db"
case $row in
last_abook) sql="UPDATE GlobalParams SET GlobalParamValue = 'xyz' WHERE GlobalParamName = 'last_abook'" ;;
tempo) sql="UPDATE Abooks SET AbookTempoScaling = 'fast' WHERE AbookID = 1" ;;
output) sql= ;;
*) fail "unknown row" ;;
esac
[ -z "$sql" ] || sqlite3 "$db" "$sql" || fail "cannot damage the library"

if [ "$row" = output ]; then
    SDL_AUDIODRIVER=no-such-driver "$velmora" >"$home/out.log" 2>&1 &
else
    "$velmora" >"$home/out.log" 2>&1 &
fi
pid=$!
box=$(timeout 120 xdotool search --sync --onlyvisible --name '^Error$' | head -1)
[ -n "$box" ] || fail "no Error box; windows: $(xwininfo -root -tree | grep -c '"') named, $(xwininfo -root -tree | grep '"' | head -5); settings: $(sqlite3 "$db" "SELECT GlobalParamName || '=' || GlobalParamValue FROM GlobalParams" | tr '\n' ' '); output: $(head -c 600 "$home/out.log")"
# Waits for the program to end after what was done to it ($2) and checks its exit status ($1).
ends_with() {
    for _ in $(seq 1 120); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    kill -0 "$pid" 2>/dev/null && fail "still running after $2"
    wait "$pid"
    local status=$?
    pid=
    [ "$status" -eq "$1" ] || fail "ended with $status: $(cat "$home/out.log")"
    echo "PASS ($row)"
}
if [ "$row" = output ]; then
    xdotool windowfocus --sync "$box" key Return
    ends_with 1 "the box"
    exit 0
fi
xdotool windowfocus --sync "$box" key Return
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Velmora v1\.6 by Norvane$' | head -1)
[ -n "$window" ] || fail "no main window on the screen after the box; windows: $(xwininfo -root -tree)"
xdotool search --onlyvisible --name '^Error$' >/dev/null && fail "a second box"
xdotool windowfocus --sync "$window" key alt+x
ends_with 0 "Alt+X"
