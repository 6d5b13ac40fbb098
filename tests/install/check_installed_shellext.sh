#!/usr/bin/env bash
# The installed program finds the shell extension beside itself: "Register Shell Extension" in the Edit
# menu is enabled (a disabled item cannot be chosen) and registers the installed entry for the user.
# Runs under a private X server and session bus (xvfb-run, dbus-run-session), in a home of its own.
# usage: check_installed_shellext.sh <installed executable>
set -u
velmora=$1
home=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$home/out.log" ] && head -c 1500 "$home/out.log" >&2
    exit 1
}
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR=$home/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The window is what is checked; the leak check at exit is left to the test programs.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
unset QT_QPA_PLATFORM
# No first-run import of the sample book: the window comes up with nothing to ask.
mkdir -p "$home/data/Norvane/Velmora"
printf '[Preferences]\nFirstRun=0\n' >"$home/data/Norvane/Velmora/Velmora.ini"
cd "$home" || exit 1

"$velmora" >"$home/out.log" 2>&1 &
pid=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --name 'Velmora v1\.6 by Norvane$' | head -1)
[ -n "$window" ] || fail "no main window"
registered=$home/data/applications/VMExt_64.desktop
# Edit (Alt+E), then the item's own letter (Re&gister). The menu may open after the letter was sent on
# a busy machine: then it is closed and asked for again.
for attempt in 1 2 3 4 5 6 7 8 9 10; do
    xdotool windowfocus --sync "$window" key alt+e
    sleep 1
    xdotool key g
    for wait in 1 2 3 4 5; do
        [ -f "$registered" ] && break 2
        sleep 1
    done
    xdotool key Escape Escape
done
[ -f "$registered" ] || fail "Register Shell Extension did not register: the item is disabled or missing"
cmp -s "$registered" "$(dirname "$velmora")/VMExt_64.desktop" || fail "the registered entry is not the installed one"

xdotool windowfocus --sync "$window" key alt+x
for wait in $(seq 60); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
done
kill -0 "$pid" 2>/dev/null && fail "still running after Alt+X"
pid=
echo "installed shell extension ok"
