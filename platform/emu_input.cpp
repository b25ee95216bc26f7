// Desktop stand-in for the console's input devices.
//
// "/dev/GPIO" answers a 32-bit button word made of the window's keys, the
// buttons a test holds and those of the headless input script.
// "/dev/touchscreen/wm97xx" answers 16-byte events (pressure, raw x, raw y)
// while the left mouse button is held inside the window, a test touches or
// the script taps; the raw values are the inverse of the calibration that
// "/etc/pointercal" answers, so the engine maps them back to the pixel.
//
// Settings (environment):
//   QOR_INPUT_SCRIPT=file  drives buttons and touchscreen over time
//   QOR_WATCHDOG=seconds   ends a run whose script makes no progress (status 124)
//   QOR_POINTERCAL=file    answered for "/etc/pointercal" instead of the defaults
#include "platform/emu_input.h"

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/emu_control.h"
#include "platform/emu_internal.h"
#include "platform/input_io.h"

namespace {

// A made-up descriptor for the button device; InputDeviceRead tells the two devices apart only by
// these values, and InputDeviceClose ignores whatever it is given.
constexpr int GPIO_FD = 2000;
constexpr int TOUCH_FD = 2001;
// Every touchscreen read answers exactly this many bytes: pressure, raw x and raw y as 16-bit
// values in the first six bytes, and zeros after them.
constexpr int TOUCH_EVENT_BYTES = 16;
constexpr uint16_t TOUCH_PRESSURE = 400;
// Seven integers; StandInCalibration reads the first, third, fifth and sixth of them, and its
// built-in defaults are these same four values.
constexpr const char* DEFAULT_POINTERCAL = "6203 0 -1501397 0 -4200 16132680 65536";

// Bits of the button word.
enum ButtonMask : uint32_t {
    B_UP = 1u << 0, B_UPLEFT = 1u << 1, B_LEFT = 1u << 2, B_DOWNLEFT = 1u << 3,
    B_DOWN = 1u << 4, B_DOWNRIGHT = 1u << 5, B_RIGHT = 1u << 6, B_UPRIGHT = 1u << 7,
    B_START = 1u << 8, B_SELECT = 1u << 9, B_L = 1u << 10, B_R = 1u << 11,
    B_A = 1u << 12, B_B = 1u << 13, B_X = 1u << 14, B_Y = 1u << 15,
    B_VOLUP = 1u << 16, B_VOLDOWN = 1u << 17, B_STICK = 1u << 18,
};

// One touch position in screen pixels; x and y only count while down is true.
struct Touch {
    bool down;
    int x, y;
};

bool gpioPresent = true;
bool touchPresent = true;
// Set by tests through EmuInputSetButtons and ORed into every button word until it is changed.
uint32_t testButtons;
Touch testTouch;
std::string pointercalText = DEFAULT_POINTERCAL;
bool pointercalFromTest;
int buttonReads;
int touchReads;
// Atomic because the script, the window events and tests all set it, and InputEndRequested may
// read it from elsewhere.
std::atomic<bool> endRequested{false};
// Starts at a value the tick clock is unlikely to be showing, so the first PumpIfWindow call is
// not skipped as a repeat.
uint32_t lastPumpMs = UINT32_MAX;
// The keys and mouse as they are right now, refreshed after each event pump; a press that ends
// before the next pump only survives in the latched copies below.
uint32_t windowButtons;
Touch windowTouch;
// A key press or click that began and ended between two reads of the device
// is kept until the program has read it once, so quick presses are not lost.
uint32_t latchedButtons;
Touch latchedTouch;

// ---- the input script ----------------------------------------------------

enum class Op { Hold, Release, Press, Tap, Touch, Untouch, WaitFrames, WaitMs, Dump, Quit };

struct Step {
    Op op;
    int line;
    uint32_t bits;
    int x, y, ms, count;
    std::string path;
};

// The single running script: steps run in order from next, and buttons and touch are what the
// script currently holds on the devices.
struct Script {
    bool loaded;
    std::vector<Step> steps;
    size_t next;
    bool started;  // the current step has begun
    bool releasing;  // a press or tap let go, waiting for the program to see it
    uint32_t startMs;
    // The frame count and the device read count when the current step, or its release phase,
    // began; Held and StepDone compare against them.
    int startFrames, startReads;
    uint32_t buttons;
    Touch touch;
    std::string folder;  // where relative dump names go
};
Script script;
// Atomic because the watchdog thread reads it while the program's thread moves it forward after
// each finished step.
std::atomic<uint32_t> lastProgressMs{0};

struct ButtonName {
    const char* name;
    uint32_t bit;
};
const ButtonName BUTTON_NAMES[] = {
    {"up", B_UP}, {"upleft", B_UPLEFT}, {"left", B_LEFT}, {"downleft", B_DOWNLEFT},
    {"down", B_DOWN}, {"downright", B_DOWNRIGHT}, {"right", B_RIGHT}, {"upright", B_UPRIGHT},
    {"start", B_START}, {"select", B_SELECT}, {"l", B_L}, {"r", B_R}, {"a", B_A}, {"b", B_B},
    {"x", B_X}, {"y", B_Y}, {"volup", B_VOLUP}, {"voldown", B_VOLDOWN}, {"stick", B_STICK},
};

[[noreturn]] void ScriptError(const char* file, int line, const char* why) {
    std::fprintf(stderr, "qor stand-in: input script %s, line %d: %s\n", file, line, why);
    std::fflush(nullptr);
    _exit(2);
}

// Rejects an empty word, trailing characters, overflow and anything outside lo..hi, leaving out
// untouched, e.g. "50ms" fails because end stops at 'm'.
bool ParseInt(const std::string& word, int lo, int hi, int* out) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// Splits on spaces, tabs and line ends, and drops everything from a '#' onward, so "press a #
// jump" gives the words "press" and "a".
std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p == '#' || *p == '\0' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == '#' || *p == '\0') break;
        } else {
            word += *p;
        }
    }
    return words;
}

