// Calls between the parts of the desktop stand-in: the video devices, the
// display, the input and the sound output.
#pragma once

#include <cstdint>

// Shows a 320 x 240 RGB565 frame: window, headless frame dump, or both.
void EmuShowFrame(const uint16_t* frame);

// Writes the last presented frame as an RGB PNG file; false when it cannot.
bool EmuWriteFramePng(const char* path);
// Takes the window's events: its close, its keys and its mouse.
void EmuPumpWindowEvents();
// Called after every presented frame: the input script goes on.
void EmuInputOnFrame();

// Opens the window now if the run will have one (otherwise at the first
// frame); true when it is open.
bool EmuDecideWindow();
// With an open window: waits up to `ms` for its next event and takes the
// events; false without a window.
bool EmuWaitWindowEvent(int ms);

// Virtual time moved on to `micros`: the sound output mixes what is due.
void EmuAudioAdvance(uint64_t micros);

// The folder the program was started in, kept before main (empty when it
// cannot be told). The program enters its own folder at start-up, after it
// has read the input script; the dump folder and a script's dumps, written
// later, are named from where it was started, as the script was.
const char* EmuStartFolder();
// The folder QOR_DUMP_DIR names, a relative one taken from the start folder;
// null when none is named. The folder is made when missing; `*made` tells
// whether it is there to write to. One that cannot be made is said once.
const char* EmuDumpFolder(bool* made);
