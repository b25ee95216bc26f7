// Calls between the parts of the desktop stand-in: the video devices, the
// display and the input.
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
