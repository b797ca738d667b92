#!/usr/bin/env bash
# Builds the whole tree under AddressSanitizer and UBSan in build-sanitize/ (configured with
# -DVELORA_SANITIZE=ON when missing) and runs the suite there, window tests on the display VELORA_TEST_DISPLAY
# names (offscreen without one); a fault ends its test with the sanitizer's report. Arguments go to CTest.
# scripts/test.sh runs it once build-sanitize/ is configured, or when VELORA_SANITIZE=1 asks for it.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/tmp}/.cache/velora-ccache}" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
[ -f build-sanitize/CMakeCache.txt ] ||
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
        -DVELORA_SANITIZE=ON -DVELORA_WARNINGS_AS_ERRORS="$([ -n "${CI:-}" ] && echo ON || echo OFF)" >/dev/null
cmake --build build-sanitize --parallel "$(nproc)"
# Qt and the system libraries keep some memory until the process ends; leaks are not what this run looks for.
export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-sanitize --output-on-failure --timeout 900 -j "$(nproc)" "$@"
