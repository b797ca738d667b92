#!/usr/bin/env bash
# Runs every fuzz target long: SECONDS each (default 600), otherwise as the test command runs them.
set -euo pipefail
exec "$(dirname "$0")/../scripts/fuzz.sh" "${1:-600}"
