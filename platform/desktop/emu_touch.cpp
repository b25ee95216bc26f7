// The touchscreen's events and calibration: the text answered for
// "/etc/pointercal", and raw event values worked out backwards from it so
// that the engine's calibration maps them to the pixel that was touched.
#include "platform/desktop/emu_input.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop/clock_stand_in.h"
#include "platform/desktop/emu_input_internal.h"
#include "platform/input_io.h"
#include "platform/regular_file.h"

namespace {

constexpr int TOUCH_EVENT_BYTES = 16;
constexpr uint16_t TOUCH_PRESSURE = 400;
constexpr const char* DEFAULT_POINTERCAL = "6203 0 -1501397 0 -4200 16132680 65536";

std::string pointercalText = DEFAULT_POINTERCAL;
bool pointercalFromTest;

struct Calibration {
    int a, c, e, f;
};

// Seven integers: a larger file, or one that is not a regular file, is
// answered as a missing one.
constexpr int64_t POINTERCAL_FILE_MAX_BYTES = 65536;

bool ReadFileText(const char* path, std::string* out) {
    std::string text;
    if (ReadRegularFile(path, POINTERCAL_FILE_MAX_BYTES, &text) != FILE_ACCEPTED) return false;
    *out = text;
    return true;
}

Calibration StandInCalibration() {
    Calibration cal{6203, -1501397, -4200, 16132680};
    long v[7];
    const char* p = pointercalText.c_str();
    for (long& value : v) {
        char* end = nullptr;
        errno = 0;
        value = std::strtol(p, &end, 10);
        if (end == p || errno != 0 || value < INT_MIN || value > INT_MAX) return cal;
        p = end;
    }
    return {static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[4]), static_cast<int>(v[5])};
}

int64_t FloorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return q;
}

void PutU16(uint8_t* at, int value) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(at, &v, 2);
}

// A program that reads the touchscreen does so every few dozen milliseconds
// (the engine at most every 32 ms); a click only counts while it does. A
// touchscreen keeps nothing for later: a tap that ended before it was read
// is gone, so a click on a screen that reads only the buttons must not reach
// the next screen that reads the touchscreen.
constexpr uint32_t POINTER_READ_GAP_MS = 250;

}  // namespace

void EmuLatchClick(EmuTouch at) {
    EmuInputState& s = emuInput;
    const uint32_t now = EmuClockMs();
    if (!s.touchEverRead || now - s.lastTouchReadMs > POINTER_READ_GAP_MS) return;
    s.latchedTouch = at;
    s.latchedTouchMs = now;
}

int EmuReadTouchEvent(void* buffer, int size) {
    if (size < TOUCH_EVENT_BYTES) return -1;
    EmuInputState& s = emuInput;
    ++s.touchReads;
    const uint32_t now = EmuClockMs();
    s.touchEverRead = true;
    s.lastTouchReadMs = now;
    // A click between two reads counts once, at the next read, when that
    // read comes while the program still reads the touchscreen.
    const EmuTouch clicked = now - s.latchedTouchMs <= POINTER_READ_GAP_MS ? s.latchedTouch : EmuTouch{false, 0, 0};
    s.latchedTouch.down = false;
    const EmuTouch scripted = EmuScriptTouch();
    const EmuTouch t = s.testTouch.down     ? s.testTouch
                       : scripted.down      ? scripted
                       : s.windowTouch.down ? s.windowTouch
                                            : clicked;
    uint8_t event[TOUCH_EVENT_BYTES] = {};
    if (t.down) {
        const Calibration cal = StandInCalibration();
        const int rx = EmuInputRawForPixel(t.x, cal.a, cal.c);
        const int ry = EmuInputRawForPixel(t.y, cal.e, cal.f);
        if (rx >= 0 && ry >= 0) {
            PutU16(event, TOUCH_PRESSURE);
            PutU16(event + 2, rx);
            PutU16(event + 4, ry);
        }
    }
    std::memcpy(buffer, event, TOUCH_EVENT_BYTES);
    return TOUCH_EVENT_BYTES;
}

int InputReadSystemFile(const char* path, char* buffer, int size) {
    if (std::strcmp(path, "/etc/pointercal") != 0 || size <= 0) return -1;
    if (!pointercalFromTest) {
        const char* file = std::getenv("QOR_POINTERCAL");
        if (file && *file && !ReadFileText(file, &pointercalText)) return -1;
    }
    const int n = static_cast<int>(pointercalText.size()) < size ? static_cast<int>(pointercalText.size()) : size;
    std::memcpy(buffer, pointercalText.data(), static_cast<size_t>(n));
    return n;
}

void EmuTouchReset() {
    pointercalText = DEFAULT_POINTERCAL;
    pointercalFromTest = false;
}

void EmuInputSetPointercal(const char* text) {
    pointercalFromTest = text != nullptr;
    pointercalText = text ? text : DEFAULT_POINTERCAL;
}

int EmuInputRawForPixel(int pixel, int k, int o) {
    if (k == 0) return -1;
    const int64_t target = int64_t{pixel} * 65536;
    const int64_t guess = FloorDiv(target - o, k);
    for (int64_t raw = guess - 2; raw <= guess + 2; ++raw) {
        if (raw < 0 || raw > 65535) continue;
        if (FloorDiv(int64_t{k} * raw + o, 65536) == pixel) return static_cast<int>(raw);
    }
    return -1;
}
