#!/usr/bin/env bash
# Runs qmllint over every QML module of the configured build (./build) and fails, printing its findings, on
# any warning: an untyped or unknown property, an unqualified lookup, an import that does not resolve.
set -euo pipefail
cd "$(dirname "$0")/.."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
cmake --build build --target all_qmllint -- -k 0 >"$log" 2>&1 || status=$?
if ((status != 0)) || grep -q '^Warning:' "$log"; then
    grep -v '^\[[0-9]*/[0-9]*\] ' "$log"
    echo "qmllint found problems in the QML modules (above)."
    exit 1
fi
echo "qmllint: every QML module is clean."
