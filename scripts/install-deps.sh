#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when all are there.
set -euo pipefail
pkgs=(build-essential cmake pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev valgrind libboost-graph-dev
      libsdl2-dev libsdl2-mixer-dev libx11-dev libpng-dev zlib1g-dev liblzo2-dev
      clang libclang-rt-14-dev
      libosmesa6-dev libfcl-dev libembree-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
