#!/usr/bin/env bash
# Installs every system and npm package the launcher needs, then configures and
# builds it. Safe to run again: it only installs what is missing.
#
#   tools/setup.sh             the developer's build in build/ (the dev preset)
#   tools/setup.sh PRESET      another of CMakePresets.json's builds
#   tools/setup.sh --packages  the packages only
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  libgtest-dev libgmock-dev
  libcurl4-openssl-dev libssl-dev libzip-dev zlib1g-dev libbz2-dev libbrotli-dev libzstd-dev liblzma-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nodejs
  zip unzip minisign clang libclang-rt-14-dev libcpp-httplib-dev
  xvfb xauth imagemagick xdotool chromium x11-utils openbox
  libbenchmark-dev nlohmann-json3-dev python3 time curl openssl nginx-light shellcheck
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev wixl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

preset="${1:-dev}"
[ "$preset" != --packages ] || exit 0
cmake --preset "$preset"
cmake --build --preset "$preset" ${JOBS:+-j "$JOBS"}
