#!/usr/bin/env bash
# Installs the built .deb into a fresh Debian 12 root and starts the installed program there, headless:
# `velora --version`, then a short offscreen start that loads the window and every QML module. It proves
# that the package's dependencies are complete. Slow (it downloads a minimal system), so it is not part of
# the test command.
#
#   scripts/check-deb-fresh-root.sh [PATH_TO_DEB] [LOG_FILE]
#
# The root comes from the Debian mirror this machine is configured with (/etc/apt/sources.list*), built by
# mmdebstrap (installed when missing); it needs root. The default package is the newest dist/velora_*.deb,
# the default log build/fresh-root.log.
set -euo pipefail
cd "$(dirname "$0")/.."

deb="${1:-$(ls -t dist/velora_*.deb 2>/dev/null | head -n1 || true)}"
log="${2:-build/fresh-root.log}"
[ -f "$deb" ] || { echo "no .deb: build one with scripts/package.sh" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run as root (mmdebstrap and chroot need it)" >&2; exit 2; }
command -v mmdebstrap >/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap
deb="$(realpath "$deb")"
mkdir -p "$(dirname "$log")"

# The configured mirror of the main archive, in either source format.
mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -oE 'https?://[^ ]+/debian/?( |$)' | head -n1 | tr -d ' ' || true)"
mirror="${mirror:-http://deb.debian.org/debian}"

root="$(mktemp -d /tmp/velora-fresh-root-XXXXXX)"
trap 'rm -rf "$root"' EXIT

{
    echo "== $(date -u +%FT%TZ) fresh Debian 12 root from $mirror"
    echo "== package: $(basename "$deb") ($(dpkg-deb -f "$deb" Version))"
    # Only what apt needs; the package must bring everything else itself.
    mmdebstrap --mode=root --variant=apt --skip=cleanup/tmp \
        --customize-hook="copy-in $deb /tmp" \
        --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/$(basename "$deb")" \
        --customize-hook='chroot "$1" dpkg --verify velora && echo "== dpkg --verify velora: clean"' \
        --customize-hook='chroot "$1" sh -c "! ldd /usr/lib/velora/velora | grep \"not found\"" && echo "== ldd: every library found"' \
        --customize-hook='echo "== velora --version"; chroot "$1" velora --version' \
        --customize-hook='echo "== velora --help (first line)"; chroot "$1" velora --help | head -n1' \
        --customize-hook='echo "== offscreen start"; chroot "$1" env HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="velora.*.info=true" timeout 120 velora --quit-after-start; echo "== offscreen start exit code: $?"' \
        bookworm "$root" "$mirror"
    echo "== $(date -u +%FT%TZ) done"
} 2>&1 | tee "$log"
grep -q '^== offscreen start exit code: 0$' "$log"