uint32_t ButtonBit(const std::string& name) {
    for (const ButtonName& b : BUTTON_NAMES)
        if (name == b.name) return b.bit;
    return 0;
}

std::string Lower(std::string word) {
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return word;
}

// Commands, buttons and units in any case; file names as written.
Step ParseLine(const char* file, int line, std::vector<std::string> w) {
    // Every word is lowered except the file name after dump, so "DUMP Shot.png" still becomes
    // Op::Dump with path "Shot.png".
    for (size_t i = 0; i < w.size(); ++i)
        if (!(i == 1 && Lower(w[0]) == "dump")) w[i] = Lower(w[i]);
    // Quit is only a placeholder; each accepted branch sets op, and any other input ends in fail,
    // which does not return.
    Step s{Op::Quit, line, 0, 0, 0, 0, 0, {}};
    const std::string& cmd = w[0];
    const size_t n = w.size();
    auto fail = [&](const char* why) { ScriptError(file, line, why); };
    if (cmd == "hold" || cmd == "release" || cmd == "press") {
        if (n < 2 || n > 3) fail("expected: hold|release|press BUTTON [ms]");
        s.bits = ButtonBit(w[1]);
        if (!s.bits) fail("unknown button");
        s.op = cmd == "hold" ? Op::Hold : cmd == "release" ? Op::Release : Op::Press;
        // The default duration of a press; only press accepts a third word, so "hold a 100" is
        // rejected as a bad duration.
        s.ms = 50;
        if (n == 3 && (s.op != Op::Press || !ParseInt(w[2], 0, 600000, &s.ms))) fail("bad duration");
    } else if (cmd == "tap" || cmd == "touch") {
        if (n < 3 || n > 4) fail("expected: tap|touch X Y [ms]");
        if (!ParseInt(w[1], 0, EMU_FRAME_WIDTH - 1, &s.x) || !ParseInt(w[2], 0, EMU_FRAME_HEIGHT - 1, &s.y))
            fail("position outside the 320 x 240 screen");
        s.op = cmd == "tap" ? Op::Tap : Op::Touch;
        s.ms = 100;
        if (n == 4 && (s.op != Op::Tap || !ParseInt(w[3], 0, 600000, &s.ms))) fail("bad duration");
    } else if (cmd == "untouch" || cmd == "quit") {
        if (n != 1) fail("takes no arguments");
        s.op = cmd == "quit" ? Op::Quit : Op::Untouch;
    } else if (cmd == "wait") {
        // A count of 0 is allowed; such a wait finishes as soon as it starts.
        if (n != 3 || !ParseInt(w[1], 0, INT_MAX, &s.count)) fail("expected: wait N frames|ms");
        if (w[2] == "frames" || w[2] == "frame") s.op = Op::WaitFrames;
        else if (w[2] == "ms") s.op = Op::WaitMs;
        else fail("expected: wait N frames|ms");
    } else if (cmd == "dump") {
        if (n != 2) fail("expected: dump FILE");
        s.op = Op::Dump;
        s.path = w[1];
    } else {
        fail("unknown command");
    }
    return s;
}

