#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or runs with.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev liblzo2-dev libucl-dev
  libpugixml-dev libsqlite3-dev libsdl2-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-nanum
  libmpg123-dev lame libc-bin locales
  # The desktop tests: a virtual X server, input and window captures, the keyboard map, and the
  # core fonts a desktop's X server has (without them the message-box program can draw no box).
  xvfb xdotool x11-apps x11-xserver-utils xfonts-base
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
