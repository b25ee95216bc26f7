// Window input of the stand-in, fed with the window's events: a key press or
// click that starts and ends between two reads of the device still reaches
// the program (a key for every read until the next frame, clicks as taps in
// the order made, each a press and then a release, also when the program was
// busy while they were made), a held button reads as held, a click made on a
// screen that reads only the buttons reaches no later screen, and Esc ends the
// program as closing the window does. The events' times are the stand-in's
// virtual ones.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "platform/clock.h"
#include "platform/desktop/emu_clock.h"
#include "platform/desktop/emu_control.h"
#include "platform/desktop/emu_input.h"
#include "platform/desktop/emu_internal.h"
#include "platform/device_io.h"
#include "platform/input_io.h"

namespace {

constexpr uint32_t BUTTON_LEFT = 1u << 2;
constexpr uint32_t BUTTON_A = 1u << 12;
constexpr uint32_t BUTTON_X = 1u << 14;
constexpr uint64_t MS = 1000;  // microseconds

// What a read of the touchscreen shows, at the pixel the engine works out
// with the default calibration.
struct Touch {
    bool down;
    int x, y;
    bool operator==(const Touch& o) const { return down == o.down && (!down || (x == o.x && y == o.y)); }
};
std::ostream& operator<<(std::ostream& out, const Touch& t) {
    return t.down ? out << "pressed at (" << t.x << ", " << t.y << ")" : out << "released";
}

class EmuWindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("QOR_HEADLESS", "1", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("qor", 0, 0, 640, 480, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        EmuUseVirtualTime(true);
        EmuInputReset();
        gpio_ = InputDeviceOpen("/dev/GPIO", false);
        touch_ = InputDeviceOpen("/dev/touchscreen/wm97xx", true);
    }
    void TearDown() override {
        EmuInputReset();
        EmuUseVirtualTime(false);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    uint32_t ReadWord() {
        uint32_t word = 0;
        EXPECT_EQ(InputDeviceRead(gpio_, &word, 4), 4);
        return word;
    }
    Touch ReadTouch() {
        uint16_t x = 0, y = 0;
        if (ReadPressure(&x, &y) == 0) return {false, 0, 0};
        return {true, (6203 * x - 1501397) >> 16, (-4200 * y + 16132680) >> 16};
    }
    uint16_t ReadPressure(uint16_t* rawX = nullptr, uint16_t* rawY = nullptr) {
        uint8_t event[16];
        EXPECT_EQ(InputDeviceRead(touch_, event, 16), 16);
        uint16_t p;
        std::memcpy(&p, event, 2);
        if (rawX) std::memcpy(rawX, event + 2, 2);
        if (rawY) std::memcpy(rawY, event + 4, 2);
        return p;
    }
    // A key pressed and let go before the program looks again.
    void TapKey(SDL_Scancode key) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.scancode = key;
            SDL_PushEvent(&e);
        }
    }
    // The left button goes down or up, or the mouse moves with it held, at
    // window position (x, y); the stand-in sees it when it next takes the
    // window's events.
    void PushMouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = SDL_GetWindowID(window_);
            e.motion.state = SDL_BUTTON_LMASK;
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.windowID = SDL_GetWindowID(window_);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
    // A click at window position (x, y), taken by the stand-in at once.
    void Click(int x, int y) {
        PushMouse(SDL_MOUSEBUTTONDOWN, x, y);
        PushMouse(SDL_MOUSEBUTTONUP, x, y);
        EmuPumpWindowEvents();
    }
    // The engine takes a touch sample at most every 32 ms: one read, and up
    // to eight more at once to average a touch. They all show the same.
    Touch Sample() {
        PlatformSleep(32 * MS);
        const Touch t = ReadTouch();
        for (int more = 0; t.down && more < 8; ++more) EXPECT_EQ(ReadTouch(), t) << "averaging read " << more;
        return t;
    }
    // The program presents a frame, as the engine does: through the display
    // address registers.
    void PresentFrame() {
        const int fd = DeviceOpen("/dev/mem");
        void* regs = DeviceMap(fd, EMU_VIDEO_PHYSICAL, 0x10000);
        ASSERT_NE(regs, nullptr);
        const int before = EmuPresentCount();
        DeviceWrite16(regs, 0x2912, 0x1000);
        DeviceWrite16(regs, 0x2914, 0x0338);
        ASSERT_EQ(EmuPresentCount(), before + 1);
    }
    // A screen that reads the buttons alone for `ms` of the program's time.
    void ReadButtonsOnly(uint64_t ms, bool inARow) {
        const uint64_t end = EmuVirtualMicroseconds() + ms * MS;
        while (EmuVirtualMicroseconds() < end) {
            if (!inARow) {
                ReadWord();
                PlatformSleep(MS);
                continue;
            }
            for (int read = 0; read < 1000; ++read) ReadWord();
            PresentFrame();
        }
    }

