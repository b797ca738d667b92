#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest, after the formatting and include checks and
# qmllint over every QML module. Window tests run under an Xvfb display started here (offscreen when Xvfb is
# missing), or under the one VELORA_TEST_DISPLAY names; everything else runs headless. With CI set,
# compiler warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh
scripts/check-arrows.sh
scripts/check-qmllint.sh
export QT_QPA_PLATFORM=offscreen

if [ -z "${VELORA_TEST_DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
    display=""
    for number in $(seq 90 130); do
        if [ ! -e "/tmp/.X${number}-lock" ] && [ ! -e "/tmp/.X11-unix/X${number}" ]; then
            display=":${number}"
            break
        fi
    done
    if [ -n "$display" ]; then
        Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
        for _ in $(seq 1 50); do
            [ -e "/tmp/.X11-unix/X${display#:}" ] && break
            sleep 0.1
        done
        export VELORA_TEST_DISPLAY="$display"
    fi
fi

ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)" "$@"

# The suite again under AddressSanitizer and UBSan, once its build directory has been configured or when asked.
if [ -f build-sanitize/CMakeCache.txt ] || [ "${VELORA_SANITIZE:-}" = 1 ]; then
    scripts/sanitize.sh "$@"
fi
# Every fuzz target for a short while, once its build directory has been configured.
if [ -f build-fuzz/CMakeCache.txt ]; then
    scripts/fuzz.sh 25
fi
