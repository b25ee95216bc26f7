/*
 * Polls the console's buttons and touchscreen and turns them into emulated key codes, joystick
 * state, typed characters and a calibrated pointer. Open must run first. ReadButtons refreshes
 * `buttons`, which IsKeyCodePressed, DecodeButtons and ReadTypedChar then decode. SampleTouch
 * reads the touchscreen at most every 32 ms, averages up to six pressed events through the
 * calibration and keeps the result in lastTouchSample, which calls made within that interval get
 * back. ResetInputDeviceState restores the process-wide calibration, sample, due time and
 * typed-character state.
 */
#include "input_sound/input_device.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/runtime.h"
#include "platform/clock.h"
#include "platform/input_io.h"

InputDevice* inputDevice = nullptr;
// The same set that ResetInputDeviceState writes back; ReadCalibration replaces it only when all
// seven values parse.
TouchCalibration touchCalibration = {6203, 0, -1501397, 0, -4200, 16132680, 65536};
TouchSample lastTouchSample = {0, 0, 0, 0, 0, 0};
// The platform time at which SampleTouch next reads the device; 0 makes the first call read.
uint32_t nextTouchReadMs = 0;
// The character ReadTypedChar last saw, so a held control types once; it becomes 0 once nothing is
// pressed, so the same key can type again.
uint8_t lastTypedChar = 0;

