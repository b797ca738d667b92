#!/usr/bin/env bash
# Builds the release packages from this tree into dist/:
#   Velora-{version}-linux-x86_64.zip   the portable package the update flow installs: one folder holding
#                                        velora and qmv_updater
#   velora_{version}_amd64.deb          the program, its menu entry, icons, manual page and AppStream
#                                        metadata; the package manager updates it, so it ships no updater
# The update source is taken from the environment, as the build settings of the same names:
#   VELORA_UPDATE_METADATA_URL, VELORA_UPDATE_PUBLIC_KEY (both empty: the packages check for no updates).
# VELORA_PACKAGE_BUILD_DIR names the build folder (default build-release, configured here as Release);
# VELORA_JOBS limits the build's parallel jobs (default: every core). --lint runs lintian on the .deb.
# The release notes (the .deb's changelog and the AppStream releases) come from packaging/linux/changelog,
# whose newest entry must be this version.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

lint=false
[ "${1:-}" = "--lint" ] && lint=true

packages=(clang-14 cmake ninja-build ccache pkg-config zip dpkg-dev librsvg2-bin binutils)
$lint && packages+=(lintian)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The libraries and Qt packages the build needs come with the ordinary set-up.
scripts/setup.sh --packages-only

build="${VELORA_PACKAGE_BUILD_DIR:-build-release}"
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/tmp}/.cache/velora-ccache}" CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# Debian's hardening flags (fortified functions, stack protector, PIE, full RELRO with immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14
fi
cmake "$build" -DVELORA_UPDATE_METADATA_URL="${VELORA_UPDATE_METADATA_URL:-}" \
    -DVELORA_UPDATE_PUBLIC_KEY="${VELORA_UPDATE_PUBLIC_KEY:-}" \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" --parallel "${VELORA_JOBS:-$(nproc)}" --target velora qmv_updater

program="$build/src/app/velora"
updater="$build/src/app/qmv_updater"
version="$("$program" --version | awk '{print $2}')"
changelog=packaging/linux/changelog
changelog_version="$(sed -n '1s/^velora (\([^)]*\)).*/\1/p' "$changelog")"
if [ "$changelog_version" != "$version" ]; then
    echo "packaging/linux/changelog begins with $changelog_version, the program is $version" >&2
    exit 1
fi
arch="$(dpkg --print-architecture)"
dist="$root/dist"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$dist"

# Installs a stripped program with the modes a package must have.
install_program() {
    install -D -m 0755 "$1" "$2"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$2"
}

# --- The portable package ---------------------------------------------------------------------------
portable="$work/portable/Velora-$version"
install_program "$program" "$portable/velora"
install_program "$updater" "$portable/qmv_updater"
zip_name="Velora-$version-linux-$(uname -m).zip"
rm -f "$dist/$zip_name"
(cd "$work/portable" && zip -q -r -X "$dist/$zip_name" "Velora-$version")

# --- The Debian package -----------------------------------------------------------------------------
deb="$work/deb"
app_id="app.velora.Velora"
install_program "$program" "$deb/usr/lib/velora/velora"
# No updater here: both the program and the updaters read this as "the package manager owns this folder".
printf 'This folder belongs to the velora package; apt updates it.\n' >"$deb/usr/lib/velora/installed-by-package-manager"
chmod 0644 "$deb/usr/lib/velora/installed-by-package-manager"
mkdir -p "$deb/usr/bin"
ln -s ../lib/velora/velora "$deb/usr/bin/velora"
install -D -m 0644 packaging/linux/$app_id.desktop "$deb/usr/share/applications/$app_id.desktop"
install -D -m 0644 packaging/linux/velora.svg "$deb/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
for size in 16 22 24 32 48 64 128 256 512; do
    icon="$deb/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    mkdir -p "$(dirname "$icon")"
    rsvg-convert -w "$size" -h "$size" packaging/linux/velora.svg -o "$icon"
    chmod 0644 "$icon"