// The detached thread checks every 50 ms; the unsigned difference still gives the right gap when
// the tick counter wraps around. Exit status 124 tells a stuck run apart from a script error,
// which exits with 2.
void StartWatchdog(int seconds) {
    lastProgressMs = PlatformTicksMs();
    std::thread([seconds] {
        const uint32_t limit = static_cast<uint32_t>(seconds) * 1000u;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (PlatformTicksMs() - lastProgressMs.load() < limit) continue;
            std::fprintf(stderr,
                         "qor stand-in: watchdog: the run made no progress for %d s, ending it\n",
                         seconds);
            std::fflush(nullptr);
            _exit(124);
        }
    }).detach();
}

void ParseScriptFile(const char* file) {
    FILE* f = std::fopen(file, "r");
    if (!f) ScriptError(file, 0, "cannot be opened");
    char line[512];
    int number = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++number;
        // A line longer than the 511 characters fgets can take arrives without its newline; only
        // the last line of the file may lack one.
        if (!std::strchr(line, '\n') && !std::feof(f)) ScriptError(file, number, "line too long");
        const std::vector<std::string> words = Words(line);
        if (!words.empty()) script.steps.push_back(ParseLine(file, number, words));
    }
    std::fclose(f);
    const char* dumpDir = std::getenv("QOR_DUMP_DIR");
    char cwd[4096];
    // Relative dump names are resolved against QOR_DUMP_DIR, or else against the directory current
    // when the script is parsed; when getcwd fails the folder stays empty and names are used as
    // written.
    if (dumpDir && *dumpDir) script.folder = dumpDir;
    else if (getcwd(cwd, sizeof cwd)) script.folder = cwd;
}

// The watchdog runs once a script is given (30 s by default) or when
// QOR_WATCHDOG asks for it; QOR_WATCHDOG=0 turns it off.
void ArmWatchdog(bool withScript) {
    // Only one watchdog thread is ever started, but every call still resets the progress time, so
    // loading a new script restarts the countdown.
    static bool armed = false;
    lastProgressMs = PlatformTicksMs();
    if (armed) return;
    const char* dog = std::getenv("QOR_WATCHDOG");
    int seconds = withScript ? 30 : 0;
    // An unset or empty QOR_WATCHDOG keeps the default: 30 s with a script and none without one,
    // so QOR_WATCHDOG=0 switches it off even when a script is given.
    if (dog && *dog && !ParseInt(dog, 0, 86400, &seconds))
        ScriptError("(QOR_WATCHDOG)", 0, "not a number of seconds 0..86400");
    if (seconds <= 0) return;
    armed = true;
    StartWatchdog(seconds);
}

