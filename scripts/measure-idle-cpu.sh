#!/usr/bin/env bash
# Measures how much of one core the game uses in a window while it waits for
# the player: the splash, the input choice, the start menu and the map
# waiting for a click, in touch mode and in d-pad mode. The game runs in a
# window on a private Xvfb display, driven there by an input script (a run
# with a window keeps real time), and the process's CPU time is read from
# /proc/PID/task/*/schedstat over SECONDS on each screen (default 5).
#
#   scripts/measure-idle-cpu.sh [SECONDS]
#
# Needs Xvfb (Debian package xvfb, installed when missing) and the optimised
# build (built when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }

if ! command -v Xvfb >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq xvfb
fi
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target qor qor_assets >/dev/null

work=$(mktemp -d)
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own, away from the low numbers a desktop or other tools
# may be using.
display=""
for n in $(seq 90 190); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null && break; sleep 0.05; done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
  xvfb_pid=""
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }

# One run per screen: its script leads there, marks it with a dump and
# ends, so that what is measured is the game waiting, not the script.
reached() { printf 'wait 500 ms\ndump %s/reached.png\n' "$work"; }
touch_steps() {
  echo "press x"; [ "$1" = splash ] && return
  echo "tap 160 120"; [ "$1" = choice ] && return
  echo "tap 230 225"; [ "$1" = menu ] && return
  printf 'wait 600 ms\ntap 225 175\nwait 600 ms\ntap 215 160\n'
}
# The pointer moves a pixel a frame, two after 30 frames held, three after
# 60: these holds take it from the middle to the new game, start and ok
# buttons.
dpad_steps() {
  echo "press x"; [ "$1" = splash ] && return
  echo "wait 1600 ms"; echo "press x"; [ "$1" = choice ] && return
  printf 'hold down\nwait 64 frames\nrelease down\nwait 100 ms\nhold right\nwait 50 frames\nrelease right\n'
  [ "$1" = menu ] && return
  printf 'wait 600 ms\npress x\nwait 600 ms\nhold up\nwait 39 frames\nrelease up\nwait 600 ms\npress x\n'
  printf 'wait 600 ms\nhold left\nwait 15 frames\nrelease left\nhold up\nwait 12 frames\nrelease up\n'
  printf 'wait 600 ms\npress x\n'
}
# The steps that lead to the screen after SCREEN (the splash needs none).
script_for() {
  local mode=$1 screen=$2 previous=""
  case $screen in choice) previous=splash;; menu) previous=choice;; map) previous=menu;; esac
  [ -n "$previous" ] && "${mode}_steps" "$previous"
  reached
}

# Nanoseconds on a processor, summed over the process's threads. (The
# utime and stime of /proc/PID/stat are sampled at the timer tick, which a
# program waking every millisecond meets far more often than its share.)
cpu_nanos() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f", sum }'; }

echo "CPU use of one core over ${seconds} s per screen (window on Xvfb $display):"
for mode in touch dpad; do
  for name in splash choice menu map; do
    rm -f "$work/reached.png"
    script_for "$mode" "$name" >"$work/script"
    (cd build && exec env DISPLAY="$display" QOR_INPUT_SCRIPT="$work/script" QOR_WATCHDOG=0 \
        SDL_AUDIODRIVER=dummy ./qor >"$work/log" 2>&1) &
    game_pid=$!
    for _ in $(seq 600); do [ -e "$work/reached.png" ] || ! kill -0 "$game_pid" 2>/dev/null && break; sleep 0.05; done
    if [ ! -e "$work/reached.png" ]; then echo "$mode: the $name screen was not reached" >&2; cat "$work/log" >&2; exit 1; fi
    sleep 0.5
    before=$(cpu_nanos "$game_pid")
    start=$(date +%s%N)
    sleep "$seconds"
    after=$(cpu_nanos "$game_pid")
    end=$(date +%s%N)
    awk -v m="$mode" -v n="$name" -v used=$((after - before)) -v wall=$((end - start)) \
      'BEGIN { printf "  %-6s %-7s %5.1f %%\n", m, n, 100.0 * used / wall }'
    kill "$game_pid"
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
  done
done
