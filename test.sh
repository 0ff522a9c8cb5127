#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the plain build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, the 32-bit build, the Windows module
# check and the Windows suites under Wine. Run as root (or with sudo available) on Debian 12;
# without either it names the missing packages and stops.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev googletest
          libocct-modeling-algorithms-dev libocct-data-exchange-dev libtbb-dev
          nlohmann-json3-dev libtinyxml2-dev libcpp-httplib-dev libsimdjson-dev g++-multilib
          g++-mingw-w64-i686 binutils-mingw-w64-i686 libdxflib-dev python3-ezdxf
          libfontconfig-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The browser tests of the live page: a browser with a Japanese font, and node with npm for their
# driver. A node that came from elsewhere is kept.
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
dpkg-query -W -f='${Status}' fonts-ipafont-gothic 2>/dev/null | grep -q "install ok installed" || missing+=(fonts-ipafont-gothic)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "test.sh: these packages are missing and there is no root or sudo to install them: ${missing[*]}" >&2
      echo "test.sh: as root, run: apt-get update && apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    sudo_cmd="sudo"
  fi
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y "${missing[@]}"
fi
# Wine runs the Windows suites; its 32-bit part needs the i386 architecture. Without the
# recommended packages: no display, fonts or media are needed.
wine_missing=0
for p in wine wine32:i386; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || wine_missing=1
done
if [ $wine_missing -eq 1 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "test.sh: Wine is missing and there is no root or sudo to install it" >&2
      echo "test.sh: as root, run: dpkg --add-architecture i386 && apt-get update &&" \
           "apt-get install -y --no-install-recommends wine wine32:i386" >&2
      exit 1
    fi
    sudo_cmd="sudo"
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo_cmd dpkg --add-architecture i386
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends wine wine32:i386
fi

jobs=$(nproc)
for preset in plain sanitize; do
  echo "=== $preset build"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
if [ -x cmake/ci-cross.sh ]; then
  echo "=== 32-bit and Windows builds"
  cmake/ci-cross.sh
fi
echo "all tests passed"