void LoadScript() {
    // Runs the environment's script at most once; InputDeviceOpen and every read call this, and
    // EmuInputRunScript marks it loaded so that script is not used at all.
    if (script.loaded) return;
    script.loaded = true;
    const char* file = std::getenv("QOR_INPUT_SCRIPT");
    const bool withScript = file && *file;
    if (withScript) ParseScriptFile(file);
    ArmWatchdog(withScript);
}

std::string DumpPath(const std::string& name) {
    // Absolute names and an empty folder leave the name as written; the name is never empty, since
    // a dump line needs a second word.
    if (name[0] == '/' || script.folder.empty()) return name;
    return script.folder + "/" + name;
}

// Begins the current step; true when it is already complete.
bool BeginStep(Step& s, uint32_t now) {
    script.started = true;
    script.releasing = false;
    script.startMs = now;
    // Recorded for every step so that wait frames and the release phase of a press or tap count
    // frames from this moment.
    script.startFrames = EmuPresentCount();
    switch (s.op) {
        case Op::Hold: script.buttons |= s.bits; return true;
        case Op::Release: script.buttons &= ~s.bits; return true;
        case Op::Press:
            script.buttons |= s.bits;
            script.startReads = buttonReads;
            return false;
        case Op::Tap:
            script.touch = {true, s.x, s.y};
            script.startReads = touchReads;
            return false;
        case Op::Touch: script.touch = {true, s.x, s.y}; return true;
        case Op::Untouch: script.touch.down = false; return true;
        case Op::Dump:
            // A failed dump is reported but does not stop the script.
            if (!EmuWriteFramePng(DumpPath(s.path).c_str()))
                std::fprintf(stderr, "qor stand-in: input script line %d: cannot dump %s\n", s.line,
                             s.path.c_str());
            return true;
        case Op::Quit: endRequested = true; return true;
        case Op::WaitFrames:
        case Op::WaitMs: return false;
    }
    return true;
}

// A press or a tap lasts until the program has read the device at least once
// and the time is up; then the control is let go until the program has read
// it once more or presented a frame, so that two presses in a row are seen
// as two.
bool Held(int reads, uint32_t held, int ms, const std::function<void()>& letGo) {
    // In the release phase the step ends on the next device read or the next presented frame,
    // whichever comes first.
    if (script.releasing) return reads != script.startReads || EmuPresentCount() != script.startFrames;
    // Example with press a 50: startReads is 10; at 40 ms nothing is let go even if reads are 11,
    // and at 60 ms with reads 11 the button drops, startReads becomes 11, and a later read or
    // frame finishes the step.
    if (reads == script.startReads || held < static_cast<uint32_t>(ms)) return false;
    letGo();
    script.releasing = true;
    script.startReads = reads;
    script.startFrames = EmuPresentCount();
    return false;
}

bool StepDone(Step& s, uint32_t now) {
    const uint32_t held = now - script.startMs;
    switch (s.op) {
        // The letting-go clears only this step's bits, so buttons held with hold stay down through
        // the press.
        case Op::Press: return Held(buttonReads, held, s.ms, [&] { script.buttons &= ~s.bits; });
        case Op::Tap: return Held(touchReads, held, s.ms, [] { script.touch.down = false; });
        case Op::WaitFrames: return EmuPresentCount() - script.startFrames >= s.count;
        case Op::WaitMs: return held >= static_cast<uint32_t>(s.count);
        default: return true;
    }
}

// All steps that finish at once run in one call with the same now: a hold, a touch and a dump in a
// row all take effect before the next read.
void RunScript() {
    LoadScript();
    const uint32_t now = PlatformTicksMs();
    while (script.next < script.steps.size()) {
        Step& s = script.steps[script.next];
        // A step that does not finish when it begins is checked right away with a held time of 0,
        // so wait 0 ms ends in the same call.
        const bool done = (!script.started && BeginStep(s, now)) || StepDone(s, now);
        if (!done) return;
        script.started = false;
        ++script.next;
        // Only a finished step counts as progress for the watchdog; a long wait that outlasts the
        // watchdog limit ends the run.
        lastProgressMs = now;
    }
}

