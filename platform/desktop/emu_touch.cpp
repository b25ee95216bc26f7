// The touchscreen's events and calibration: the window's clicks kept as taps
// for the program's reads, the text answered for "/etc/pointercal", and raw
// event values worked out backwards from it so that the engine's
// calibration maps them to the pixel that was touched.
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
    // Handed over, not copied: a copy could find no memory where the read did.
    out->swap(text);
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

// A screen that reads the touchscreen does so every few dozen milliseconds
// (the engine at most every 32 ms), however often it reads the buttons. A
// program that has read the buttons for longer than this without reading
// the touchscreen is on a screen that reads only the buttons (the splash, a
// d-pad screen): a click made there, or one still waiting from before, must
// not reach the next screen that reads the touchscreen.
constexpr uint32_t POINTER_READ_GAP_MS = 250;
// A program waiting on the buttons reads them at least every millisecond or
// so (the stand-in's idle wait lasts at most one). A longer gap between two
// reads is time spent away from them (a save, a frame, the machine busy with
// other programs) and counts only this much: clicks made while the program
// is busy after a tap wait for it, however long that takes.
constexpr uint32_t BUTTON_POLL_GAP_MS = 2;
// The console's touchscreen driver keeps taps for the program in order, each
// a press and then a release; so does the stand-in with the window's clicks,
// up to this many events (32 clicks). When full the oldest tap goes.
constexpr int CLICK_QUEUE_EVENTS = 64;
// The engine reads the touchscreen once a sample, then up to eight times
// more at once to average the touch. Reads closer together than this are
// one sample and show the same event: a tap's press is never averaged with
// the next tap's, nor its release taken inside its own sample.
constexpr uint32_t TOUCH_SAMPLE_MS = 16;

struct WindowClicks {
    // Oldest first: a press (down, at its pixel), its release, the next
    // press... The last one kept is a press while `keptDown`.
    EmuTouch events[CLICK_QUEUE_EVENTS];
    int count;
    bool keptDown;
    // The left button as it is now, at the pixel under the mouse.
    EmuTouch held;
    // The event the last sample handed out, while it lasts.
    EmuTouch shown;
    uint32_t shownMs;
    bool showing;
    // The touchscreen was read, and how long the buttons were read since.
    bool touchEverRead;
    uint32_t buttonPollMs;
    uint32_t lastButtonReadMs;
};
WindowClicks clicks;

bool ReadingTouch() { return clicks.touchEverRead && clicks.buttonPollMs <= POINTER_READ_GAP_MS; }

void RemoveEvents(int at, int n) {
    WindowClicks& c = clicks;
    c.count -= n;
    std::memmove(&c.events[at], &c.events[at + n], sizeof(EmuTouch) * static_cast<size_t>(c.count - at));
}

// Full: the oldest tap goes, its press and release together (events take
// turns, so the release follows its press). A release at the front belongs
// to a press the program has seen and stays.
void DropOldestTap() { RemoveEvents(clicks.events[0].down ? 0 : 1, 2); }

void Keep(EmuTouch event) {
    WindowClicks& c = clicks;
    if (c.count == CLICK_QUEUE_EVENTS) DropOldestTap();
    c.events[c.count++] = event;
    c.keptDown = event.down;
}

// The window's touch for a read at `now`: the event this sample began with,
// else the next click waiting, else the left button as it is held now.
EmuTouch WindowTouch(uint32_t now) {
    WindowClicks& c = clicks;
    if (c.showing && now - c.shownMs < TOUCH_SAMPLE_MS) return c.shown;
    c.showing = c.count > 0;
    if (!c.showing) return c.held;
    c.shown = c.events[0];
    c.shownMs = now;
    RemoveEvents(0, 1);
    return c.shown;
}

}  // namespace

void EmuWindowButtonDown(EmuTouch at) {
    clicks.held = at;
    if (at.down && !clicks.keptDown && ReadingTouch()) Keep(at);
}

void EmuWindowButtonMoved(EmuTouch at) { clicks.held = at; }

void EmuWindowButtonUp() {
    clicks.held.down = false;
    if (clicks.keptDown) Keep({false, 0, 0});
}

void EmuTouchButtonsRead() {
    WindowClicks& c = clicks;
    if (!ReadingTouch()) return;
    const uint32_t now = EmuClockMs();
    const uint32_t gap = now - c.lastButtonReadMs;
    c.lastButtonReadMs = now;
    c.buttonPollMs += gap < BUTTON_POLL_GAP_MS ? gap : BUTTON_POLL_GAP_MS;
    if (ReadingTouch()) return;
    c.count = 0;
    c.keptDown = c.showing = false;
}

int EmuReadTouchEvent(void* buffer, int size) {
    if (size < TOUCH_EVENT_BYTES) return -1;
    EmuInputState& s = emuInput;
    ++s.touchReads;
    const uint32_t now = EmuClockMs();
    clicks.touchEverRead = true;
    clicks.buttonPollMs = 0;
    clicks.lastButtonReadMs = now;
    const EmuTouch window = WindowTouch(now);
    const EmuTouch scripted = EmuScriptTouch();
    const EmuTouch t = s.testTouch.down ? s.testTouch : scripted.down ? scripted : window;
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
    clicks = WindowClicks{};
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
