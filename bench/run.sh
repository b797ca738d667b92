#!/usr/bin/env bash
# Builds and runs every benchmark; the large database is built once in $VELORA_BENCH_DIR (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
for bench in bench_store bench_response bench_workspace bench_scroll bench_startup; do
    echo "== $bench"
    QT_QPA_PLATFORM=offscreen "build/bench/$bench"
done
