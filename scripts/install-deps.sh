#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
# Usage: scripts/install-deps.sh
set -euo pipefail

packages=(
  g++ g++-multilib cmake ninja-build ccache mold
  clang-16 libclang-rt-16-dev lld-16 llvm-16
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libexpat1-dev libfreetype-dev libpng-dev
  libsndfile1-dev
  libegl-dev libgl-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri libglx-mesa0 libx11-dev libxtst-dev xvfb xauth
  libcairo2-dev libfontconfig-dev fonts-dejavu-core fonts-liberation
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
