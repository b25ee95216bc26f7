// The input script of headless runs and tests: one step per line (hold,
// release, press, tap, touch, untouch, wait, dump, quit; see README), run in
// order whenever the program reads a device or presents a frame.
#include "platform/desktop/emu_input.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/desktop/clock_stand_in.h"
#include "platform/desktop/emu_control.h"
#include "platform/desktop/emu_input_internal.h"
#include "platform/desktop/emu_internal.h"
#include "platform/desktop/stand_in_message.h"
#include "platform/regular_file.h"

namespace {

enum class Op { Hold, Release, Press, Tap, Touch, Untouch, WaitFrames, WaitMs, Dump, Quit };

struct Step {
    Op op;
    int line;
    uint32_t bits;
    int x, y, ms, count;
    std::string path;
};

struct Script {
    bool loaded;
    std::vector<Step> steps;
    size_t next;
    bool started;  // the current step has begun
    bool releasing;  // a press or tap let go, waiting for the program to see it
    uint32_t startMs;
    int startFrames, startReads;
    uint32_t buttons;
    EmuTouch touch;
    std::string folder;  // where relative dump names go
};
Script script;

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

bool ParseInt(const std::string& word, int lo, int hi, int* out) { return EmuParseInt(word.c_str(), lo, hi, out); }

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
    for (size_t i = 0; i < w.size(); ++i)
        if (!(i == 1 && Lower(w[0]) == "dump")) w[i] = Lower(w[i]);
    Step s{Op::Quit, line, 0, 0, 0, 0, 0, {}};
    const std::string& cmd = w[0];
    const size_t n = w.size();
    auto fail = [&](const char* why) { EmuScriptError(file, line, why); };
    if (cmd == "hold" || cmd == "release" || cmd == "press") {
        if (n < 2 || n > 3) fail("expected: hold|release|press BUTTON [ms]");
        s.bits = ButtonBit(w[1]);
        if (!s.bits) fail("unknown button");
        s.op = cmd == "hold" ? Op::Hold : cmd == "release" ? Op::Release : Op::Press;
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

// A script is a short list of steps; a folder, FIFO or device named as one
// ends the run like a file that cannot be opened, instead of reading as an
// empty script (or never ending) until the watchdog.
constexpr int64_t SCRIPT_FILE_MAX_BYTES = int64_t{1} << 20;
// What the reader's 512-byte line buffer held before the LF.
constexpr size_t SCRIPT_LINE_MAX = 510;

// The steps of the script's text, and where relative dump names go; the
// number of the line being read is kept in *number.
void ParseSteps(const char* file, const std::string& text, int* number) {
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf == std::string::npos ? text.size() : lf;
        ++*number;
        if (end - at > SCRIPT_LINE_MAX) EmuScriptError(file, *number, "line too long");
        // Read as text the line would end at the NUL, and what follows it
        // (a step, perhaps the quit) would be lost without a word.
        if (text.find('\0', at) < end) EmuScriptError(file, *number, "holds a NUL byte");
        const std::vector<std::string> words = Words(text.substr(at, end - at).c_str());
        if (!words.empty()) script.steps.push_back(ParseLine(file, *number, words));
        at = end + 1;
    }
    bool made = false;
    const char* dumpFolder = EmuDumpFolder(&made);
    script.folder = dumpFolder ? dumpFolder : EmuStartFolder();
}

void ParseScriptFile(const char* file) {
    std::string text;
    const FileRefusal why = ReadRegularFile(file, SCRIPT_FILE_MAX_BYTES, &text);
    if (why != FILE_ACCEPTED) EmuScriptError(file, 0, FileRefusalText(why));
    int number = 0;
    // The steps are kept in std containers, which tell that they could not
    // grow only by throwing. A script the run has no memory for ends it as
    // a bad one does: caught here, around the parse, and nowhere else.
    try {
        ParseSteps(file, text, &number);
    } catch (const std::bad_alloc&) {
        EmuScriptError(file, number, "no memory for its steps");
    }
}

void LoadScript_() {
    if (script.loaded) return;
    script.loaded = true;
    const char* file = std::getenv("QOR_INPUT_SCRIPT");
    const bool withScript = file && *file;
    if (withScript) ParseScriptFile(file);
    EmuWatchdogArm(withScript);
}

std::string DumpPath(const std::string& name) {
    if (name[0] == '/' || script.folder.empty()) return name;
    return script.folder + "/" + name;
}

// Begins the current step; true when it is already complete.
bool BeginStep(Step& s, uint32_t now) {
    script.started = true;
    script.releasing = false;
    script.startMs = now;
    script.startFrames = EmuPresentCount();
    switch (s.op) {
        case Op::Hold: script.buttons |= s.bits; return true;
        case Op::Release: script.buttons &= ~s.bits; return true;
        case Op::Press:
            script.buttons |= s.bits;
            script.startReads = emuInput.buttonReads;
            return false;
        case Op::Tap:
            script.touch = {true, s.x, s.y};
            script.startReads = emuInput.touchReads;
            return false;
        case Op::Touch: script.touch = {true, s.x, s.y}; return true;
        case Op::Untouch: script.touch.down = false; return true;
        case Op::Dump:
            if (!EmuWriteFramePng(DumpPath(s.path).c_str()))
                StandInMessage("input script line %d: cannot dump %s", s.line, s.path.c_str());
            return true;
        case Op::Quit: emuInput.endRequested = true; return true;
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
    if (script.releasing) return reads != script.startReads || EmuPresentCount() != script.startFrames;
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
        case Op::Press: return Held(emuInput.buttonReads, held, s.ms, [&] { script.buttons &= ~s.bits; });
        case Op::Tap: return Held(emuInput.touchReads, held, s.ms, [] { script.touch.down = false; });
        case Op::WaitFrames: return EmuPresentCount() - script.startFrames >= s.count;
        case Op::WaitMs: return held >= static_cast<uint32_t>(s.count);
        default: return true;
    }
}

void RunScript() {
    EmuScriptLoad();
    if (script.next >= script.steps.size()) return;
    const uint32_t now = EmuClockMs();
    while (script.next < script.steps.size()) {
        Step& s = script.steps[script.next];
        const bool done = (!script.started && BeginStep(s, now)) || StepDone(s, now);
        if (!done) return;
        script.started = false;
        ++script.next;
        EmuClockProgress();
        EmuWatchdogProgress(now);
    }
}

}  // namespace

void EmuScriptLoad() { LoadScript_(); }
void EmuScriptRun() { RunScript(); }
uint32_t EmuScriptButtons() { return script.buttons; }
EmuTouch EmuScriptTouch() { return script.touch; }

void EmuScriptError(const char* file, int line, const char* why) {
    StandInMessage("input script %s, line %d: %s", file, line, why);
    std::fflush(nullptr);
    _exit(2);
}

bool EmuParseInt(const char* word, int lo, int hi, int* out) {
    if (!*word) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

void EmuInputRunScript(const char* path) {
    script = Script{};
    script.loaded = true;
    ParseScriptFile(path);
    EmuWatchdogArm(false);
}

bool EmuInputScriptDone() { return script.next >= script.steps.size(); }
