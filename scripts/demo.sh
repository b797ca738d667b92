#!/usr/bin/env bash
# Runs Velora against the local image service (no API key needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build/tools/image-service/velora-image-service --port 0 > /tmp/velora-image-service.log &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
    grep -q "Listening on" /tmp/velora-image-service.log 2>/dev/null && break
    sleep 0.1
done
origin=$(sed -n 's/^Listening on //p' /tmp/velora-image-service.log | head -n 1)
OPENAI_BASE_URL="$origin" OPENAI_API_KEY="local-demo" build/src/app/velora "$@"
