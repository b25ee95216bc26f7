#!/usr/bin/env bash
# Checks that every include points down the layers, installs what is missing,
# then builds and runs every test three times: an optimised build, a build
# under AddressSanitizer + UndefinedBehaviorSanitizer, and a cross-build for
# the console's ARM CPU under qemu-arm. The fuzz targets are built with clang
# and run briefly over their seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-layers.sh
scripts/install-deps.sh
jobs=$(nproc)
export SDL_AUDIODRIVER=dummy QOR_HEADLESS=1

echo "== optimised build ($SECONDS s in)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQOR_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build ($SECONDS s in)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_SANITIZE=ON -DQOR_WERROR=ON -DQOR_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
# Leak checking is on: ctest gives every test the suppressions of
# tests/leak_suppressions.txt, which hold only leaks inside the display and
# desktop libraries.
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ARM check ($SECONDS s in)"
scripts/arm-check.sh

# The console backend's own tests, cross-built the same way (only what they need).
echo "== console backend under qemu-arm ($SECONDS s in)"
scripts/console-check.sh

echo "== fuzzing ($SECONDS s in)"
scripts/fuzz.sh 5
echo "== done in $SECONDS s"
