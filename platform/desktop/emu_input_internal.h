// Shared by the parts of the desktop input stand-in: the devices
// (emu_input.cpp), the input script (emu_input_script.cpp) and its watchdog
// (emu_watchdog.cpp), the window's keyboard and mouse (emu_keyboard.cpp),
// and the touchscreen's events and calibration (emu_touch.cpp).
#pragma once

#include <atomic>
#include <cstdint>

// Bits of the button word.
enum EmuButtonMask : uint32_t {
    B_UP = 1u << 0, B_UPLEFT = 1u << 1, B_LEFT = 1u << 2, B_DOWNLEFT = 1u << 3,
    B_DOWN = 1u << 4, B_DOWNRIGHT = 1u << 5, B_RIGHT = 1u << 6, B_UPRIGHT = 1u << 7,
    B_START = 1u << 8, B_SELECT = 1u << 9, B_L = 1u << 10, B_R = 1u << 11,
    B_A = 1u << 12, B_B = 1u << 13, B_X = 1u << 14, B_Y = 1u << 15,
    B_VOLUP = 1u << 16, B_VOLDOWN = 1u << 17, B_STICK = 1u << 18,
};

// A touch of the screen at pixel (x, y).
struct EmuTouch {
    bool down;
    int x, y;
};

// What the devices answer, from every source.
struct EmuInputState {
    bool gpioPresent = true;
    bool touchPresent = true;
    uint32_t testButtons = 0;
    EmuTouch testTouch = {false, 0, 0};
    int buttonReads = 0;
    int touchReads = 0;
    std::atomic<bool> endRequested{false};
    uint32_t windowButtons = 0;
    // Keys pressed in the window since the last read of the buttons, and the
    // taps that a read has shown: those stay down for the rest of that frame
    // (emu_input.cpp).
    uint32_t latchedButtons = 0;
    uint32_t shownTaps = 0;
    int shownTapsFrame = 0;
    uint32_t shownTapsMs = 0;
};
extern EmuInputState emuInput;

// The input script: loaded (from QOR_INPUT_SCRIPT) at the first device open
// or read, run on whenever the program reads a device or presents a frame.
void EmuScriptLoad();
void EmuScriptRun();
// What the script holds down and touches at the moment.
uint32_t EmuScriptButtons();
EmuTouch EmuScriptTouch();
// Ends the run with status 2, naming the file and line.
[[noreturn]] void EmuScriptError(const char* file, int line, const char* why);
// A decimal number lo..hi that is the whole word.
bool EmuParseInt(const char* word, int lo, int hi, int* out);

// The watchdog: armed once a script is given (30 s by default) or when
// QOR_WATCHDOG asks for it; every step the script completes is progress.
void EmuWatchdogArm(bool withScript);
void EmuWatchdogProgress(uint32_t nowMs);
// Virtual time moved on to `nowMs`: ends the run when it has made no
// progress for the watchdog's time.
void EmuWatchdogCheck(uint32_t nowMs);


// One touchscreen event (16 bytes) for the touch the sources give; -1 when
// `size` cannot hold it.
int EmuReadTouchEvent(void* buffer, int size);
// The program read the buttons: one that goes on reading them without the
// touchscreen is on a screen that reads only the buttons.
void EmuTouchButtonsRead();
// The window's left button went down at screen pixel `at` (not down outside
// the screen), moved to `at` while held, or went up. Clicks made while the
// program reads the touchscreen are kept for its reads, in order.
void EmuWindowButtonDown(EmuTouch at);
void EmuWindowButtonMoved(EmuTouch at);
void EmuWindowButtonUp();
// Puts the touchscreen back to its start: the calibration text of the
// console's factory, the left button up, no clicks waiting, never read.
void EmuTouchReset();
