#!/usr/bin/env bash
# The console backend's proof without the console. A console test build
# (QOR_PLATFORM=console) is cross-built for the console's CPU (ARMv4T, soft
# float) as scripts/arm-check.sh builds the desktop one, its objects are
# checked for ARMv4T code, and its tests run under qemu-arm against stand-in
# files for the console's devices: the backend's own tests, and qor's
# scripted start, whose frames must be those of the desktop build's qor for
# the console's CPU (build-arm/, which arm-check.sh builds; when it is not
# there, only its qor is built here). Only what the proof needs is built.
#
# Needs the armel sysroot and tools that scripts/arm-check.sh prepares
# ($QOR_ARMEL_CACHE, default .cache/armel). The build goes to build-arm-console/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=${QOR_ARMEL_CACHE:-$root/.cache/armel}
sysroot=$cache/sysroot
reference=build-arm
build=build-arm-console
jobs=${QOR_JOBS:-$(nproc)}
toolchain=$root/cmake/armel-toolchain.cmake
cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQOR_ARMEL_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release
       -DQOR_WERROR=ON -DQOR_BENCH=OFF)

if [ ! -f "$cache/sysroot.done" ] || ! command -v qemu-arm >/dev/null; then
  echo "no armel sysroot in $cache or no qemu-arm: run scripts/arm-check.sh first" >&2
  exit 1
fi

phase_start=$SECONDS
phase() {
  echo "== $1 ($((SECONDS - phase_start)) s since the previous step)"
  phase_start=$SECONDS
}

# A console test build without a folder of stand-ins, or with one that is a
# link to "/", would reach the machine's own devices: it must not configure.
refused=$(mktemp -d)
ln -s / "$refused/root"
for stand_ins in "" "$refused/root"; do
  # The refusal itself is looked for: any other failure to configure proves nothing.
  if out=$(cmake -S . -B "$refused/build" "${cross[@]}" -DQOR_PLATFORM=console -DQOR_CONSOLE_ROOT="$stand_ins" 2>&1) ||
     ! grep -q "needs QOR_CONSOLE_ROOT" <<<"$out"; then
    rm -rf "$refused"
    echo "a console test build configured with QOR_CONSOLE_ROOT=\"$stand_ins\", or failed for another reason:" >&2
    echo "$out" | tail -n 5 >&2
    exit 1
  fi
  rm -rf "$refused/build"
done
rm -rf "$refused"

if [ ! -f "$reference/CMakeCache.txt" ]; then
  cmake -S . -B "$reference" "${cross[@]}" >/dev/null
fi
cmake --build "$reference" -j "$jobs" --target qor
phase "desktop qor for comparison"

cmake -S . -B "$build" "${cross[@]}" -DQOR_PLATFORM=console -DQOR_CONSOLE_REFERENCE="$root/$reference" >/dev/null
cmake --build "$build" -j "$jobs" --target test_platform_console
scripts/armv4t-objects.sh "$build"
phase "console build"

# A run that hangs (the program waiting for input the hardware never feeds)
# fails after ten minutes instead of holding CI for ctest's default 25.
SDL_AUDIODRIVER=dummy QOR_HEADLESS=1 ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
phase "console tests under qemu-arm"
