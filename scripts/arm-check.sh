#!/usr/bin/env bash
# Cross-builds the project for the console's CPU (ARMv4T, soft float) with
# Debian's armel toolchain, checks that the project's own objects hold no
# ARMv5 instruction, and runs every test program under qemu-arm.
#
# The armel libraries cannot be installed beside the host's, so they are
# fetched with apt-get download, through a private apt state that knows only
# armel, and unpacked into a private sysroot; GoogleTest is built into it from
# Debian's sources. All of it stays in $QOR_ARMEL_CACHE (default .cache/armel)
# for the next run; delete that folder to fetch everything anew.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=${QOR_ARMEL_CACHE:-$root/.cache/armel}
sysroot=$cache/sysroot
build=build-arm
jobs=$(nproc)
toolchain=$root/cmake/armel-toolchain.cmake

# Libraries the program links, their headers, and GoogleTest's sources.
runtime=(libsdl2-2.0-0 libsdl2-mixer-2.0-0 libpng16-16 zlib1g liblzo2-2)
headers=(libsdl2-dev libsdl2-mixer-dev libx11-dev x11proto-dev libpng-dev zlib1g-dev liblzo2-dev)
sources=(googletest)

phase_start=$SECONDS
phase() {
  echo "== $1 ($((SECONDS - phase_start)) s since the previous step)"
  phase_start=$SECONDS
}

install_toolchain() {
  scripts/install-deps.sh
  local missing=()
  command -v arm-linux-gnueabi-g++ >/dev/null || missing+=(g++-arm-linux-gnueabi)
  command -v qemu-arm >/dev/null || missing+=(qemu-user)
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# apt-get with its own lists, cache and (empty) package status, for armel only:
# the host's apt state is never touched.
armel_apt() {
  apt-get -q -o Dir::State="$cache/apt/state" -o Dir::State::status="$cache/apt/status" \
    -o Dir::Cache="$cache/apt/cache" -o APT::Architecture=armel -o APT::Architectures::=armel \
    -o Acquire::Languages=none -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)" "$@"
}

fetch_packages() {
  mkdir -p "$cache/apt/state/lists/partial" "$cache/apt/cache/archives/partial" "$cache/debs"
  touch "$cache/apt/status"
  armel_apt update >/dev/null
  # The libraries that installing these would bring; the C and C++ run-time
  # libraries are left out (the cross toolchain's own must go with its
  # loader), and so are programs and data.
  local deps
  mapfile -t deps < <(armel_apt -s install --no-install-recommends "${runtime[@]}" | awk '/^Inst /{print $2}' |
    grep -xE "lib.*|$(IFS='|'; echo "${runtime[*]}")" | grep -vxE 'libc6|libgcc-s1|libstdc\+\+6')
  rm -f "$cache"/debs/*.deb
  (cd "$cache/debs" && armel_apt download "${deps[@]}" "${headers[@]}" "${sources[@]}" >/dev/null)
}

unpack_sysroot() {
  rm -rf "$sysroot" "$cache/src"
  local deb
  for deb in "$cache"/debs/*.deb; do
    case $(basename "$deb") in
      googletest_*) dpkg-deb -x "$deb" "$cache/src" ;;
      *) dpkg-deb -x "$deb" "$sysroot" ;;
    esac
  done
  # Absolute links point into the sysroot, not at the host's files.
  local link
  find "$sysroot" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    ln -sfn "$sysroot$(readlink "$link")" "$link"
  done
  # Only a static link needs the private requirements (the mixer's codec
  # libraries), and their headers are not fetched.
  sed -i '/^Requires.private:/d' "$sysroot"/usr/lib/arm-linux-gnueabi/pkgconfig/*.pc
}

build_googletest() {
  local src=$cache/src/usr/src/googletest
  cmake -S "$src" -B "$cache/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQOR_ARMEL_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-D_FILE_OFFSET_BITS=64 \
    -DCMAKE_INSTALL_PREFIX="$sysroot/usr" >/dev/null
  cmake --build "$cache/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$cache/googletest-build" >/dev/null
  rm -rf "$cache/googletest-build"
}

install_toolchain
phase "toolchain ready"

stamp="layout 1; runtime: ${runtime[*]}; headers: ${headers[*]}; sources: ${sources[*]}"
if [ "$(cat "$cache/sysroot.done" 2>/dev/null)" != "$stamp" ]; then
  rm -f "$cache/sysroot.done"
  fetch_packages
  unpack_sysroot
  build_googletest
  echo "$stamp" > "$cache/sysroot.done"
fi
phase "armel sysroot ready in $sysroot"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQOR_ARMEL_SYSROOT="$sysroot" \
  -DCMAKE_BUILD_TYPE=Release -DQOR_WERROR=ON -DQOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
scripts/armv4t-objects.sh "$build"
phase "ARM build"

SDL_AUDIODRIVER=dummy QOR_HEADLESS=1 ctest --test-dir "$build" --output-on-failure -j "$jobs"
phase "ARM tests under qemu-arm"
