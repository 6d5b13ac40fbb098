#!/usr/bin/env bash
# Builds a lean FFmpeg for Velmora: the same release as the installed libavcodec-dev (so the headers we
# compile against describe these libraries exactly), from Debian's own source package, with nothing but
# the file protocol and the demuxers, parsers and decoders of the file types the player takes. Debian's
# build links some 85 further libraries (every video codec, TLS, SVG...) that a player of speech never
# uses but pays for in resident memory.
#
# Installs only the four shared libraries, with their usual sonames, into
#   .ffmpeg/<debian version>-<configuration hash>/lib
# and points the link .ffmpeg/lib (where CMake looks) at it. A folder already built is reused.
#
# Beside them goes the stamp debian-build-ids: the GNU build-id of each of Debian's four libraries
# installed now, which are of the release the lean copy is built from. The program takes the lean copy
# only while those are still the libraries installed (src/playback/engine/leanffmpeg.h): after a
# security update it takes Debian's, until this script has built the new release.
#
# Never fails the set-up: when the lean FFmpeg cannot be had (the archive unreachable, that release gone
# from it, a failed compile), it says so in one line and leaves the link away, and Velmora uses Debian's
# FFmpeg, as the program does anyway without a lean copy. The failure is remembered for that release, so
# that later runs do not wait on the network again; the line says how to try once more.
# Usage: scripts/build-ffmpeg.sh [folder, .ffmpeg unless given]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=$(realpath -m "${1:-$top/.ffmpeg}")

# What the player opens (see src/common/audiofiles.h): .mp3, .ogg, .aac, .mp4, .m4a, .m4b, .wav, and
# what those containers carry. FFmpeg probes the content, so a file's extension does not decide its
# demuxer: each container's usual codecs are here, whatever its name. For mp1/mp2 the fixed-point
# decoders and for mp3 the float one are those Debian's build picks first.
config=(
    --toolchain=hardened
    --enable-shared --disable-static
    --disable-everything --disable-programs --disable-doc --disable-network --disable-autodetect
    --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
    --enable-zlib
    --enable-protocol=file
    --enable-demuxer=mp3,aac,ogg,mov,wav
    --enable-parser=mpegaudio,aac,vorbis,opus,flac,ac3
    --enable-decoder=mp1,mp2,mp3float,aac,alac,vorbis,opus,flac,ac3,eac3
    --enable-decoder=pcm_u8,pcm_s8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be
    --enable-decoder=pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_alaw,pcm_mulaw
)
libs=(libavutil.so.57 libswresample.so.4 libavcodec.so.59 libavformat.so.59)

# Leaves Velmora to Debian's FFmpeg: one line saying why, and no link for CMake or the program to find.
give_up() { # reason
    rm -f "$root/lib"
    echo "Lean FFmpeg not built ($1); Velmora uses Debian's FFmpeg. To try again: rm $failed" >&2
    echo "$1" >"$failed"
    exit 0
}

