// Desktop stand-in for the console's input devices.
//
// "/dev/GPIO" answers a 32-bit button word made of the window's keys, the
// buttons a test holds and those of the headless input script.
// "/dev/touchscreen/wm97xx" answers 16-byte events (pressure, raw x, raw y)
// for the window's clicks, kept as taps in the order made, while the left
// mouse button is held inside the window, a test touches or the script taps;
// the raw values are the inverse of the calibration that "/etc/pointercal"
// answers, so the engine maps them back to the pixel.
//
// Settings (environment):
//   QOR_INPUT_SCRIPT=file  drives buttons and touchscreen over time
//   QOR_WATCHDOG=seconds   ends a run whose script makes no progress (status 124)
//   QOR_POINTERCAL=file    answered for "/etc/pointercal" instead of the defaults
#include "platform/desktop/emu_input.h"

#include <cstring>

#include "platform/desktop/clock_stand_in.h"
#include "platform/desktop/emu_control.h"
#include "platform/desktop/emu_input_internal.h"
#include "platform/desktop/emu_internal.h"
#include "platform/input_io.h"

EmuInputState emuInput;

namespace {
constexpr int GPIO_FD = 2000;
constexpr int TOUCH_FD = 2001;
// How long a tap stays down on a screen that presents no frame while it
// waits: such a loop reads the buttons many times a millisecond.
constexpr uint32_t TAP_HOLD_MS = 100;

// A key pressed and let go in the window between two reads of the buttons.
// A program reads the word once for every button it looks at, so the first
// read that shows the tap must not be the only one: the tap stays down for
// every read until the next frame is presented, or for TAP_HOLD_MS on a
// screen that presents none while it waits. Every program loop sees it.
uint32_t KeyTaps() {
    EmuInputState& s = emuInput;
    if (!s.shownTaps && !s.latchedButtons) return 0;
    const uint32_t now = EmuClockMs();
    if (s.shownTaps && (EmuPresentCount() != s.shownTapsFrame || now - s.shownTapsMs >= TAP_HOLD_MS)) s.shownTaps = 0;
    if (s.latchedButtons) {
        s.shownTaps |= s.latchedButtons;
        s.latchedButtons = 0;
        s.shownTapsFrame = EmuPresentCount();
        s.shownTapsMs = now;
    }
    return s.shownTaps;
}
}  // namespace

void EmuInputOnFrame() { EmuScriptRun(); }

int InputDeviceOpen(const char* path, bool) {
    EmuScriptLoad();
    if (std::strcmp(path, "/dev/GPIO") == 0) return emuInput.gpioPresent ? GPIO_FD : -1;
    if (std::strcmp(path, "/dev/touchscreen/wm97xx") == 0) return emuInput.touchPresent ? TOUCH_FD : -1;
    return -1;
}

void InputDeviceClose(int) {}

int InputDeviceRead(int fd, void* buffer, int size) {
    if (fd != GPIO_FD && fd != TOUCH_FD) return -1;
    if (size <= 0) return 0;
    // The window's events are taken when an idle poll waits for them and
    // after every frame, not at each read: a read must cost next to nothing,
    // since the engine polls the buttons hundreds of times in a row.
    EmuClockPoll();
    EmuScriptRun();
    if (fd == TOUCH_FD) return EmuReadTouchEvent(buffer, size);
    ++emuInput.buttonReads;
    EmuTouchButtonsRead();
    const uint32_t word = emuInput.testButtons | emuInput.windowButtons | KeyTaps() | EmuScriptButtons();
    const int n = size < 4 ? size : 4;
    std::memcpy(buffer, &word, static_cast<size_t>(n));
    return n;
}

bool InputEndRequested() { return emuInput.endRequested; }

void EmuInputReset() {
    EmuInputState& s = emuInput;
    s.gpioPresent = s.touchPresent = true;
    s.testButtons = 0;
    s.testTouch = {false, 0, 0};
    s.latchedButtons = s.shownTaps = 0;
    EmuTouchReset();
    s.buttonReads = s.touchReads = 0;
    s.endRequested = false;
}

void EmuInputSetPresent(bool gpio, bool touchscreen) {
    emuInput.gpioPresent = gpio;
    emuInput.touchPresent = touchscreen;
}

void EmuInputSetButtons(uint32_t buttons) { emuInput.testButtons = buttons; }
void EmuInputTouch(int x, int y) { emuInput.testTouch = {true, x, y}; }
void EmuInputRelease() { emuInput.testTouch.down = false; }
int EmuInputButtonReads() { return emuInput.buttonReads; }
int EmuInputTouchReads() { return emuInput.touchReads; }
void EmuInputRequestEnd() { emuInput.endRequested = true; }
