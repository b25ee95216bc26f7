# Shared by the scripts that count the console's instructions under qemu-arm
# (sourced, not run): the counting plugin, built from its source in the
# shared tools, and the marker functions a counted program calls around the
# work it counts, CountBegin and CountEnd (extern "C", never inlined).
#
# QOR_ARM_ICOUNT: the folder of the plugin's source icount.c, for qemu-user
# 7.2; by default ../shared/tools/arm-icount beside the checkout, or beside
# the folder that holds it.

# Echoes the plugin, built into folder $1 when its source is newer.
ArmCountPlugin() {
  local source=${QOR_ARM_ICOUNT:-}
  local candidate
  for candidate in ../shared/tools/arm-icount ../../shared/tools/arm-icount; do
    [ -n "$source" ] || [ ! -f "$candidate/icount.c" ] || source=$candidate
  done
  [ -f "$source/icount.c" ] || { echo "no icount.c of the arm-icount tool found: set QOR_ARM_ICOUNT" >&2; return 1; }
  mkdir -p "$1"
  [ "$1/libicount.so" -nt "$source/icount.c" ] || gcc -O2 -shared -fPIC "$source/icount.c" -o "$1/libicount.so"
  echo "$1/libicount.so"
}

# Echoes the plugin's marker arguments for program $1: "begin=0x...,end=0x...".
ArmCountMarkers() {
  local begin end
  begin=$(arm-linux-gnueabi-nm "$1" | awk '$3 == "CountBegin" {print $1}')
  end=$(arm-linux-gnueabi-nm "$1" | awk '$3 == "CountEnd" {print $1}')
  [ -n "$begin" ] && [ -n "$end" ] || { echo "no CountBegin/CountEnd in $1" >&2; return 1; }
  echo "begin=0x$begin,end=0x$end"
}
