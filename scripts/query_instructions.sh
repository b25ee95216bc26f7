#!/usr/bin/env bash
# Guest instructions of one collision query on the console's CPU: a ray, a
# sphere and a cone against a mesh of 1000 triangles (bench/query_instructions.cpp),
# counted under qemu-arm with the plugin of scripts/arm_count.sh.
# Argument: an ARM build folder made as scripts/arm-check.sh makes one
# (default build-arm; only the libraries of the 3D layer and below are
# needed). Needs QOR_ARMEL_CACHE (or .cache/armel) holding the sysroot.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-arm}
sysroot=${QOR_ARMEL_CACHE:-$PWD/.cache/armel}/sysroot
. scripts/arm_count.sh
[ -d "$sysroot" ] || { echo "no armel sysroot in $sysroot (scripts/arm-check.sh prepares one)" >&2; exit 1; }
cmake --build "$build" -j 3 --target qor_scene3d qor_platform qor_platform_devices >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plugin=$(ArmCountPlugin "$work")
libs=$sysroot/usr/lib/arm-linux-gnueabi
# The markers must stay at fixed addresses: a position-dependent program.
arm-linux-gnueabi-g++ -march=armv4t -mfloat-abi=soft -Wno-psabi -O3 -DNDEBUG -std=c++17 -no-pie \
  -D_FILE_OFFSET_BITS=64 -I. bench/query_instructions.cpp -o "$work/query_instructions" \
  -Wl,--start-group "$build"/scene3d/libqor_scene3d.a "$build"/graphics/libqor_graphics.a \
  "$build"/renderer/libqor_renderer.a "$build"/core/libqor_core.a "$build"/platform/libqor_platform_devices.a \
  "$build"/platform/libqor_platform.a -Wl,--end-group \
  -Wl,-rpath-link,"$libs":"$sysroot"/lib/arm-linux-gnueabi:"$libs"/pulseaudio \
  "$libs"/libSDL2_mixer.so "$libs"/libSDL2.so "$libs"/libpng.so "$libs"/libz.so "$libs"/liblzo2.so "$libs"/libX11.so -ldl
markers=$(ArmCountMarkers "$work/query_instructions")
for kind in ray sphere cone; do
  out=$(qemu-arm -cpu arm926 -L /usr/arm-linux-gnueabi -E LD_LIBRARY_PATH="$libs:$sysroot/lib/arm-linux-gnueabi:$libs/pulseaudio" \
    -plugin "$plugin,$markers" -d plugin "$work/query_instructions" "$kind" 2>&1)
  queries=$(echo "$out" | awk -F'[ :]+' '/queries/ {print $2}')
  region=$(echo "$out" | awk '/^icount/ {print $5}')
  echo "$out" | grep -E 'queries'
  awk -v k="$kind" -v r="$region" -v q="$queries" 'BEGIN { printf "%s: %.0f instructions per query\n", k, r / q }'
done
