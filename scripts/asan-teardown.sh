#!/usr/bin/env bash
# Builds the image teardown test with the image cache and provider under AddressSanitizer and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S tests/asan -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-asan
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 build-asan/tst_image_teardown_asan
