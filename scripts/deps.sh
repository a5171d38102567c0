#!/usr/bin/env bash
# Installs what building, running and testing Pomelyn needs on Debian 12, skipping what is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-4-dev libwebkitgtk-6.0-dev libepoxy-dev libvips-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth dbus dbus-x11 at-spi2-core libx11-6 libxtst6 libgl1-mesa-dri libegl-mesa0
  imagemagick xdotool
  shared-mime-info desktop-file-utils appstream lintian file weston gsettings-desktop-schemas
  python3 libglib2.0-bin gettext
  libheif-examples libjxl-tools libvips-tools python3-gi gir1.2-gtk-4.0 gir1.2-atspi-2.0
)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