namespace {

constexpr int POINTERCAL_BYTES = 200;
// A read must deliver all 16 bytes, though only the first six (pressure, x, y) are used.
constexpr int TOUCH_EVENT_BYTES = 16;
constexpr int TOUCH_READ_INTERVAL_MS = 32;
constexpr int TOUCH_AVERAGE_COUNT = 6;
constexpr int TOUCH_EXTRA_READS = 8;
constexpr int SCREEN_MAX_X = 319;
constexpr int SCREEN_MAX_Y = 239;

// "/etc/pointercal": seven decimal integers separated by spaces. A file that
// is short, garbled or out of the int range keeps the whole default set: a
// half-read calibration would put every tap somewhere else on the screen.
void ReadCalibration() {
    char text[POINTERCAL_BYTES + 1];
    const int n = InputReadSystemFile("/etc/pointercal", text, POINTERCAL_BYTES);
    // A negative count means there is no file, so the defaults stay.
    if (n < 0) return;
    text[n] = '\0';
    int values[7];
    const char* p = text;
    for (int& value : values) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        // end == p means no digits were found; strtol skips the separating spaces itself, and text
        // after the seventh value is ignored.
        if (end == p || errno != 0 || v < INT_MIN || v > INT_MAX) return;
        value = static_cast<int>(v);
        p = end;
    }
    touchCalibration = {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

// (k * raw + o) >> 16 with an arithmetic shift, worked in 64 bits: a
// calibration file with large factors must not overflow.
int64_t Calibrate(int k, uint16_t raw, int o) {
    const int64_t v = int64_t{k} * raw + o;
    // This rounds toward negative infinity, like the shift: for example, with the defaults and a
    // raw x of 2000, 6203 * 2000 - 1501397 = 10904603, which gives 166.
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

struct TouchEvent {
    uint16_t pressure, rawX, rawY;
};

bool ReadTouchEvent(int fd, TouchEvent& event) {
    uint8_t bytes[TOUCH_EVENT_BYTES];
    if (InputDeviceRead(fd, bytes, TOUCH_EVENT_BYTES) < TOUCH_EVENT_BYTES) return false;
    // The fields are copied in host byte order.
    std::memcpy(&event.pressure, bytes, 2);
    std::memcpy(&event.rawX, bytes + 2, 2);
    std::memcpy(&event.rawY, bytes + 4, 2);
    return true;
}

// Maps a pressed key code to its character: 14 gives 8, 28 and 156 give 10, the listed codes give
// 0, other codes below 32 give 0, and every remaining code is its own character.
int TypedCharOfCode(int code) {
    switch (code) {
        case 14: return 8;
        case 28:
        case 156: return 10;
        case 29:
        case 42:
        case 54:
        case 56:
        case 58:
        case 69:
        case 221: return 0;
        default: break;
    }
    return code < 32 && code != 8 && code != 10 ? 0 : code;
}

}  // namespace

// Most codes test one bit; code 1 needs both volume buttons, and codes 200, 203, 205 and 208 go
// through DecodeButtons so that the diagonal bits count too. Unlisted codes give 0.
int IsKeyCodePressed(uint32_t buttons, int code) {
    auto bit = [buttons](uint32_t mask) { return (buttons & mask) ? 1 : 0; };
    InputState state;
    switch (code) {
        case 1: return bit(BUTTON_VOLUME_UP) && bit(BUTTON_VOLUME_DOWN);
        case 15: return bit(BUTTON_SELECT);
        case 17:
        case 58: return bit(BUTTON_Y);
        case 28: return bit(BUTTON_START);
        case 29:
        case 31: return bit(BUTTON_X);
        case 30:
        case 44: return bit(BUTTON_A);
        case 32:
        case 45: return bit(BUTTON_B);
        case 42: return bit(BUTTON_L);
        case 54: return bit(BUTTON_R);
        case 57: return bit(BUTTON_STICK);
        case 201: return bit(BUTTON_VOLUME_UP);
        case 209: return bit(BUTTON_VOLUME_DOWN);
        case 200:
        case 203:
        case 205:
        case 208: break;
        default: return 0;
    }
    // A local decoder lets a bare button word be decoded without inputDevice.
    InputDevice decoder;
    decoder.buttons = buttons;
    decoder.DecodeButtons(state);
    if (code == 200) return state.y < 0;
    if (code == 208) return state.y > 0;
    if (code == 203) return state.x < 0;
    return state.x > 0;
}

InputDevice::InputDevice()
    : pointerX(100),
      pointerY(100),
      buttons(0),
      gpioFd(-1),
      touchFd(-1),
      pointerVisible(0),
      joystickCount(0),
      freshSample(1),
      lastTouchX(0),
      lastTouchY(0) {}

void InputDevice::Open(int, void*, bool) {
    joystickCount = 1;
    // joystickCount is already 1 here, even if the GPIO device fails to open.
    gpioFd = InputDeviceOpen("/dev/GPIO", false);
    touchFd = InputDeviceOpen("/dev/touchscreen/wm97xx", true);
    if (gpioFd < 0) std::puts("GPIO device not present");
    if (touchFd < 0) std::puts("wm97xx device not present\n");
    else ReadCalibration();
    buttons = 0;
}

void InputDevice::Close() {
    pointerVisible = 1;
    if (gpioFd >= 0) InputDeviceClose(gpioFd);
    if (touchFd >= 0) InputDeviceClose(touchFd);
    gpioFd = -1;
    touchFd = -1;
}

void InputDevice::ReadButtons() {
    // Closing the desktop stand-in's window ends the program the normal way.
    if (InputEndRequested()) {
        SetRuntimeError(RUNTIME_ERROR_NORMAL_END);
        EndProgram();
    }
    // Cleared first, so a failed read reports nothing pressed.
    buttons = 0;
    uint8_t word[4];
    if (InputDeviceRead(gpioFd, word, 4) < 4) {
        std::puts("GPIO READ ERROR");
        return;
    }
    std::memcpy(&buttons, word, 4);
}

void InputDevice::DecodeButtons(InputState& state, int) const {
    auto b = [this](int n) { return static_cast<int>((buttons >> n) & 1u); };
    // Each axis is the three bits on one side minus the three on the other: up-left alone (bit 1)
    // gives x = -1 and y = -1.
    state.x = (b(5) | b(6) | b(7)) - (b(1) | b(2) | b(3));
    state.y = (b(3) | b(4) | b(5)) - (b(0) | b(1) | b(7));
    if (state.x != 0 && state.y != 0) {
        if (b(0) || b(4)) state.x = 0;
        if (b(2) || b(6)) state.y = 0;
    }
    // rx is R minus L, and rz is volume down minus volume up.
    state.rx = b(11) - b(10);
    state.rz = b(17) - b(16);
    // Button i takes the bit order[i]: A, B, X, Y, stick, Start, Select, volume down, volume up,
    // L, R.
    const int order[11] = {12, 13, 14, 15, 18, 8, 9, 17, 16, 10, 11};
    for (int i = 0; i < 11; ++i) state.button[i] = static_cast<uint8_t>(b(order[i]));
}

int InputDevice::SampleTouch(TouchSample& out) {
    out = lastTouchSample;
    const uint32_t now = PlatformTicksMs();
    // The clock wraps after 49.7 days: a due time further ahead than one
    // interval was set before the wrap and has passed.
    if (now < nextTouchReadMs && nextTouchReadMs - now <= static_cast<uint32_t>(TOUCH_READ_INTERVAL_MS)) return 1;
    nextTouchReadMs = now + TOUCH_READ_INTERVAL_MS;
    // From the previous sample, only the movement survives a read that finds no press.
    out.pressed = out.button2 = out.button3 = out.wheel = 0;
    if (touchFd < 0) {
        // Without a touchscreen, the sample is zeroed and 0 is returned, and lastTouchSample is
        // left unchanged.
        out = TouchSample{0, 0, 0, 0, 0, 0};
        return 0;
    }
    TouchEvent event;
    if (!ReadTouchEvent(touchFd, event)) return 0;
    // A pressure of zero is a release, stored as not pressed.
    if (event.pressure == 0) {
        lastTouchSample = out;
        return 1;
    }
    const TouchCalibration& cal = touchCalibration;
    int64_t sumX = Calibrate(cal.a, event.rawX, cal.c);
    int64_t sumY = Calibrate(cal.e, event.rawY, cal.f);
    int n = 1;
    // At most eight more reads, stopping at six pressed events; failed reads and releases are
    // skipped.
    for (int read = 0; read < TOUCH_EXTRA_READS && n < TOUCH_AVERAGE_COUNT; ++read) {
        if (!ReadTouchEvent(touchFd, event) || event.pressure == 0) continue;
        sumX += Calibrate(cal.a, event.rawX, cal.c);
        sumY += Calibrate(cal.e, event.rawY, cal.f);
        ++n;
    }
    // The average is taken in 16.16 as the console does, so it rounds the
    // same way (toward zero, then down).
    const int64_t x = ((sumX * 65536) / n) >> 16;
    const int64_t y = ((sumY * 65536) / n) >> 16;
    // An average outside the 320 x 240 screen leaves pressed at 0 and the pointer where it was.
    if (x >= 0 && x <= SCREEN_MAX_X && y >= 0 && y <= SCREEN_MAX_Y) {
        out.pressed = 1;
        pointerX = static_cast<int>(x);
        pointerY = static_cast<int>(y);
        out.moveX = static_cast<int16_t>(x - lastTouchX);
        out.moveY = static_cast<int16_t>(y - lastTouchY);
        lastTouchX = static_cast<int16_t>(x);
        lastTouchY = static_cast<int16_t>(y);
    }
    lastTouchSample = out;
    return 1;
}

int InputDevice::IsTouchPressed() {
    // Sets freshSample before sampling; the result may be the cached sample from within the last
    // 32 ms.
    freshSample = 1;
    TouchSample sample;
    SampleTouch(sample);
    return sample.pressed;
}

const char* InputDevice::GetJoystickName(int index) const {
    return index >= 0 && index < joystickCount ? "GP2X" : "";
}

void InputDevice::JoystickCommand(int, int, int, int) {}

int InputDevice::ReadTypedChar() {
    ReadButtons();
    int ch = 0;
    // Codes are scanned upward, and the first pressed code with a nonzero character wins.
    for (int code = 0; code <= 254 && ch == 0; ++code)
        if (IsKeyCodePressed(buttons, code)) ch = TypedCharOfCode(code);
    // Holding L or R turns a lowercase letter into uppercase.
    if ((buttons & (BUTTON_L | BUTTON_R)) && ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
    // A repeat of the previous character returns 0.
    if (ch == lastTypedChar) return 0;
    lastTypedChar = static_cast<uint8_t>(ch);
    return ch;
}

void ResetInputDeviceState() {
    touchCalibration = {6203, 0, -1501397, 0, -4200, 16132680, 65536};
    lastTouchSample = TouchSample{0, 0, 0, 0, 0, 0};
    nextTouchReadMs = 0;
    lastTypedChar = 0;
}
