// Controls and observations of the desktop stand-in for the console's input
// devices. Only tests and tools use this header; the engine reads the devices
// through platform/input_io.h alone.
#pragma once

#include <cstdint>

// Puts the input stand-in back to its start: both devices present, no
// button held, the screen not touched, the default calibration text, no end
// requested. A loaded input script and the watchdog are not affected.
void EmuInputReset();
// Makes the devices absent (false) or present for the next opens.
void EmuInputSetPresent(bool gpio, bool touchscreen);
// The button word that tests hold (or-ed with the window's keys).
void EmuInputSetButtons(uint32_t buttons);
// Touches the screen at pixel (x, y) until EmuInputRelease. The raw values
// are worked out from the stand-in's calibration so that the engine's
// calibration maps them back to (x, y).
void EmuInputTouch(int x, int y);
void EmuInputRelease();
// The text answered for "/etc/pointercal"; null restores the default text.
void EmuInputSetPointercal(const char* text);
// Reads of the button word and of touch events since the reset.
int EmuInputButtonReads();
int EmuInputTouchReads();
// Asks the program to end, as closing the window does.
void EmuInputRequestEnd();

// Replaces the input script with the file's (as QOR_INPUT_SCRIPT names one
// at the first device open); a bad script ends the process with status 2.
// The watchdog starts here only when QOR_WATCHDOG asks for it.
void EmuInputRunScript(const char* path);
// Every step of the script has run.
bool EmuInputScriptDone();

// The raw touch value for pixel `pixel` of an axis with the calibration's
// scale `k` and offset `o` ((k * raw + o) >> 16 = pixel); -1 when none fits.
int EmuInputRawForPixel(int pixel, int k, int o);
