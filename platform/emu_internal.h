// Shared between the stand-in's device emulation and its display.
#pragma once

#include <cstdint>

// Shows a 320 x 240 RGB565 frame: window, headless frame dump, or both.
void EmuShowFrame(const uint16_t* frame);