// ---- the window ----------------------------------------------------------

uint32_t DPad(bool up, bool down, bool left, bool right) {
    // Opposite directions cancel, and two remaining directions become one diagonal bit, e.g. up,
    // down and left together give just B_LEFT, and up and left give B_UPLEFT alone.
    if (up && down) up = down = false;
    if (left && right) left = right = false;
    if (up) return left ? B_UPLEFT : right ? B_UPRIGHT : B_UP;
    if (down) return left ? B_DOWNLEFT : right ? B_DOWNRIGHT : B_DOWN;
    return left ? uint32_t{B_LEFT} : right ? uint32_t{B_RIGHT} : 0u;
}

// Keys other than the arrows and the buttons they stand for.
const struct {
    SDL_Scancode key;
    uint32_t bits;
} keyMap[] = {
    {SDL_SCANCODE_A, B_A}, {SDL_SCANCODE_B, B_B}, {SDL_SCANCODE_X, B_X}, {SDL_SCANCODE_Y, B_Y},
    {SDL_SCANCODE_L, B_L}, {SDL_SCANCODE_R, B_R}, {SDL_SCANCODE_RETURN, B_START},
    {SDL_SCANCODE_TAB, B_SELECT}, {SDL_SCANCODE_SPACE, B_STICK},
    {SDL_SCANCODE_PAGEUP, B_VOLUP}, {SDL_SCANCODE_EQUALS, B_VOLUP},
    {SDL_SCANCODE_PAGEDOWN, B_VOLDOWN}, {SDL_SCANCODE_MINUS, B_VOLDOWN},
    {SDL_SCANCODE_ESCAPE, B_VOLUP | B_VOLDOWN},
};

uint32_t KeyboardButtons() {
    const Uint8* k = SDL_GetKeyboardState(nullptr);
    // SDL's key state is indexed by scancode, with nonzero meaning held.
    uint32_t word = DPad(k[SDL_SCANCODE_UP], k[SDL_SCANCODE_DOWN], k[SDL_SCANCODE_LEFT], k[SDL_SCANCODE_RIGHT]);
    for (const auto& m : keyMap)
        if (k[m.key]) word |= m.bits;
    return word;
}

// The buttons one key press stands for on its own.
uint32_t KeyBits(SDL_Scancode key) {
    uint32_t word = DPad(key == SDL_SCANCODE_UP, key == SDL_SCANCODE_DOWN, key == SDL_SCANCODE_LEFT,
                         key == SDL_SCANCODE_RIGHT);
    for (const auto& m : keyMap)
        if (m.key == key) word |= m.bits;
    return word;
}

// The screen pixel under window position (mx, my), or not down outside it.
Touch WindowPixel(SDL_Window* window, int mx, int my) {
    int w = 0, h = 0;
    if (!window) return {false, 0, 0};
    SDL_GetWindowSize(window, &w, &h);
    if (w <= 0 || h <= 0 || mx < 0 || my < 0 || mx >= w || my >= h) return {false, 0, 0};
    // Scales the window to the 320 x 240 screen, e.g. a 640 x 480 window with the mouse at (639,
    // 479) gives pixel (319, 239).
    return {true, mx * EMU_FRAME_WIDTH / w, my * EMU_FRAME_HEIGHT / h};
}

Touch MouseTouch() {
    int mx = 0, my = 0;
    const Uint32 state = SDL_GetMouseState(&mx, &my);
    if (!(state & SDL_BUTTON_LMASK)) return {false, 0, 0};
    return WindowPixel(SDL_GetMouseFocus(), mx, my);
}

