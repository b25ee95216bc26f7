#!/bin/sh
# Runs an armel program under qemu-arm:
#   scripts/qemu-arm-run.sh [--sysroot DIR] PROGRAM [ARGS...]
# DIR holds Debian's armel libraries (scripts/arm-check.sh prepares it); the C
# library and its loader are the cross toolchain's. A program started by an
# emulated one is given the same folder in QOR_ARM_SYSROOT.
#
# A host without binfmt handlers cannot exec an ARM file, yet GoogleTest's
# threadsafe death tests execute their own argv[0] again: the guest is given
# qemu-arm-rerun.sh as argv[0] (qemu's -0), which starts QOR_ARM_PROGRAM
# under the emulator once more. Tests that start another of the project's
# programs put QOR_ARM_LAUNCHER (this script) in front of it.
set -eu
if [ "${1:-}" = --sysroot ]; then
  QOR_ARM_SYSROOT=$2
  shift 2
fi
: "${QOR_ARM_SYSROOT:?no armel sysroot: give --sysroot DIR}"
[ $# -ge 1 ] || { echo "usage: $0 [--sysroot DIR] PROGRAM [ARGS...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath -- "$1")
shift
libs=$QOR_ARM_SYSROOT/usr/lib/arm-linux-gnueabi:$QOR_ARM_SYSROOT/lib/arm-linux-gnueabi
libs=$libs:$QOR_ARM_SYSROOT/usr/lib/arm-linux-gnueabi/pulseaudio
exec qemu-arm -L /usr/arm-linux-gnueabi \
  -E LD_LIBRARY_PATH="$libs" \
  -E QOR_ARM_SYSROOT="$QOR_ARM_SYSROOT" \
  -E QOR_ARM_PROGRAM="$program" \
  -E QOR_ARM_LAUNCHER="$here/qemu-arm-run.sh" \
  -0 "$here/qemu-arm-rerun.sh" "$program" "$@"
