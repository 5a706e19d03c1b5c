#!/usr/bin/env bash
# Installs the Debian packages Plim needs, if any is missing, then configures
# and builds one build tree. Usage: scripts/setup.sh BUILD_DIR [cmake options...]
# PLIM_EXTRA_PACKAGES names more packages a build needs (scripts/windows.sh); PLIM_JOBS caps the
# parallel jobs of the builds and test runs (default: one per core).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
shift

packages=(cmake ninja-build g++ pkg-config libsdl2-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev libstb-dev libfreetype-dev fonts-dejavu-core zlib1g-dev lintian man-db
          libtomlplusplus-dev libtinygltf-dev libx11-dev xvfb xdotool clang libclang-rt-14-dev dpkg-dev file desktop-file-utils appstream
          ${PLIM_EXTRA_PACKAGES:-})
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja "$@"
fi
cmake --build "$build" --parallel "${PLIM_JOBS:-$(nproc)}"