void PumpIfWindow() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    const uint32_t now = PlatformTicksMs();
    // EmuPumpWindowEvents sets lastPumpMs, so window events are pumped at most once per tick of
    // the millisecond clock.
    if (now == lastPumpMs) return;  // a busy wait polls thousands of times a millisecond
    EmuPumpWindowEvents();
}

// ---- touch events ----------------------------------------------------------

struct Calibration {
    int a, c, e, f;
};

Calibration StandInCalibration() {
    // Any number that fails to parse, or runs past int, makes the whole text fall back to these
    // values, not only that one number.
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
    // Only the first, third, fifth and sixth numbers are used; the second, fourth and seventh are
    // read but dropped.
    return {static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[4]), static_cast<int>(v[5])};
}

int64_t FloorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    // Rounds toward minus infinity where C++ division truncates, e.g. FloorDiv(-7, 2) is -4 where
    // -7 / 2 is -3.
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return q;
}

void PutU16(uint8_t* at, int value) {
    const uint16_t v = static_cast<uint16_t>(value);
    // Host byte order, copied through memcpy so an unaligned position in the event is fine.
    std::memcpy(at, &v, 2);
}

int ReadTouch(void* buffer, int size) {
    // A buffer too small for a whole event is refused without counting a read.
    if (size < TOUCH_EVENT_BYTES) return -1;
    ++touchReads;
    // A test's touch wins over the script's, which wins over the mouse; the latched click is used
    // only when none of them is down, and it is cleared after this one read.
    Touch t = testTouch.down ? testTouch : script.touch.down ? script.touch : windowTouch.down ? windowTouch : latchedTouch;
    latchedTouch.down = false;
    uint8_t event[TOUCH_EVENT_BYTES] = {};
    if (t.down) {
        const Calibration cal = StandInCalibration();
        const int rx = EmuInputRawForPixel(t.x, cal.a, cal.c);
        const int ry = EmuInputRawForPixel(t.y, cal.e, cal.f);
        // When no raw value maps back to the pixel, the event stays all zero, which has zero
        // pressure.
        if (rx >= 0 && ry >= 0) {
            PutU16(event, TOUCH_PRESSURE);
            PutU16(event + 2, rx);
            PutU16(event + 4, ry);
        }
    }
    std::memcpy(buffer, event, TOUCH_EVENT_BYTES);
    return TOUCH_EVENT_BYTES;
}

bool ReadFileText(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char chunk[512];
    out->clear();
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && out->size() < 65536) out->append(chunk, n);
    std::fclose(f);
    return true;
}

}  // namespace

void EmuPumpWindowEvents() {
    lastPumpMs = PlatformTicksMs();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Closing the window only asks for the end; the program sees it through InputEndRequested.
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
            endRequested = true;
        else if (event.type == SDL_KEYDOWN && !event.key.repeat)
            latchedButtons |= KeyBits(event.key.keysym.scancode);
        else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
            const Touch t = WindowPixel(SDL_GetWindowFromID(event.button.windowID), event.button.x,
                                        event.button.y);
            // A click outside the window's area is ignored.
            if (t.down) latchedTouch = t;
        }
    }
    windowButtons = KeyboardButtons();
    windowTouch = MouseTouch();
}

void EmuInputOnFrame() { RunScript(); }

int InputDeviceOpen(const char* path, bool) {
    LoadScript();
    if (std::strcmp(path, "/dev/GPIO") == 0) return gpioPresent ? GPIO_FD : -1;
    if (std::strcmp(path, "/dev/touchscreen/wm97xx") == 0) return touchPresent ? TOUCH_FD : -1;
    return -1;
}

void InputDeviceClose(int) {}

