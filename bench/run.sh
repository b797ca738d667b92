#!/usr/bin/env bash
# Builds and runs every benchmark; the large database is built once in $VELORA_BENCH_DIR (default /tmp), with
# $VELORA_BENCH_IMAGES images (default 2,000). Every figure is printed beside its baseline from the same run,
# with the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
for bench in bench_upgrade bench_store bench_clear bench_history bench_response bench_editing bench_workspace bench_memory bench_scroll \
    bench_startup bench_update bench_idle; do
    echo "== $bench"
    QT_QPA_PLATFORM=offscreen "build/bench/$bench"
done
# Work said to be off the UI thread, again with two busy processes per core: its stalls against an idle loop.
for bench in bench_response bench_editing bench_update; do
    echo "== $bench under load"
    VELORA_BENCH_LOAD=2 QT_QPA_PLATFORM=offscreen "build/bench/$bench"
done
# The idle window as a user's desktop draws it: a real window system, the software renderer.
if command -v xvfb-run >/dev/null 2>&1; then
    echo "== bench_idle under Xvfb"
    QT_QUICK_BACKEND=software xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/bench_idle
    # The intro as it reaches the display, with the display's own renderer.
    echo "== bench_intro_frames under Xvfb"
    xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/bench_intro_frames
fi