    SDL_Window* window_ = nullptr;
    int gpio_ = -1, touch_ = -1;
};

// A program reads the button word once for every button it looks at: a tap
// between two rounds of its loop must show in all of them, not only in the
// first read, and only until the round ends with a frame.
TEST_F(EmuWindowInput, AQuickKeyTapStaysDownForEveryReadUntilTheNextFrame) {
    TapKey(SDL_SCANCODE_X);
    TapKey(SDL_SCANCODE_LEFT);
    EmuPumpWindowEvents();
    for (int read = 0; read < 3; ++read) EXPECT_EQ(ReadWord(), BUTTON_X | BUTTON_LEFT) << "read " << read;
    PresentFrame();
    EXPECT_EQ(ReadWord(), 0u);
    // A tap after that frame is the next frame's.
    TapKey(SDL_SCANCODE_X);
    EmuPumpWindowEvents();
    EXPECT_EQ(ReadWord(), BUTTON_X);
    PresentFrame();
    EXPECT_EQ(ReadWord(), 0u);
}

// A screen that waits without presenting frames (the splash) reads the
// buttons in a tight loop: the tap lasts a tenth of a second of its reads.
TEST_F(EmuWindowInput, OnAScreenWithoutFramesATapLastsATenthOfASecond) {
    TapKey(SDL_SCANCODE_A);
    EmuPumpWindowEvents();
    EXPECT_EQ(ReadWord(), BUTTON_A);
    PlatformSleep(99 * MS);
    EXPECT_EQ(ReadWord(), BUTTON_A);
    PlatformSleep(1 * MS);
    EXPECT_EQ(ReadWord(), 0u);
}

TEST_F(EmuWindowInput, AQuickClickWhileTheProgramReadsIsOneTouchAtThePixelUnderIt) {
    EXPECT_EQ(ReadPressure(), 0);
    PlatformSleep(32 * MS);
    Click(21, 41);  // 2x window: pixel (10, 20)
    PlatformSleep(32 * MS);
    uint16_t x = 0, y = 0;
    EXPECT_GT(ReadPressure(&x, &y), 0);
    EXPECT_EQ((6203 * x - 1501397) >> 16, 10);
    EXPECT_EQ((-4200 * y + 16132680) >> 16, 20);
    PlatformSleep(32 * MS);
    EXPECT_EQ(ReadPressure(), 0);
}

// The console's touchscreen driver hands out its samples in order: two
// clicks between two samples are two taps, each pressed for one sample and
// let go at the next, never one averaged into the other.
TEST_F(EmuWindowInput, TwoClicksBetweenTwoSamplesAreTwoTapsInOrder) {
    EXPECT_FALSE(ReadTouch().down);
    Click(21, 41);
    Click(201, 101);
    const Touch expected[] = {{true, 10, 20}, {false, 0, 0}, {true, 100, 50}, {false, 0, 0}, {false, 0, 0}};
    for (const Touch& t : expected) EXPECT_EQ(Sample(), t);
}

// After a tap the program's first look at the touchscreen is its wait for the
// release of that tap; a save then may keep it from reading for seconds. A
// click made meanwhile (taken with the next frame) is read when it reads
// again: first the release of the old tap, then the new one.
TEST_F(EmuWindowInput, AClickDuringALongSaveIsTheNextTapAfterTheOldOnesRelease) {
    EXPECT_FALSE(ReadTouch().down);
    Click(21, 41);
    EXPECT_EQ(Sample(), (Touch{true, 10, 20}));
    PlatformSleep(2000 * MS);  // saving: nothing is read
    PushMouse(SDL_MOUSEBUTTONDOWN, 201, 101);
    PushMouse(SDL_MOUSEBUTTONUP, 201, 101);
    ReadWord();  // the frame after the save looks for the quit combination
    EmuPumpWindowEvents();
    const Touch expected[] = {{false, 0, 0}, {true, 100, 50}, {false, 0, 0}};
    for (const Touch& t : expected) EXPECT_EQ(Sample(), t);
}

