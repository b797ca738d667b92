#!/usr/bin/env bash
# Builds the teardown tests (the image cache and its provider; the update service) under AddressSanitizer
# and UBSan in build-asan/ and runs them. Configures build-asan/ when it is missing; scripts/test.sh runs this whenever
# build-asan/ has been configured.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build-asan/CMakeCache.txt ] ||
    cmake -S tests/asan -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-asan -j4
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 build-asan/tst_image_teardown_asan
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 build-asan/tst_update_teardown_asan
