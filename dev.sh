#!/usr/bin/env bash
# ./dev.sh run   installs what is missing, builds and starts Velmora
# ./dev.sh test  installs what is missing, builds (release and sanitizer trees) and runs every test
# ./dev.sh bench installs what is missing, builds the release tree with the audio fixtures and runs every
#                benchmark, printing its figure: and ratio: lines
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

# The Debian packages, then our lean FFmpeg (built once, into .ffmpeg/, where CMake finds it; when it
# cannot be built, the script says so and the program uses Debian's FFmpeg).
prepare() {
    scripts/install-deps.sh
    scripts/build-ffmpeg.sh
}

configure() { # build-dir extra-cmake-args...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

case "${1:-}" in
run)
    prepare
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j "$jobs" --target velmora
    shift
    exec build/src/velmora "$@"
    ;;
test)
    prepare
    # The release tree proves the warnings-as-errors build and builds the benchmarks (bench/ in it);
    # the tests run in the sanitizer tree, so every run is also checked by ASan, LSan and UBSan.
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF
    cmake --build build -j "$jobs"
    configure build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF
    cmake --build build-asan -j "$jobs"
    cd build-asan
    exec ctest --output-on-failure -j "$jobs"
    ;;
bench)
    prepare
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF
    cmake --build build -j "$jobs"
    # Each folder bench/<name> builds the benchmark bench_<name>; the other programs in build/bench/
    # are helpers that the benchmarks start themselves. One benchmark at a time, so that none measures
    # another's load.
    failed=()
    for dir in bench/*/; do
        name=$(basename "$dir")
        [ -f "$dir/CMakeLists.txt" ] || continue
        program=build/bench/bench_$name
        if [ ! -x "$program" ]; then
            echo "bench_$name: not built" >&2
            failed+=("$name")
            continue
        fi
        echo "# bench_$name"
        # Only the figures and ratios reach the output; what a benchmark says about its work goes to
        # stderr as it is.
        if ! "$program" | grep -E '^(figure|ratio): '; then
            failed+=("$name")
        fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "failed: ${failed[*]}" >&2
        exit 1
    fi
    ;;
*)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
