#!/usr/bin/env bash
# Sets up, builds and starts Velora. Arguments go to the app.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/src/app/velora "$@"