// The clicks wait in a queue of 64 events: when more come before the program
// reads, the oldest taps go, each with its press and release; the release of
// a tap whose press the program has seen is never dropped.
TEST_F(EmuWindowInput, WhenTooManyClicksWaitTheOldestTapsGoWhole) {
    EXPECT_FALSE(ReadTouch().down);
    Click(3, 41);
    EXPECT_EQ(Sample(), (Touch{true, 1, 20}));
    for (int tap = 2; tap <= 40; ++tap) Click(2 * tap + 1, 41);
    EXPECT_FALSE(Sample().down);  // the first tap's release
    for (int tap = 10; tap <= 40; ++tap) {
        EXPECT_EQ(Sample(), (Touch{true, tap, 20}));
        EXPECT_FALSE(Sample().down) << "tap " << tap;
    }
    EXPECT_FALSE(Sample().down);
}

// Held, the left button touches the screen for as long as it is down, at the
// pixel under the mouse as it moves.
TEST_F(EmuWindowInput, AHeldButtonTouchesWhereTheMouseIsUntilLetGo) {
    EXPECT_FALSE(ReadTouch().down);
    PushMouse(SDL_MOUSEBUTTONDOWN, 21, 41);
    EmuPumpWindowEvents();
    EXPECT_EQ(Sample(), (Touch{true, 10, 20}));
    EXPECT_EQ(Sample(), (Touch{true, 10, 20}));
    PushMouse(SDL_MOUSEMOTION, 201, 101);
    EmuPumpWindowEvents();
    EXPECT_EQ(Sample(), (Touch{true, 100, 50}));
    PushMouse(SDL_MOUSEBUTTONUP, 201, 101);
    EmuPumpWindowEvents();
    EXPECT_FALSE(Sample().down);
}

// A click on a screen that reads only the buttons (the splash, a d-pad
// screen), or one made before the program turned to such a screen, does not
// reach the next screen that reads the touchscreen. Such a screen reads the
// buttons over and over: slowly, one read a millisecond, or in a row (the
// stand-in's clock moves on after a run of reads) with a frame now and then.
TEST_F(EmuWindowInput, AClickWhileNothingReadsTheTouchscreenIsNotHandedOn) {
    struct Case {
        const char* what;
        bool readBefore;
        uint64_t quietBefore, quietAfter;  // without a read of the touchscreen, in ms
        bool inARow;
    } cases[] = {
        {"the touchscreen never read", false, 0, 32, false},
        {"last read a second before the click", true, 1000, 32, false},
        {"read again a second after the click", true, 32, 1000, false},
        {"a d-pad screen, last read a second before", true, 1000, 32, true},
        {"a d-pad screen after the click", true, 32, 1000, true},
    };
    for (const Case& c : cases) {
        EmuInputReset();
        if (c.readBefore) {
            EXPECT_EQ(ReadPressure(), 0) << c.what;
        }
        ReadButtonsOnly(c.quietBefore, c.inARow);
        Click(101, 101);
        ReadButtonsOnly(c.quietAfter, c.inARow);
        EXPECT_EQ(ReadPressure(), 0) << c.what;
        PlatformSleep(32 * MS);
        EXPECT_EQ(ReadPressure(), 0) << c.what;
    }
}

// Closing the window ends the program the next time it reads the buttons;
// Esc does the same from every screen, also those that do not look for the
// quit combination.
TEST_F(EmuWindowInput, EscEndsTheProgramAsClosingTheWindowDoes) {
    EXPECT_FALSE(InputEndRequested());
    TapKey(SDL_SCANCODE_X);
    EmuPumpWindowEvents();
    EXPECT_FALSE(InputEndRequested());
    TapKey(SDL_SCANCODE_ESCAPE);
    EmuPumpWindowEvents();
    EXPECT_TRUE(InputEndRequested());
    EmuInputReset();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    EmuPumpWindowEvents();
    EXPECT_TRUE(InputEndRequested());
}

}  // namespace
