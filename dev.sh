#!/usr/bin/env bash
# ./dev.sh run   installs what is missing, builds and starts Velmora
# ./dev.sh test  installs what is missing, builds (release and sanitizer trees) and runs every test
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

configure() { # build-dir extra-cmake-args...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

case "${1:-}" in
run)
    scripts/install-deps.sh
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j "$jobs" --target velmora
    shift
    exec build/src/velmora "$@"
    ;;
test)
    scripts/install-deps.sh
    # The release tree proves the warnings-as-errors build and builds the benchmarks (bench/ in it);
    # the tests run in the sanitizer tree, so every run is also checked by ASan, LSan and UBSan.
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF
    cmake --build build -j "$jobs"
    configure build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF
    cmake --build build-asan -j "$jobs"
    cd build-asan
    exec ctest --output-on-failure -j "$jobs"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
