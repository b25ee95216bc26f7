#!/usr/bin/env bash
# Measures how much of one core the game uses in a window while it waits for
# the player: the splash, the input choice, the start menu and the map
# waiting for a click, in touch mode and in d-pad mode. The game runs in a
# window on a private Xvfb display, driven there by an input script (a run
# with a window keeps real time), and the process's CPU time is read from
# /proc/PID/task/*/schedstat over SECONDS on each screen (default 5).
#
# A loaded machine must not change which screen is measured. The scripts
# step on frames where timing matters, each screen's frame is first taken
# from a run without a window (virtual time: the load changes nothing there),
# and a screen is measured only once the window shows that frame; one that
# is not reached is named and ends the script with status 1.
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

# One run per screen: its script leads there and ends, so that what is
# measured is the game waiting, not the script. Every script first waits for
# the frame that shows the splash and dumps it: a press made earlier would be
# read by start-up, which on a loaded machine outlasts any fixed wait, and
# let go before the splash looks. (Start-up presents the same frames on every
# machine; the first step begins at the first one.)
splash_sync() { printf 'wait %d frames\ndump %s/at-press.png\n' "$splash_wait" "$work"; }
touch_steps() {
  echo "press x"; [ "$1" = splash ] && return
  echo "tap 160 120"; [ "$1" = choice ] && return
  printf 'tap 230 225\nwait 600 ms\ntap 225 175\nwait 600 ms\ntap 215 160\n'
}
# The pointer moves a pixel a frame, two after 30 frames held, three after
# 60: these holds take it from the middle to the new game, start and ok
# buttons.
dpad_steps() {
  echo "press x"; [ "$1" = splash ] && return
  echo "wait 1600 ms"; echo "press x"; [ "$1" = choice ] && return
  printf 'hold down\nwait 64 frames\nrelease down\nwait 100 ms\nhold right\nwait 50 frames\nrelease right\n'
  printf 'wait 600 ms\npress x\nwait 600 ms\nhold up\nwait 39 frames\nrelease up\nwait 600 ms\npress x\n'
  printf 'wait 600 ms\nhold left\nwait 15 frames\nrelease left\nhold up\nwait 12 frames\nrelease up\n'
  printf 'wait 600 ms\npress x\n'
}
# The steps that lead to SCREEN (those to the screen before it, if any), then
# a dump into `ended.png` that tells the script is done.
script_for() {
  local mode=$1 screen=$2 previous=""
  case $screen in choice) previous=splash;; menu) previous=choice;; map) previous=menu;; esac
  splash_sync
  [ -n "$previous" ] && "${mode}_steps" "$previous"
  printf 'wait 500 ms\ndump %s/ended.png\n' "$work"
}

# The last frame dumped into FOLDER.
last_frame() { find "$1" -name 'frame_*.png' | sort | tail -n 1; }
# Becomes the game on `script`, with the same seed every time and every
# frame dumped into `frames` (emptied first), with the settings given: run
# it in a subshell, or in the background, where $! is then the game's.
run_game() {
  rm -rf "$work/frames"; mkdir "$work/frames"
  cd build && exec env "$@" QOR_INPUT_SCRIPT="$work/script" QOR_DUMP_DIR="$work/frames" QOR_SEED=1 \
      SDL_AUDIODRIVER=dummy ./qor >"$work/log" 2>&1
}
run_headless() { (run_game QOR_HEADLESS=1 QOR_WATCHDOG=60) || true; }
# The splash is what the game shows while nobody touches it; the frames it
# presents up to it give the wait before the first press.
printf 'wait 3000 ms\nquit\n' >"$work/script"
run_headless
splash=$(last_frame "$work/frames")
[ -n "$splash" ] || { echo "the game did not start" >&2; cat "$work/log" >&2; exit 1; }
cp "$splash" "$work/splash.png"
splash_wait=$(($(find "$work/frames" -name 'frame_*.png' | wc -l) - 1))
# Each screen's frame: the last one a run without a window presents on its
# script. Two screens in a row alike mean that a step did not take.
at_splash() { [ ! -e "$work/at-press.png" ] || cmp -s "$work/at-press.png" "$work/splash.png"; }
for mode in touch dpad; do
  previous=""
  for name in splash choice menu map; do
    rm -f "$work/at-press.png" "$work/ended.png"
    { script_for "$mode" "$name"; echo quit; } >"$work/script"
    run_headless
    frame=$(last_frame "$work/frames")
    if [ ! -e "$work/ended.png" ] || ! at_splash || { [ -n "$previous" ] && cmp -s "$previous" "$frame"; }; then
      echo "$mode: the script does not lead to the $name screen even without a window" >&2
      cat "$work/log" >&2
      exit 1
    fi
    cp "$frame" "$work/$mode-$name.png"
    previous=$work/$mode-$name.png
  done
