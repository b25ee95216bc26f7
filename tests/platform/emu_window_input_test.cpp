// Window input of the stand-in: a key press or click that starts and ends
// between two reads of the device still reaches the program once.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/desktop/emu_input.h"
#include "platform/desktop/emu_internal.h"
#include "platform/input_io.h"

namespace {

class EmuWindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("qor", 0, 0, 640, 480, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        EmuInputReset();
        gpio_ = InputDeviceOpen("/dev/GPIO", false);
        touch_ = InputDeviceOpen("/dev/touchscreen/wm97xx", true);
    }
    void TearDown() override {
        EmuInputReset();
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
    void PushKey(Uint32 type, SDL_Scancode key) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = key;
        SDL_PushEvent(&e);
    }
    void PushClick(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window_);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }

    SDL_Window* window_ = nullptr;
    int gpio_ = -1, touch_ = -1;
};

TEST_F(EmuWindowInput, AQuickKeyPressIsReadOnce) {
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_X);
    PushKey(SDL_KEYUP, SDL_SCANCODE_X);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LEFT);
    PushKey(SDL_KEYUP, SDL_SCANCODE_LEFT);
    EmuPumpWindowEvents();
    EXPECT_EQ(ReadWord(), (1u << 14) | (1u << 2));  // X and left
    EXPECT_EQ(ReadWord(), 0u);
}

TEST_F(EmuWindowInput, AQuickClickIsOneTouchAtThePixelUnderIt) {
    PushClick(SDL_MOUSEBUTTONDOWN, 21, 41);  // 2x window: pixel (10, 20)
    PushClick(SDL_MOUSEBUTTONUP, 21, 41);
    EmuPumpWindowEvents();
    uint16_t x = 0, y = 0;
    EXPECT_GT(ReadPressure(&x, &y), 0);
    EXPECT_EQ((6203 * x - 1501397) >> 16, 10);
    EXPECT_EQ((-4200 * y + 16132680) >> 16, 20);
    EXPECT_EQ(ReadPressure(), 0);
}

}  // namespace