int InputDeviceRead(int fd, void* buffer, int size) {
    if (fd != GPIO_FD && fd != TOUCH_FD) return -1;
    // A bad descriptor gives -1 before the size is checked, and a size of 0 or less reads nothing
    // and counts nothing.
    if (size <= 0) return 0;
    PumpIfWindow();
    // Pumping and advancing the script first means the answer reflects the keys and the script
    // step as of this read.
    RunScript();
    if (fd == TOUCH_FD) return ReadTouch(buffer, size);
    ++buttonReads;
    // The four sources are ORed; the latched key presses are cleared once they have been answered.
    const uint32_t word = testButtons | windowButtons | latchedButtons | script.buttons;
    latchedButtons = 0;
    // Fewer than four bytes get only the first bytes of the word in host order.
    const int n = size < 4 ? size : 4;
    std::memcpy(buffer, &word, static_cast<size_t>(n));
    return n;
}

int InputReadSystemFile(const char* path, char* buffer, int size) {
    if (std::strcmp(path, "/etc/pointercal") != 0 || size <= 0) return -1;
    // Unless a test set the text, QOR_POINTERCAL is read again on each call and, when readable,
    // replaces the text that StandInCalibration parses too; an unreadable file makes the read
    // fail.
    if (!pointercalFromTest) {
        const char* file = std::getenv("QOR_POINTERCAL");
        if (file && *file && !ReadFileText(file, &pointercalText)) return -1;
    }
    const int n = static_cast<int>(pointercalText.size()) < size ? static_cast<int>(pointercalText.size()) : size;
    std::memcpy(buffer, pointercalText.data(), static_cast<size_t>(n));
    return n;
}

bool InputEndRequested() { return endRequested; }

// Leaves the script, its watchdog and the window's key and mouse state as they are.
void EmuInputReset() {
    gpioPresent = touchPresent = true;
    testButtons = 0;
    testTouch = {false, 0, 0};
    latchedButtons = 0;
    latchedTouch = {false, 0, 0};
    pointercalText = DEFAULT_POINTERCAL;
    pointercalFromTest = false;
    buttonReads = touchReads = 0;
    endRequested = false;
}

void EmuInputSetPresent(bool gpio, bool touchscreen) {
    gpioPresent = gpio;
    touchPresent = touchscreen;
}

void EmuInputSetButtons(uint32_t buttons) { testButtons = buttons; }
void EmuInputTouch(int x, int y) { testTouch = {true, x, y}; }
void EmuInputRelease() { testTouch.down = false; }

void EmuInputSetPointercal(const char* text) {
    pointercalFromTest = text != nullptr;
    // A null text goes back to the defaults and lets QOR_POINTERCAL be read again.
    pointercalText = text ? text : DEFAULT_POINTERCAL;
}

int EmuInputButtonReads() { return buttonReads; }
int EmuInputTouchReads() { return touchReads; }
void EmuInputRequestEnd() { endRequested = true; }

void EmuInputRunScript(const char* path) {
    // Replaces any script in progress, including the buttons and touch it held, and keeps the
    // environment's script from loading later.
    script = Script{};
    script.loaded = true;
    ParseScriptFile(path);
    // Passing false means a watchdog is started here only when QOR_WATCHDOG asks for one.
    ArmWatchdog(false);
}

bool EmuInputScriptDone() { return script.next >= script.steps.size(); }

// Returns a raw value in 0..65535 with floor((k * raw + o) / 65536) equal to pixel, or -1. With k
// 6203, o -1501397 and pixel 0, the guess is floor(1501397 / 6203) = 242, which gives -1, and the
// search returns 243, which gives 0.
int EmuInputRawForPixel(int pixel, int k, int o) {
    if (k == 0) return -1;
    const int64_t target = int64_t{pixel} * 65536;
    const int64_t guess = FloorDiv(target - o, k);
    // The guess can be off by rounding, so two values on each side are tried, smallest first.
    for (int64_t raw = guess - 2; raw <= guess + 2; ++raw) {
        if (raw < 0 || raw > 65535) continue;
        if (FloorDiv(int64_t{k} * raw + o, 65536) == pixel) return static_cast<int>(raw);
    }
    return -1;
}
