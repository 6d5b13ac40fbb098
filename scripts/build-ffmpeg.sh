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
# Usage: scripts/build-ffmpeg.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
root=$top/.ffmpeg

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

version=$(dpkg-query -W -f='${Version}' libavcodec-dev) # e.g. 7:5.1.9-0+deb12u1
plain=${version#*:} # no epoch: 5.1.9-0+deb12u1
hash=$({ printf '%s\n' "${config[@]}"; echo "$version"; } | sha256sum | cut -c1-10)
dest=$root/$plain-$hash

complete() {
    local lib
    for lib in "${libs[@]}"; do [ -f "$dest/lib/$lib" ] || return 1; done
}

if ! complete; then
    echo "Building a lean FFmpeg $version into $dest"
    start=$(date +%s)
    work=$root/work
    rm -rf "$work"
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$root/sources"

    # Debian's source package through apt with a sources list of our own: apt checks the Release
    # signatures and the files' hashes; the system's own apt configuration is left alone. Kept in
    # sources/ once complete, for a later configuration of the same release.
    dsc=$root/sources/ffmpeg_$plain.dsc
    if [ ! -f "$dsc" ]; then
        keyring=/usr/share/keyrings/debian-archive-keyring.gpg
        printf '%s\n' \
            "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main" \
            "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main" \
            "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main" \
            >"$work/sources.list"
        apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
        "${apt[@]}" update
        mkdir "$work/download"
        (cd "$work/download" && "${apt[@]}" source --download-only "ffmpeg=$version")
        mv "$work/download/"ffmpeg_*.tar.* "$root/sources/" # the .dsc last: it marks them complete
        mv "$work/download/"ffmpeg_*.dsc "$root/sources/"
    fi

    # Unpacks the upstream tarball and applies Debian's patches to it, checking the tarballs against
    # the hashes in the .dsc (which apt checked against the signed index; dpkg-source only warns that
    # without the maintainers' keyring it cannot check the .dsc's own signature).
    dpkg-source -x "$dsc" "$work/src" >"$work/unpack.log" 2>&1 || { cat "$work/unpack.log"; exit 1; }
    mkdir -p "$work/build"
    (
        cd "$work/build"
        "$work/src/configure" --prefix="$work/stage" "${config[@]}" >configure.log ||
            { tail -50 ffbuild/config.log; exit 1; }
        make -j"$(nproc)" >make.log 2>&1 || { tail -50 make.log; exit 1; }
        make install-libs >/dev/null
    )
    mkdir -p "$dest/lib.new"
    for lib in "${libs[@]}"; do
        cp -L "$work/stage/lib/$lib" "$dest/lib.new/$lib"
    done
    rm -rf "$dest/lib"
    mv "$dest/lib.new" "$dest/lib"
    rm -rf "$work"
    # Builds of an earlier release or configuration are no longer looked at.
    find "$root" -mindepth 1 -maxdepth 1 -type d ! -name sources ! -name "$plain-$hash" -exec rm -rf {} +
    echo "Lean FFmpeg built in $(($(date +%s) - start)) s"
fi
ln -sfn "$plain-$hash/lib" "$root/lib"
