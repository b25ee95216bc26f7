// Window input of the stand-in, fed with the window's events: a key press or
// click that starts and ends between two reads of the device still reaches
// the program (a key for every read until the next frame, a click at the next
// read of the touchscreen), a click made while nothing read the touchscreen
// reaches no later screen, and Esc ends the program as closing the window
// does. The events' times are the stand-in's virtual ones.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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
    // A click at window position (x, y), taken by the stand-in at once.
    void Click(int x, int y) {
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.windowID = SDL_GetWindowID(window_);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
            SDL_PushEvent(&e);
        }
        EmuPumpWindowEvents();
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
    EXPECT_EQ(ReadPressure(), 0);
}

// The touchscreen keeps nothing for later: a click on a screen that reads
// only the buttons (the splash), or one the program reads long after, does
// not reach the next screen that reads the touchscreen.
TEST_F(EmuWindowInput, AClickWhileNothingReadsTheTouchscreenIsNotHandedOn) {
    struct Case {
        const char* what;
        bool readBefore;
        uint64_t quietBefore, quietAfter;  // without a read of the touchscreen, in ms
    } cases[] = {
        {"the touchscreen never read", false, 0, 32},
        {"last read a second before the click", true, 1000, 32},
        {"read again a second after the click", true, 32, 1000},
    };
    for (const Case& c : cases) {
        EmuInputReset();
        if (c.readBefore) {
            EXPECT_EQ(ReadPressure(), 0) << c.what;
        }
        for (uint64_t ms = 0; ms < c.quietBefore; ++ms) {
            ReadWord();  // the buttons alone, as the splash reads them
            PlatformSleep(MS);
        }
        Click(101, 101);
        for (uint64_t ms = 0; ms < c.quietAfter; ++ms) {
            ReadWord();
            PlatformSleep(MS);
        }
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
