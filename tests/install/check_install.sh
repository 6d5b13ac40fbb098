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
update-mime-database "$prefix/share/mime" >/dev/null
grep -q '^50:application/x-velmora-abook:\*\.abook$' "$prefix/share/mime/globs2" || fail "*.abook not mapped"
echo "install layout ok"
