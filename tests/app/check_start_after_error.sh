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
    if [ -n "$pid" ]; then
        kill -9 $(ps -o pid= --ppid "$pid") "$pid" 2>/dev/null
    fi
    rm -rf "$home"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($row): $*" >&2
    exit 1
}
# True while the started program ($pid) runs; waits for it at most $1 seconds.
runs_after() {
    local until=$((SECONDS + $1))
    while kill -0 "$pid" 2>/dev/null; do
        [ "$SECONDS" -ge "$until" ] && return 0
        sleep 0.5
    done
    return 1
}
# Every thread's stack of process $1, at most $2 bytes of it. gdb attaches to the running process;
# where it cannot, the kernel's side of each thread is shown instead.
show_stacks() {
    local stacks=
    if command -v gdb >/dev/null; then
        stacks=$(timeout -s KILL 90 gdb -nx -batch -p "$1" -iex "set debuginfod enabled off" \
            -ex "set pagination off" -ex "info threads" -ex "set print frame-arguments presence" \
            -ex "thread apply all bt" 2>&1 </dev/null)
    fi
    if grep -q '^#0 ' <<<"$stacks"; then
        head -c "$2" <<<"$stacks" >&2
        echo >&2
    else
        [ -z "$stacks" ] || head -c 2000 <<<"$stacks" >&2
        if command -v eu-stack >/dev/null; then
            timeout -s KILL 60 eu-stack -p "$1" 2>&1 | head -c "$2" >&2
        fi
        for task in /proc/"$1"/task/*; do
            echo "thread ${task##*/} $(cat "$task/comm" 2>/dev/null) in $(cat "$task/wchan" 2>/dev/null):" >&2
            head -c 1000 "$task/stack" >&2 2>/dev/null
        done
    fi
}
# A program that hangs is killed, but first every thread's stack and the end of its own output ($1) go
# to the test's output: a rare hang is seen once and never on demand, so this is all there is to go by.
# A child of the program that never came to its exec (a fork's child waiting on a lock) holds the
# program up in turn: its stacks come too.
show_hung() {
    echo "--- threads of the program ($pid), still running:" >&2
    show_stacks "$pid" 20000
    for child in $(ps -o pid= --ppid "$pid"); do
        echo "--- its child $child: $(ps -o args= -p "$child" | head -c 200)" >&2
        show_stacks "$child" 6000
    done
    echo "--- the end of its output:" >&2
    tail -n 40 "$1" | head -c 6000 >&2
    echo "---" >&2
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
VELMORA_BENCH_EXIT_AFTER_FIRST_PAINT=1 "$velmora" >"$home/first.log" 2>&1 &
pid=$!
if runs_after 120; then
    show_hung "$home/first.log"
    fail "the first start did not end within 120 s"
fi
wait "$pid" ||
    fail "the first start failed: $(grep -v XDG_RUNTIME_DIR "$home/first.log" | head -c 1500)"
pid=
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
[ -z "$box" ] && kill -0 "$pid" 2>/dev/null && show_hung "$home/out.log"
[ -n "$box" ] || fail "no Error box; windows: $(xwininfo -root -tree | grep -c '"') named, $(xwininfo -root -tree | grep '"' | head -5); settings: $(sqlite3 "$db" "SELECT GlobalParamName || '=' || GlobalParamValue FROM GlobalParams" | tr '\n' ' '); output: $(head -c 600 "$home/out.log")"
# Waits for the program to end after what was done to it ($2) and checks its exit status ($1).
ends_with() {
    if runs_after 60; then
        show_hung "$home/out.log"
        fail "still running after $2"
    fi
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
[ -z "$window" ] && kill -0 "$pid" 2>/dev/null && show_hung "$home/out.log"
[ -n "$window" ] || fail "no main window on the screen after the box; windows: $(xwininfo -root -tree)"
xdotool search --onlyvisible --name '^Error$' >/dev/null && fail "a second box"
xdotool windowfocus --sync "$window" key alt+x
ends_with 0 "Alt+X"
