#!/bin/sh
# argv[0] of every program that scripts/qemu-arm-run.sh starts: a program that
# executes its argv[0] again (a threadsafe death test) comes back to the
# emulator here.
exec "$(dirname "$0")/qemu-arm-run.sh" "$QOR_ARM_PROGRAM" "$@"
