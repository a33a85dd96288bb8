#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds into build/. Extra arguments go to cmake's configure.
# SETUP_TARGETS (space-separated) builds only those targets and installs only
# what building and running the program needs; empty installs and builds all.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the program needs to be built and to run.
BUILD_PACKAGES=(
  build-essential cmake pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  qt6-base-dev libmpv-dev libass-dev libuchardet-dev
  # Subtitle fonts: Latin, Greek, Cyrillic, Hebrew and Arabic (DejaVu),
  # Chinese, Japanese and Korean, Thai, Devanagari.
  fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-loma-otf fonts-lohit-deva
  # The desktop's disk service: safe removal of the PSP (unmount, power off).
  udisks2
)
# What the tests, the sanitizer and fuzz builds and the package checks need.
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  xvfb at-spi2-core python3-pyatspi openbox
  dpkg-dev file lintian dbus-daemon appstream desktop-file-utils
)
# Building chosen targets only (the program itself) needs no test tools.
PACKAGES=("${BUILD_PACKAGES[@]}")
[ -z "${SETUP_TARGETS:-}" ] && PACKAGES+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
if [ -n "${SETUP_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" -j"$(nproc)" --target ${SETUP_TARGETS}
else
  cmake --build "$BUILD_DIR" -j"$(nproc)"
fi