done
# The AppStream releases, newest first, from the changelog's entries: their version, date and items.
releases="$(awk '
    function escape(text) { gsub(/&/, "\\&amp;", text); gsub(/</, "\\&lt;", text); gsub(/>/, "\\&gt;", text); return text }
    function flush() { if (item != "") { items = items "          <li>" escape(item) "</li>\n"; item = "" } }
    /^velora \(/ { version = $2; gsub(/[()]/, "", version); items = ""; next }
    /^  \* / { flush(); item = substr($0, 5); next }
    /^    / { sub(/^ +/, ""); item = item " " $0; next }
    /^ -- / {
        flush()
        line = $0; sub(/.*>  /, "", line)
        cmd = "date -u -d \"" line "\" +%Y-%m-%d"; cmd | getline day; close(cmd)
        printf "    <release version=\"%s\" date=\"%s\">\n      <description>\n        <ul>\n%s        </ul>\n      </description>\n    </release>\n", version, day, items
    }' "$changelog")"
mkdir -p "$deb/usr/share/metainfo"
awk -v releases="$releases" '/@RELEASES@/ { print releases; next } { print }' \
    packaging/linux/$app_id.metainfo.xml >"$deb/usr/share/metainfo/$app_id.metainfo.xml"
chmod 0644 "$deb/usr/share/metainfo/$app_id.metainfo.xml"
install -D -m 0644 packaging/linux/copyright "$deb/usr/share/doc/velora/copyright"
install -D -m 0644 packaging/linux/lintian-overrides "$deb/usr/share/lintian/overrides/velora"
gzip -9n <"$changelog" >"$deb/usr/share/doc/velora/changelog.gz"
mkdir -p "$deb/usr/share/man/man1"
sed -e "s/@VERSION@/$version/" packaging/linux/velora.1 | gzip -9n >"$deb/usr/share/man/man1/velora.1.gz"
chmod 0644 "$deb/usr/share/doc/velora/changelog.gz" "$deb/usr/share/man/man1/velora.1.gz"

# Shared-library dependencies as the binaries link them, plus what Qt loads at run time: the QML modules
# the views import, the window-system and image-format plugins, and a font with Chinese glyphs.
mkdir -p "$work/shlibs/debian"
printf 'Source: velora\n\nPackage: velora\nArchitecture: any\n' >"$work/shlibs/debian/control"
shlib_depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O "$deb/usr/lib/velora/velora" |
    sed -n 's/^shlibs:Depends=//p')"
runtime_depends="qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts,
 qml6-module-qtquick-window, qml6-module-qtquick-dialogs, qml6-module-qtquick-templates,
 qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qt-labs-folderlistmodel, qt6-qpa-plugins,
 qt6-image-formats-plugins, fonts-noto-cjk, fonts-noto-color-emoji, xdg-utils"
installed_size="$(du -k -s --apparent-size "$deb/usr" | cut -f1)"
mkdir -p "$deb/DEBIAN"
cat >"$deb/DEBIAN/control" <<EOF
Package: velora
Version: $version
Architecture: $arch
Maintainer: Velora <support@velora.app>
Installed-Size: $installed_size
Depends: $shlib_depends, $(echo "$runtime_depends" | tr -d '\n')
Section: graphics
Priority: optional
Homepage: https://velora.app
Description: chat-shaped workspace for making images with an image API
 Velora makes images with an OpenAI-compatible image API in a workspace
 shaped like a chat: write a prompt, attach reference images, pick a size
 and a quality, and the answers come back as images in the conversation.
 .
 Sessions, messages and every image are kept in a local SQLite database.
 Images can be repainted in a brushed region, extended on their sides and
 saved to the Downloads folder.
EOF
(cd "$deb" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
find "$deb" -type d -exec chmod 0755 {} +
deb_name="velora_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$dist/$deb_name" >/dev/null

echo "Portable package: dist/$zip_name ($(du -h "$dist/$zip_name" | cut -f1))"
echo "Debian package:   dist/$deb_name ($(du -h "$dist/$deb_name" | cut -f1))"
if $lint; then
    lintian --pedantic -I --tag-display-limit 0 "$dist/$deb_name"
fi
