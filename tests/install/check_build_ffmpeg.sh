#!/usr/bin/env bash
# The lean FFmpeg's build where it cannot be had: it takes its source entries from apt's own sources
# (one-line and deb822 files), and when the archive cannot be reached, or no longer holds the release
# installed, it says so in one line, ends well and leaves no lean copy, so that the set-up goes on with
# Debian's FFmpeg; a later run says it again without going back to the archive. Only local file:
# archives are used: nothing leaves the machine.
# Usage: check_build_ffmpeg.sh <source dir>
set -euo pipefail
script=$1/scripts/build-ffmpeg.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL ($row): $*" >&2; exit 1; }

# An archive of our own holding only another release of ffmpeg's source.
archive=$tmp/archive
mkdir -p "$archive"
cat >"$archive/Sources" <<'END'
Package: ffmpeg
Binary: ffmpeg
Version: 7:0.0.1-1
Maintainer: Nobody <nobody@example.org>
Architecture: any
Format: 3.0 (quilt)
Directory: .
Checksums-Sha256:
 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 0 ffmpeg_0.0.1-1.dsc
END
{
    echo "Date: $(date -Ru)"
    echo "SHA256:"
    echo " $(sha256sum <"$archive/Sources" | cut -d' ' -f1) $(stat -c %s "$archive/Sources") Sources"
} >"$archive/Release"

# Each row: apt's sources as the machine would have them, and what the one line must say.
check() { # row, sources.list text, sources.list.d/test.sources text, expected in the line
    row=$1
    local apt=$tmp/$row/apt out=$tmp/$row/ffmpeg
    mkdir -p "$apt/sources.list.d"
    printf '%s' "$2" >"$apt/sources.list"
    [ -z "$3" ] || printf '%s' "$3" >"$apt/sources.list.d/test.sources"
    printf 'Dir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\n' "$apt/sources.list" \
        "$apt/sources.list.d" >"$apt/apt.conf"
    APT_CONFIG=$apt/apt.conf "$script" "$out" >"$tmp/$row/stdout" 2>"$tmp/$row/stderr" ||
        fail "ended with $?: $(cat "$tmp/$row/stderr")"
    [ "$(wc -l <"$tmp/$row/stderr")" -eq 1 ] || fail "not one line: $(cat "$tmp/$row/stderr")"
    grep -q "^Lean FFmpeg not built (.*$4.*); Velmora uses Debian's FFmpeg" "$tmp/$row/stderr" ||
        fail "the line: $(cat "$tmp/$row/stderr")"
    [ ! -e "$out/lib" ] || fail "a lean copy is left for CMake to find"

    # Again: the same line, and no new attempt at the archive.
    rm -rf "$out/work"
    APT_CONFIG=$apt/apt.conf "$script" "$out" >/dev/null 2>"$tmp/$row/again" || fail "again: ended with $?"
    cmp -s "$tmp/$row/stderr" "$tmp/$row/again" || fail "again: $(cat "$tmp/$row/again")"
    [ ! -e "$out/work" ] || fail "again: went back to the archive"
    echo "ok ($row)"
}

# An archive that cannot be reached.
check unreachable "deb file:$tmp/no-such-archive bookworm main
" "" "could not be fetched"
# The archive, reached through the deb entries of either format (the deb-src entries already there
# are not ours to use), lacks the release installed.
check one-line "# the machine's
deb [trusted=yes] file:$archive ./
deb-src file:$tmp/no-such-archive ./
" "" "Can not find version"
check deb822 "" "# the machine's
Types: deb
URIs: file:$tmp/no-such-archive
Suites: ./
Enabled: no

Types: deb deb-src
URIs: file:$archive
Suites: ./
Trusted: yes
" "Can not find version"
echo "lean FFmpeg build falls back ok"
