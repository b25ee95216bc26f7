// The button word, its decoding, the emulated key codes, typed characters
// and the touchscreen with its calibration.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "input_fixture.h"
#include "platform/clock.h"
#include "platform/desktop/emu_clock.h"
#include "support/captured_output.h"

namespace {

using InputDeviceTest = InputFixture;

TEST_F(InputDeviceTest, OpensBothDevicesWithoutMessagesAndReadsTheButtonWord) {
    // With both devices present, opening printed nothing.
    EXPECT_EQ(opened_, "");
    EXPECT_GE(device_.gpioFd, 0);
    EXPECT_GE(device_.touchFd, 0);
    EmuInputSetButtons(BUTTON_A | BUTTON_START);
    // ReadButtons copies the word, and a second read replaces it rather than adding to it.
    device_.ReadButtons();
    EXPECT_EQ(device_.buttons, uint32_t{BUTTON_A | BUTTON_START});
    EmuInputSetButtons(0);
    device_.ReadButtons();
    EXPECT_EQ(device_.buttons, 0u);
}

// Without the GPIO device each read prints an error and leaves the buttons at 0, even with A held
// and 0xFFFF stored before.
TEST_F(InputDeviceTest, AMissingButtonDeviceReportsEveryReadAndReadsIdle) {
    device_.Close();
    EmuInputSetPresent(false, true);
    CapturedOutput captured;
    device_.Open(0, nullptr, false);
    EmuInputSetButtons(BUTTON_A);
    device_.buttons = 0xFFFF;
    device_.ReadButtons();
    EXPECT_EQ(captured.Take(), "GPIO device not present\nGPIO READ ERROR\n");
    EXPECT_EQ(device_.buttons, 0u);
}

// A diagonal alone moves on both axes, but together with the straight direction next to it, it
// reads as that straight direction alone: up with up-left is (0, -1).
TEST_F(InputDeviceTest, DecodesAxesAndButtons) {
    struct Case {
        uint32_t word;
        int x, y;
    } cases[] = {
        {BUTTON_UP | BUTTON_UP_LEFT, 0, -1},
        {BUTTON_UP_LEFT, -1, -1},
        {BUTTON_DOWN_RIGHT, 1, 1},
        {BUTTON_DOWN_RIGHT | BUTTON_RIGHT, 1, 0},
        {BUTTON_LEFT, -1, 0},
        {BUTTON_DOWN, 0, 1},
        {BUTTON_START, 0, 0},
    };
    for (const Case& c : cases) {
        device_.buttons = c.word;
        InputState s{};
        device_.DecodeButtons(s);
        EXPECT_EQ(s.x, c.x) << c.word;
        EXPECT_EQ(s.y, c.y) << c.word;
    }
    // R sets rx to 1; key code 1 counts as pressed only with both volume buttons, and volume down
    // alone is not enough.
    device_.buttons = BUTTON_R | BUTTON_VOLUME_DOWN | BUTTON_VOLUME_UP;
    InputState s{};
    device_.DecodeButtons(s);
    EXPECT_EQ(s.rx, 1);
    EXPECT_EQ(s.rz, 0);
    EXPECT_EQ(IsKeyCodePressed(device_.buttons, 1), 1);
    device_.buttons = BUTTON_VOLUME_DOWN;
    EXPECT_EQ(IsKeyCodePressed(device_.buttons, 1), 0);

    // Buttons 0..10: A, B, X, Y, stick, Start, Select, volume down, volume up, L, R.
    const uint32_t order[11] = {BUTTON_A, BUTTON_B, BUTTON_X, BUTTON_Y, BUTTON_STICK, BUTTON_START,
                                BUTTON_SELECT, BUTTON_VOLUME_DOWN, BUTTON_VOLUME_UP, BUTTON_L, BUTTON_R};
    // Each of the 11 buttons sets its own slot and leaves every other of the 32 slots at 0.
    for (int i = 0; i < 11; ++i) {
        device_.buttons = order[i];
        InputState one{};
        device_.DecodeButtons(one);
        for (int j = 0; j < 32; ++j) EXPECT_EQ(one.button[j], i == j ? 1 : 0) << i << " " << j;
    }
}

// Some buttons answer to two codes: Y to 17 and 58, X to 29 and 31, A to 30 and 44, and B to 32
// and 45; the diagonals up-right and down-left also answer the up and left codes 200 and 203.
TEST_F(InputDeviceTest, KeyCodesFollowTheControls) {
    struct Case {
        int code;
        uint32_t word;
    } cases[] = {
        {15, BUTTON_SELECT}, {17, BUTTON_Y}, {58, BUTTON_Y}, {28, BUTTON_START}, {29, BUTTON_X},
        {31, BUTTON_X}, {30, BUTTON_A}, {44, BUTTON_A}, {32, BUTTON_B}, {45, BUTTON_B},
        {42, BUTTON_L}, {54, BUTTON_R}, {57, BUTTON_STICK}, {200, BUTTON_UP_RIGHT},
        {201, BUTTON_VOLUME_UP}, {203, BUTTON_DOWN_LEFT}, {205, BUTTON_RIGHT}, {208, BUTTON_DOWN},
        {209, BUTTON_VOLUME_DOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsKeyCodePressed(c.word, c.code), 1) << c.code;
        EXPECT_EQ(IsKeyCodePressed(0, c.code), 0) << c.code;
    }
    // Every other code reads as not pressed, whatever is held.
    const std::set<int> keys = {1, 15, 17, 58, 28, 29, 31, 30, 44, 32, 45, 42, 54, 57,
                                200, 201, 203, 205, 208, 209};
    // 0x7FFFF holds every button, so code 1 and the listed codes are left out; any other code from
    // 0 to 255 must still read 0.
    for (int code = 0; code < 256; ++code)
        if (!keys.count(code)) {
            EXPECT_EQ(IsKeyCodePressed(0x7FFFF, code), 0) << code;
        }
}

// Start types 10, B types 32, A types 44 and the stick types 57; directions and volume type their
// key codes, while X, Y, Select, L and R type nothing; when two are held, B comes before A and
// Start before B.
TEST_F(InputDeviceTest, TypedCharactersOnceWhileHeld) {
    struct Case {
        uint32_t word;
        int ch;
    } cases[] = {
        {BUTTON_START, 10}, {BUTTON_B, 32}, {BUTTON_A, 44}, {BUTTON_STICK, 57},
        {BUTTON_UP, 200}, {BUTTON_VOLUME_UP, 201}, {BUTTON_LEFT, 203}, {BUTTON_RIGHT, 205},
        {BUTTON_DOWN, 208}, {BUTTON_VOLUME_DOWN, 209}, {BUTTON_X, 0}, {BUTTON_Y, 0},
        {BUTTON_SELECT, 0}, {BUTTON_L, 0}, {BUTTON_R, 0}, {BUTTON_A | BUTTON_B, 32},
        {BUTTON_START | BUTTON_B, 10},
    };
    for (const Case& c : cases) {
        // Clearing the last character makes each case count as a new press.
        lastTypedChar = 0;
        EmuInputSetButtons(c.word);
        EXPECT_EQ(device_.ReadTypedChar(), c.ch) << c.word;
    }
    lastTypedChar = 0;
    EmuInputSetButtons(BUTTON_B);
    // Held down, a button types once: the second read gives 0 and IsCharTyped is false until the
    // button is released and pressed again.
    EXPECT_EQ(device_.ReadTypedChar(), 32);
    EXPECT_EQ(device_.ReadTypedChar(), 0);
    EXPECT_FALSE(device_.IsCharTyped());
    EmuInputSetButtons(0);
    EXPECT_EQ(device_.ReadTypedChar(), 0);
    EmuInputSetButtons(BUTTON_B);
    EXPECT_EQ(device_.ReadTypedChar(), 32);
}

TEST_F(InputDeviceTest, TouchCalibratesBackToThePixelAndMoves) {
    // The default calibration: raw (2000, 2000) is pixel (166, 117).
    EXPECT_EQ((6203 * 2000 - 1501397) >> 16, 166);
    EXPECT_EQ(EmuInputRawForPixel(166, 6203, -1501397) <= 2000, true);
    EmuInputTouch(166, 117);
    NextTouchReadNow();
    TouchSample s{};
    EXPECT_EQ(device_.SampleTouch(s), 1);
    EXPECT_EQ(s.pressed, 1);
    EXPECT_EQ(device_.pointerX, 166);
    EXPECT_EQ(device_.pointerY, 117);
    // The first sample's movement equals its position; the next is the difference, 170 - 166 = 4
    // and 100 - 117 = -17.
    EXPECT_EQ(s.moveX, 166);
    EXPECT_EQ(s.moveY, 117);
    EmuInputTouch(170, 100);
    NextTouchReadNow();
    device_.SampleTouch(s);
    EXPECT_EQ(s.moveX, 4);
    EXPECT_EQ(s.moveY, -17);
    EXPECT_EQ(s.button2 | s.button3 | s.wheel, 0);

    // Within 32 ms the stored sample answers and the device is not read.
    const int reads = EmuInputTouchReads();
    EmuInputRelease();
    EXPECT_EQ(device_.SampleTouch(s), 1);
    EXPECT_EQ(s.pressed, 1);
    EXPECT_EQ(EmuInputTouchReads(), reads);
    EXPECT_EQ(device_.IsTouchPressed(), 1);

    // A forced read sees the release, and the pointer keeps the last accepted touch.
    NextTouchReadNow();
    EXPECT_EQ(device_.IsTouchPressed(), 0);
    EXPECT_EQ(device_.pointerX, 170);  // stays at the last accepted touch
}

// The millisecond clock is 32 bits wide and wraps after 49.7 days (here in
// virtual time, which a sleep moves on at once). A due time set just before
// the wrap must not keep the last reading until the clock comes round again.
TEST_F(InputDeviceTest, TouchReadsGoOnAcrossTheClocksWrap) {
    // Restoring real time in the destructor still happens when an ASSERT below returns early.
    struct VirtualTime {
        VirtualTime() { EmuUseVirtualTime(true); }
        ~VirtualTime() { EmuUseVirtualTime(false); }
    } virtualTime;
    // 2^32 ms expressed in microseconds; sleeping to 100 ms before the wrap sets up a read whose
    // next due time falls just short of it.
    constexpr uint64_t WRAP_MICROS = (uint64_t{1} << 32) * 1000;
    constexpr uint64_t MS = 1000;
    PlatformSleep(WRAP_MICROS - 100 * MS);
    EmuInputTouch(166, 117);
    TouchSample s{};
    EXPECT_EQ(device_.SampleTouch(s), 1);
    EXPECT_EQ(s.pressed, 1);

    // 200 ms later the clock reads about 100 ms after the wrap, and the sample must come from a
    // new device read that sees the release.
    PlatformSleep(200 * MS);
    ASSERT_LT(PlatformTicksMs(), 1000u);  // the clock has wrapped
    EmuInputRelease();
    const int reads = EmuInputTouchReads();
    EXPECT_EQ(device_.SampleTouch(s), 1);
    EXPECT_EQ(s.pressed, 0);
    EXPECT_GT(EmuInputTouchReads(), reads);
}

TEST_F(InputDeviceTest, ATouchOffTheScreenIsNotPressed) {
    // Touches at x 320 or more, y 240 or more, or below 0 are sampled but not pressed, and the
    // pointer keeps its place.
    for (const auto& at : {std::pair<int, int>{320, 10}, {10, 240}, {-1, 10}, {5, -3}}) {
        device_.pointerX = device_.pointerY = 50;
        EmuInputTouch(at.first, at.second);
        NextTouchReadNow();
        TouchSample s{};
        EXPECT_EQ(device_.SampleTouch(s), 1);
        EXPECT_EQ(s.pressed, 0) << at.first << "," << at.second;
        EXPECT_EQ(device_.pointerX, 50);
        EXPECT_EQ(device_.pointerY, 50);
    }
}

TEST_F(InputDeviceTest, WithoutTouchscreenSamplesAreZeroAndInvalid) {
    device_.Close();
    EmuInputSetPresent(true, false);
    CapturedOutput captured;
    device_.Open(0, nullptr, false);
    EXPECT_EQ(captured.Take(), "wm97xx device not present\n\n");
    // The stored sample is made to look pressed, and s is filled with ones, so the checks show
    // that both are ignored and s is zeroed.
    lastTouchSample = {1, 0, 0, 5, 5, 0};
    NextTouchReadNow();
    TouchSample s{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(device_.SampleTouch(s), 0);
    EXPECT_EQ(s.pressed | s.moveX | s.moveY | s.button2, 0);
}

// The calibration is taken only when all seven numbers are there and fit.
TEST(InputCalibration, UsedOnlyWhenAllSevenNumbersParse) {
    // Only 200 bytes are read, so bytes 190 to 199 give "1 2 3 4 5 ", just five numbers.
    const std::string late = std::string(190, ' ') + "1 2 3 4 5 6 7";
    struct Case {
        std::string text;
        bool used;
    } cases[] = {
        {"7000 1 -1000 2 -5000 17000000 65536", true},
        {"7000\n1\t-1000 2 -5000 17000000 65536 trailing", true},
        {"7000 1 -1000 2 -5000 17000000", false},
        {"7000 1 -1000 x -5000 17000000 65536", false},
        {"7000 1 99999999999 2 -5000 17000000 65536", false},
        {"", false},
        {late, false},  // the 200-byte read ends in the middle of the numbers
    };
    for (const Case& c : cases) {
        // Both resets run for each case, so a calibration taken in one case cannot stay for the
        // next.
        EmuInputReset();
        ResetInputDeviceState();
        EmuInputSetPointercal(c.text.c_str());
        InputDevice device;
        device.Open(0, nullptr, false);
        if (c.used) {
            EXPECT_EQ(touchCalibration.a, 7000);
            EXPECT_EQ(touchCalibration.c, -1000);
            EXPECT_EQ(touchCalibration.e, -5000);
            EXPECT_EQ(touchCalibration.f, 17000000);
        } else {
            EXPECT_EQ(touchCalibration.a, 6203) << c.text;
            EXPECT_EQ(touchCalibration.c, -1501397) << c.text;
            EXPECT_EQ(touchCalibration.f, 16132680) << c.text;
        }
    }
    EmuInputReset();
    ResetInputDeviceState();
}

TEST(InputCalibration, LargeFactorsDoNotOverflow) {
    EmuInputReset();
    ResetInputDeviceState();
    InputDevice device;
    device.Open(0, nullptr, false);
    // The global device points at the local one for this test and is cleared before the local goes
    // out of scope.
    inputDevice = &device;
    // With INT_MAX and INT_MIN factors the mapping must not overflow: the touch lands far off the
    // screen, is not pressed, and the pointer stays at 100.
    touchCalibration = {INT_MAX, 0, INT_MAX, 0, INT_MIN, 0, 65536};
    EmuInputTouch(100, 100);  // raw values from the stand-in's own calibration
    // A due time of 0 makes this sample read the device.
    nextTouchReadMs = 0;
    TouchSample s{};
    EXPECT_EQ(device.SampleTouch(s), 1);
    EXPECT_EQ(s.pressed, 0);  // far off the screen either way
    EXPECT_EQ(device.pointerX, 100);
    inputDevice = nullptr;
    EmuInputReset();
    ResetInputDeviceState();
}

TEST_F(InputDeviceTest, AnotherCalibrationFromTheFileStillMapsToThePixel) {
    device_.Close();
    // A negative x factor read from the file must still map the emulated raw values back to the
    // exact pixel, at both corners and at the centre.
    EmuInputSetPointercal("-5800 0 25000000 0 4100 -900000 65536");
    device_.Open(0, nullptr, false);
    EXPECT_EQ(touchCalibration.a, -5800);
    for (const auto& at : {std::pair<int, int>{0, 0}, {319, 239}, {160, 120}}) {
        EmuInputTouch(at.first, at.second);
        NextTouchReadNow();
        EXPECT_EQ(device_.IsTouchPressed(), 1);
        EXPECT_EQ(device_.pointerX, at.first);
        EXPECT_EQ(device_.pointerY, at.second);
    }
}

TEST_F(InputDeviceTest, JoystickNameAndCount) {
    // Only index 0 is named; 1 and -1 give an empty name rather than failing.
    EXPECT_STREQ(device_.GetJoystickName(0), "GP2X");
    EXPECT_STREQ(device_.GetJoystickName(1), "");
    EXPECT_STREQ(device_.GetJoystickName(-1), "");
    EXPECT_EQ(device_.GetJoystickCount(), 1);
}

}  // namespace
