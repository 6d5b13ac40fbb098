#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what lands where.
# Usage: check_install.sh <build dir> <cmake>
set -euo pipefail
build=$1
cmake=${2:-cmake}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# bin/velmora leads to the real executable, whose folder holds the sample (the first-run search
# looks beside the real executable).
[ -L "$prefix/bin/velmora" ] || fail "bin/velmora is not a link"
real=$(readlink -f "$prefix/bin/velmora")
[ -x "$real" ] || fail "bin/velmora does not lead to an executable"
sample="$(dirname "$real")/Ardwen - Tolvenbury Address"
[ -f "$sample/Tolvenbury.ogg" ] || fail "no sample audio beside the executable"
codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$sample/Tolvenbury.ogg")
[ "$codec" = vorbis ] || fail "sample audio is '$codec', not Vorbis"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$sample/Tolvenbury.ogg")
awk -v d="$duration" 'BEGIN { exit !(d > 20 && d < 300) }' || fail "sample lasts $duration s"
built_abook="$(dirname "$(find "$build" -path '*Ardwen - Tolvenbury Address/Tolvenbury.ogg' -print -quit)")/Tolvenbury.abook"
if [ -f "$built_abook" ]; then
    cmp -s "$built_abook" "$sample/Tolvenbury.abook" || fail "installed sample playlist differs from the built one"
fi

# FFmpeg's libraries are opened at run time, once the window is made: the executable must not name
# them, or the dynamic loader maps them and their many dependencies before main().
needed=$(readelf -d "$real" | grep NEEDED || true)
[ -n "$needed" ] || fail "no libraries read from the executable"
case "$needed" in
*libavformat* | *libavcodec* | *libswresample* | *libavutil*) fail "the executable links FFmpeg" ;;
esac

# The lean FFmpeg the build has, if any, beside the executable, where the program looks first.
lean=$(sed -n 's/^VELMORA_FFMPEG_DIR:PATH=//p' "$build/CMakeCache.txt")
for soname in libavutil.so.57 libswresample.so.4 libavcodec.so.59 libavformat.so.59; do
    if [ -f "$lean/$soname" ]; then
        cmp -s "$lean/$soname" "$(dirname "$real")/ffmpeg/$soname" || fail "$soname of the lean FFmpeg not installed"
    fi
done

# --- Which FFmpeg the installed program maps: the lean copy only while Debian's FFmpeg is the build
# its stamp names, Debian's after a security update (until the next build and install).
program_dir=$(dirname "$real")
if [ -f "$lean/libavcodec.so.59" ]; then
    cmp -s "$lean/debian-build-ids" "$program_dir/ffmpeg/debian-build-ids" ||
        fail "the lean FFmpeg's stamp not installed"
fi
# Starts the installed program (offscreen, in a home of its own) and prints the files of FFmpeg's four
# libraries it has mapped, once it has all four, or what it has after a minute; then ends it.
ffmpeg_mapped() {
    local home pid maps= i
    home=$(mktemp -d "$prefix/home.XXXXXX")
    mkdir -m 700 "$home/run"
    mkdir -p "$home/data/Norvane/Velmora"
    printf '[Preferences]\nFirstRun=0\n' >"$home/data/Norvane/Velmora/Velmora.ini"
    (cd "$home" && HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
        XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec "$real" >"$home/log" 2>&1) &
    pid=$!
    for ((i = 0; i < 300; i++)); do
        maps=$(grep -oE '/.*/lib(avutil\.so\.57|swresample\.so\.4|avcodec\.so\.59|avformat\.so\.59)[.0-9]*$' \
            "/proc/$pid/maps" 2>/dev/null | sort -u || true)
        [ "$(grep -c . <<<"$maps")" -lt 4 ] && kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -n "$maps" ] || echo "the program mapped no FFmpeg: $(head -c 600 "$home/log")" >&2
    echo "$maps"
}
# Every one of the four from Debian's packages.
debians_mapped() { # mapped files, case
    [ "$(grep -c . <<<"$1")" -eq 4 ] || fail "$2: not the four libraries mapped: $1"
    while read -r file; do
        case $file in "$prefix"/*) fail "$2: $file mapped rather than Debian's" ;; esac
        dpkg -S "$file" >/dev/null 2>&1 || fail "$2: $file mapped, which is not Debian's"
    done <<<"$1"
}
if [ -f "$program_dir/ffmpeg/debian-build-ids" ]; then
    mapped=$(ffmpeg_mapped)
    [ "$(grep -c . <<<"$mapped")" -eq 4 ] || fail "not the four libraries mapped: $mapped"
    while read -r file; do
        [ "$(dirname "$file")" = "$program_dir/ffmpeg" ] || fail "$file mapped rather than the lean copy"
    done <<<"$mapped"
    # A security update of Debian's libavcodec: the file installed is no longer the build the stamp names.
    sed -i '/libavcodec/s/^[0-9a-f]*/00000000000000000000/' "$program_dir/ffmpeg/debian-build-ids"
    debians_mapped "$(ffmpeg_mapped)" "after an update of Debian's FFmpeg"
else
    debians_mapped "$(ffmpeg_mapped)" "without a lean FFmpeg"
fi

# The desktop entry for Velmora itself, valid, opening files.
entry="$prefix/share/applications/velmora.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
grep -qx 'Exec=velmora %F' "$entry" || fail "Exec line"
for type in audio/mpeg audio/ogg audio/mp4 audio/x-wav application/x-velmora-abook; do
    grep -q "^MimeType=.*$type;" "$entry" || fail "entry lacks $type"
done
[ -s "$prefix/share/icons/hicolor/scalable/apps/velmora.svg" ] || fail "no icon"

# The playlist type: shared-mime-info compiles it and maps *.abook to it.
xml="$prefix/share/mime/packages/velmora-abook.xml"
[ -f "$xml" ] || fail "no MIME type for playlists"
# It must take every rule without a word: it reports a rule it drops on stderr and still exits 0. With
# the prefix among the data folders it has no note to make about the search path either.
said=$(XDG_DATA_DIRS="$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
    update-mime-database "$prefix/share/mime" 2>&1 >/dev/null)
[ -z "$said" ] || fail "update-mime-database: $said"
grep -q '^50:application/x-velmora-abook:\*\.abook$' "$prefix/share/mime/globs2" || fail "*.abook not mapped"
# A playlist under another name (list.xml) is told by its root element: <Audiobook> in no namespace.
grep -qx ' Audiobook application/x-velmora-abook' "$prefix/share/mime/XMLnamespaces" ||
    fail "the root element Audiobook is not mapped"
# The shell extension beside the executable, naming the installed executable (not the build tree's),
# and the installed program offering to register it.
shellext="$(dirname "$real")/VMExt_64.desktop"
[ -f "$shellext" ] || fail "no shell extension beside the executable"
desktop-file-validate "$shellext" || fail "desktop-file-validate rejects the shell extension"
installed_exe=$(realpath -s "$prefix/bin/$(readlink "$prefix/bin/velmora")")
for line in "TryExec=$installed_exe" "Exec=\"$installed_exe\" %F" "Exec=\"$installed_exe\" -Q %F" \
    "Exec=\"$installed_exe\" -I=%f"; do
    grep -qxF "$line" "$shellext" || fail "shell extension lacks the line $line"
done
! grep -qF "$(cd "$build" && pwd)" "$shellext" || fail "the shell extension names the build tree"
for tool in xvfb-run dbus-run-session xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
xvfb-run -a dbus-run-session -- "$(dirname "$0")/check_installed_shellext.sh" "$installed_exe" ||
    fail "the installed program does not register its shell extension"

echo "install layout ok"