done

# Nanoseconds on a processor, summed over the process's threads; fails once
# the process is gone. (The utime and stime of /proc/PID/stat are sampled at
# the timer tick, which a program waking every millisecond meets far more
# often than its share.)
cpu_nanos() {
  { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } |
    awk '{ sum += $1 } END { if (NR == 0) exit 1; printf "%.0f", sum }'
}

# A run that has no window (the display gone, or never opened) runs
# headless, flat out in virtual time: what it costs is not the window's.
window_lost() {
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then echo "the Xvfb display ended"
  elif grep -q "running headless" "$work/log"; then echo "the game could not open its window"
  else return 1; fi
}

# Waits up to 60 s for the window's run to end its script and show SCREEN's
# frame; prints why not otherwise. A still screen presents no frames, so
# dumping each one costs nothing while it is measured.
wait_for_screen() {
  local frame=""
  for _ in $(seq 1200); do
    kill -0 "$game_pid" 2>/dev/null || { echo "the game ended"; return; }
    window_lost && return
    if [ -e "$work/ended.png" ]; then
      at_splash || { echo "the splash was not on screen at the first press"; return; }
      frame=$(last_frame "$work/frames")
      [ -n "$frame" ] && cmp -s "$frame" "$work/$1.png" && return
    fi
    sleep 0.05
  done
  if [ ! -e "$work/ended.png" ]; then echo "its script did not end within 60 s"
  else echo "the window shows another frame than a run without a window ends on"; fi
}

# Names the screen being measured and why its figure cannot be had: the
# display or the game ended while it was measured. Ends the script.
not_measured() {
  local why
  why=$(window_lost) || why="the game ended"
  echo "$mode: the $name screen was not measured: $why" >&2
  cat "$work/log" >&2
  exit 1
}

echo "CPU use of one core over ${seconds} s per screen (window on Xvfb $display):"
for mode in touch dpad; do
  for name in splash choice menu map; do
    rm -f "$work/at-press.png" "$work/ended.png"
    script_for "$mode" "$name" >"$work/script"
    # QOR_HEADLESS=0: a shell that asks for headless runs (as the tests do)
    # must not turn the window off without a word.
    run_game DISPLAY="$display" QOR_HEADLESS=0 QOR_WATCHDOG=0 &
    game_pid=$!
    why=$(wait_for_screen "$mode-$name")
    if [ -n "$why" ]; then echo "$mode: the $name screen was not reached: $why" >&2; cat "$work/log" >&2; exit 1; fi
    sleep 0.5
    before=$(cpu_nanos "$game_pid") || not_measured
    start=$(date +%s%N)
    sleep "$seconds"
    after=$(cpu_nanos "$game_pid") || not_measured
    end=$(date +%s%N)
    if window_lost >/dev/null || ! kill -0 "$game_pid" 2>/dev/null; then not_measured; fi
    awk -v m="$mode" -v n="$name" -v used=$((after - before)) -v wall=$((end - start)) \
      'BEGIN { printf "  %-6s %-7s %5.1f %%\n", m, n, 100.0 * used / wall }'
    # It may have ended since: the figure stands, and the next screen's run
    # names a display that is gone.
    kill "$game_pid" 2>/dev/null || true
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
  done
done
