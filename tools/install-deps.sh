#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the end-to-end harness need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git python3 openssl
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-tools-dev qt6-tools-dev-tools libqt6svg6-dev qt6-wayland
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtqml-workerscript qml6-module-qtquick-shapes qml6-module-qtqml
  qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel qml6-module-qtqml-models qml6-module-qt5compat-graphicaleffects
  qt6-image-formats-plugins qt6-qpa-plugins qt6-translations-l10n libqt6opengl6-dev
  qcoro-qt6-dev nlohmann-json3-dev libsimdjson-dev qtkeychain-qt6-dev libquazip1-qt6-dev libheif-dev libfontconfig-dev
  libxcb1-dev libxcb-keysyms1-dev libx11-dev libx11-xcb-dev libxkbcommon-dev libgl-dev
  xvfb xauth openbox xdotool xclip x11-utils imagemagick dbus dbus-x11 gnome-keyring
  xdg-utils file libreoffice-calc-nogui chromium
  opencc fonts-noto-cjk fonts-noto-core libjpeg-turbo-progs exiftool
  libgtest-dev libbenchmark-dev libxcb-xtest0-dev libxcb-shm0-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