version=$(dpkg-query -W -f='${Version}' libavcodec-dev) # e.g. 7:5.1.9-0+deb12u1
plain=${version#*:} # no epoch: 5.1.9-0+deb12u1
hash=$({ printf '%s\n' "${config[@]}"; echo "$version"; } | sha256sum | cut -c1-10)
dest=$root/$plain-$hash
failed=$root/$plain-$hash.failed
mkdir -p "$root"

if [ -f "$failed" ]; then
    rm -f "$root/lib"
    echo "Lean FFmpeg not built ($(head -c 300 "$failed")); Velmora uses Debian's FFmpeg. To try again: rm $failed" >&2
    exit 0
fi

complete() {
    local lib
    for lib in "${libs[@]}"; do [ -f "$dest/lib/$lib" ] || return 1; done
}

# The machine's own deb entries as deb-src entries of the same archives, suites, components and keys, in
# the one-line files (sources.list, sources.list.d/*.list) and the deb822 ones (sources.list.d/*.sources):
# the source comes from where the binaries came, through the machine's mirror and apt's own proxy
# settings. Writes <folder>/sources.list and <folder>/parts/.
derive_sources() { # folder
    local out=$1 list parts file n=0
    eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
    mkdir -p "$out/parts"
    : >"$out/sources.list"
    for file in "${list:-}" "${parts:-/nonexistent/}"*.list; do
        [ -f "$file" ] || continue
        awk '{ sub(/#.*/, "") } $1 == "deb" { sub(/^[ \t]*deb[ \t]+/, "deb-src "); print }' "$file" \
            >>"$out/sources.list"
    done
    for file in "${parts:-/nonexistent/}"*.sources; do
        [ -f "$file" ] || continue
        n=$((n + 1))
        # A stanza at a time (paragraph mode); every field but Types as it stands, continuation lines
        # (an inline Signed-By key) with it; stanzas without deb or with Enabled: no left out.
        awk 'BEGIN { RS = ""; FS = "\n" }
            {
                out = ""; deb = 0; enabled = 1; keep = 0
                for (i = 1; i <= NF; i++) {
                    line = $i
                    if (line ~ /^#/) continue
                    if (line ~ /^[ \t]/) { if (keep) out = out "\n" line; continue }
                    field = tolower(line); sub(/:.*/, "", field)
                    value = line; sub(/^[^:]*:[ \t]*/, "", value)
                    keep = field != "types"
                    if (!keep) { if ((" " value " ") ~ /[ \t]deb[ \t]/) deb = 1; continue }
                    if (field == "enabled" && tolower(value) ~ /^no/) enabled = 0
                    out = out (out == "" ? "" : "\n") line
                }
                if (deb && enabled) printf "%sTypes: deb-src\n%s\n", (stanzas++ ? "\n" : ""), out
            }' "$file" >"$out/parts/$n-$(basename "$file")"
    done
    grep -qs '^\(deb-src\|Types: deb-src\)' "$out/sources.list" "$out/parts/"*
}

if ! complete; then
    echo "Building a lean FFmpeg $version into $dest"
    start=$(date +%s)
    work=$root/work
    rm -rf "$work"
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$root/sources"

    # Debian's source package through apt with source entries of our own, in lists and a cache of our
    # own: apt checks the Release signatures and the files' hashes; the system's apt state is left
    # alone. Kept in sources/ once complete, for a later configuration of the same release.
    dsc=$root/sources/ffmpeg_$plain.dsc
    if [ ! -f "$dsc" ]; then
        derive_sources "$work" || give_up "no deb entries in apt's sources to take the source from"
        apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
            -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
        # An archive that cannot be reached fails the update but may not matter: the download decides.
        "${apt[@]}" update >"$work/download.log" 2>&1 || true
        mkdir "$work/download"
        (cd "$work/download" && "${apt[@]}" source --download-only "ffmpeg=$version") >>"$work/download.log" 2>&1 ||
            give_up "Debian's source of ffmpeg $version could not be fetched: $(grep -m1 '^E: ' "$work/download.log" || true); log in $work/download.log"
        mv "$work/download/"ffmpeg_*.tar.* "$root/sources/" # the .dsc last: it marks them complete
        mv "$work/download/"ffmpeg_*.dsc "$root/sources/"
    fi

    # Unpacks the upstream tarball and applies Debian's patches to it, checking the tarballs against
    # the hashes in the .dsc (which apt checked against the signed index; dpkg-source only warns that
    # without the maintainers' keyring it cannot check the .dsc's own signature).
    dpkg-source -x "$dsc" "$work/src" >"$work/unpack.log" 2>&1 ||
        give_up "the source of ffmpeg $version could not be unpacked; log in $work/unpack.log"
    mkdir -p "$work/build"
    cd "$work/build"
    "$work/src/configure" --prefix="$work/stage" "${config[@]}" >configure.log 2>&1 ||
        give_up "FFmpeg's configure failed; log in $work/build/ffbuild/config.log"
    make -j"$(nproc)" >make.log 2>&1 || give_up "the compile failed; log in $work/build/make.log"
    make install-libs >install.log 2>&1 || give_up "the install failed; log in $work/build/install.log"
    cd "$top"
    mkdir -p "$dest/lib.new"
    for lib in "${libs[@]}"; do
        cp -L "$work/stage/lib/$lib" "$dest/lib.new/$lib"
    done
    rm -rf "$dest/lib"
    mv "$dest/lib.new" "$dest/lib"
    rm -rf "$work"
    # Builds of an earlier release or configuration are no longer looked at.
    find "$root" -mindepth 1 -maxdepth 1 -type d ! -name sources ! -name "$plain-$hash" -exec rm -rf {} +
    find "$root" -mindepth 1 -maxdepth 1 -name '*.failed' -delete
    echo "Lean FFmpeg built in $(($(date +%s) - start)) s"
fi

# Debian's libraries installed now: the release the folder's name says, which is the lean copy's.
distribution=$(pkg-config --variable=libdir libavcodec) || give_up "pkg-config does not know Debian's libavcodec"
stamp=
for lib in "${libs[@]}"; do
    id=$(readelf -n "$distribution/$lib" 2>/dev/null | sed -n 's/^ *Build ID: *//p' | head -1)
    [ -n "$id" ] || give_up "no build-id found in Debian's $distribution/$lib"
    stamp+="$id $distribution/$lib"$'\n'
done
if [ "$(cat "$dest/lib/debian-build-ids" 2>/dev/null)"$'\n' != "$stamp" ]; then
    printf '%s' "$stamp" >"$dest/lib/debian-build-ids.new"
    mv "$dest/lib/debian-build-ids.new" "$dest/lib/debian-build-ids"
fi
ln -sfn "$plain-$hash/lib" "$root/lib"
