// The input commands over the stand-in's buttons and touchscreen; the waits
// and the text entry are driven by input scripts.
#include "input_sound/input_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "input_fixture.h"
#include "script_file.h"
#include "support/captured_output.h"

namespace {

class InputCommandsTest : public InputFixture {
protected:
    // An empty script ends any script a test left running, and the quit combo is turned back on
    // because some tests turn it off.
    void TearDown() override {
        RunScript("");
        quitComboEnabled = 1;
        InputFixture::TearDown();
    }
};

// KeyState takes its code as a double and keeps only the low eight bits of its integer part: 256 +
// 57 and 57.9 both become 57, -199 + 256 is 57, and -1 becomes 255, which is no key; NaN and
// infinity read as not pressed.
TEST_F(InputCommandsTest, KeyStateReadsTheButtonsAndUsesTheLowEightBits) {
    struct Case {
        uint32_t word;
        double code;
        double pressed;
    } cases[] = {
        {BUTTON_UP, 200, 1}, {BUTTON_UP_LEFT, 200, 1}, {BUTTON_UP_RIGHT, 200, 1},
        {BUTTON_DOWN, 200, 0}, {BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN, 1, 1},
        {BUTTON_VOLUME_UP, 1, 0}, {BUTTON_STICK, 256 + 57, 1}, {BUTTON_STICK, 57.9, 1},
        {BUTTON_STICK, -199, 1},  // -199 as unsigned ends in 57
        {0x7FFFF, -1, 0}, {0x7FFFF, NAN, 0}, {0x7FFFF, INFINITY, 0}, {BUTTON_START, 28, 1},
    };
    // KeyState reads the button word on each call, so setting the word is enough here.
    for (const Case& c : cases) {
        EmuInputSetButtons(c.word);
        EXPECT_EQ(KeyState(c.code), c.pressed) << c.word << " " << c.code;
    }
}

// The joystick commands decode the word stored by the last ReadButtons, which is why clearing the
// emulated word afterwards changes nothing.
TEST_F(InputCommandsTest, JoystickCommandsDecodeTheLastReadWord) {
    EmuInputSetButtons(BUTTON_A | BUTTON_B | BUTTON_UP_LEFT | BUTTON_R);
    device_.ReadButtons();
    EmuInputSetButtons(0);  // not read again
    EXPECT_EQ(JoystickButton(0, 0), 1.0);
    // The joystick index is not checked: 5 answers as 0 does; out of range buttons (32, -1) and
    // unused ones (20) read 0.
    EXPECT_EQ(JoystickButton(5, 1), 1.0);
    EXPECT_EQ(JoystickButton(0, 2), 0.0);
    EXPECT_EQ(JoystickButton(0, 32), 0.0);
    EXPECT_EQ(JoystickButton(0, -1), 0.0);
    EXPECT_EQ(JoystickButton(0, 20), 0.0);
    EXPECT_EQ(JoystickHatX(0), 0.0);
    EXPECT_EQ(JoystickHatY(0), 0.0);
    // A held direction is reported as one step of 32767, so up-left gives -1/32767 on X and Y, and
    // R gives +1/32767 on RX.
    EXPECT_DOUBLE_EQ(JoystickAxisX(0), -1.0 / 32767);
    EXPECT_DOUBLE_EQ(JoystickAxisY(0), -1.0 / 32767);
    EXPECT_DOUBLE_EQ(JoystickAxisRX(0), 1.0 / 32767);
    EXPECT_EQ(JoystickAxisZ(0), 0.0);
    EXPECT_EQ(JoystickAxisRY(0), 0.0);
    EXPECT_EQ(JoystickAxisRZ(0), 0.0);
    double x = 9, y = 9, b0 = 9, b1 = 9;
    // ReadJoystick reports 0 on both axes even with up-left held, but 1 for A and B.
    ReadJoystick(x, y, b0, b1);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(b0, 1.0);
    EXPECT_EQ(b1, 1.0);
    EXPECT_STREQ(JoystickName(0).Chars(), "GP2X");
    EXPECT_STREQ(JoystickName(1).Chars(), "");
    EXPECT_EQ(JoystickCount(), 1.0);
    // JoystickControl only has to return; nothing observable is checked.
    JoystickControl(0, 1, 2, 3);
}

TEST_F(InputCommandsTest, MouseIsLimitedToTheScreenAndTouchesPress) {
    // The position is limited to the screen: x 500 becomes 319 and y -3 becomes 0.
    SetMousePosition(500, -3);
    double x, y, left, right;
    // Forces the next touch read to query the device instead of answering from the sample kept for
    // 32 ms.
    NextTouchReadNow();
    ReadMouse(x, y, left, right);
    EXPECT_EQ(x, 319.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(right, 0.0);
    EXPECT_EQ(device_.pointerX, 319);

    EmuInputTouch(40, 50);
    NextTouchReadNow();
    ReadMouse(x, y, left, right);
    EXPECT_EQ(x, 40.0);
    EXPECT_EQ(y, 50.0);
    EXPECT_EQ(left, 1.0);
    NextTouchReadNow();
    // Axis 3 is the press, and an unknown axis such as 9 reads 0; axis 0 is the x movement since
    // the previous sample, 0 for an unchanged touch.
    EXPECT_EQ(MouseAxis(3), 1.0);
    EXPECT_EQ(MouseAxis(9), 0.0);
    EXPECT_EQ(MouseAxis(0), 0.0);  // not moved since the last touch
    EmuInputTouch(45, 48);
    NextTouchReadNow();
    // From (40, 50) to (45, 48), axis 1 is the y movement, 48 - 50 = -2.
    EXPECT_EQ(MouseAxis(1), -2.0);
    EXPECT_EQ(MouseAxis(4), 0.0);

    // Any nonzero value is stored as 1.
    SetPointerVisible(2);
    EXPECT_EQ(device_.pointerVisible, 1);
    SetPointerVisible(0);
    EXPECT_EQ(device_.pointerVisible, 0);
    AllowQuitCombo(0);
    EXPECT_EQ(quitComboEnabled, 0);
}

TEST_F(InputCommandsTest, MouseAxisIsZeroWithoutTouchscreen) {
    device_.Close();
    // Reopened with the GPIO device present and the touchscreen missing.
    EmuInputSetPresent(true, false);
    {
        CapturedOutput quiet;
        device_.Open(0, nullptr, false);
    }
    NextTouchReadNow();
    EXPECT_EQ(MouseAxis(3), 0.0);
}

// With X held the wait stops at its code: one read for the quit check, then codes 0 to 29, so 31
// reads in all.
TEST_F(InputCommandsTest, WaitForAnyInputReturnsOnAPressOrAfterItsRounds) {
    EmuInputSetButtons(BUTTON_X);
    const int before = EmuInputButtonReads();
    WaitForAnyInput();
    // One read for the quit check, then one per key code up to X's (29).
    EXPECT_EQ(EmuInputButtonReads() - before, 1 + 30);
    EmuInputSetButtons(0);
    const int idle = EmuInputButtonReads();
    WaitForAnyInput();
    // With nothing held the wait gives up after 15 rounds over all 256 codes, 3840 reads.
    EXPECT_EQ(EmuInputButtonReads() - idle, 15 * 256);
}

TEST_F(InputCommandsTest, WaitsEndOnTheScriptedKeyAndTap) {
    // B types a space, 32, which ends WaitForKey.
    RunScript("wait 20 ms\npress b\n");
    WaitForKey();
    EXPECT_EQ(lastTypedChar, 32);
    // A touch held at the start must be let go before a tap counts.
    NextTouchReadNow();
    RunScript("touch 5 5\nwait 60 ms\nuntouch\nwait 40 ms\ntap 30 40\n");
    WaitForTap();
    EXPECT_EQ(device_.pointerX, 30);
    EXPECT_EQ(device_.pointerY, 40);
}

// Start ends the entry and leaves the text; B appends a space, A a comma and the stick '9', and up
// appends byte 0xC8, its key code 200.
TEST_F(InputCommandsTest, TextEntryTypesUntilStart) {
    struct Case {
        const char* script;
        const char* start;
        const char* result;
    } cases[] = {
        {"press start\n", "abc", "abc"},
        {"press b\npress start\n", "abc", "abc "},
        {"press stick\npress stick\npress a\npress b\npress up\npress start\n", "", "99, \xC8"},
    };
    for (const Case& c : cases) {
        RunScript(c.script);
        EngineString text(c.start);
        InputText(text, 10, 20);
        EXPECT_STREQ(text.Chars(), c.result) << c.script;
    }
    // The result begins with the prompt "File:", followed by the comma typed with A.
    RunScript("press a\npress start\n");
    EXPECT_STREQ(InputFileName().Chars(), "File:,");
    // The typed "99" is read back as the number 99.
    RunScript("press stick\npress stick\npress start\n");
    EXPECT_EQ(InputNumber(0, 0), 99.0);
}

using InputEndDeathTest = InputCommandsTest;

// The program end deletes the input device, so the child needs its own.
// Its standard output goes where the death test reads.
void UseOwnDevice() {
    // Output is flushed and sent to standard error, where the death test matches "exit"; a fresh
    // device is opened because the program end deletes the device in use.
    std::fflush(stdout);
    dup2(2, 1);
    inputDevice = new InputDevice();
    inputDevice->Open(0, nullptr, false);
}

// Each child calls _exit(5) if its wait returns normally, so exit code 0 with "exit" shows that
// the engine ended the program: through the volume buttons held together, the scripted quit, or an
// end request seen by KeyState.
TEST_F(InputEndDeathTest, TheQuitComboOrAnEndRequestEndsAWaitNormally) {
    EXPECT_EXIT(
        {
            UseOwnDevice();
            EmuInputSetButtons(BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN);
            WaitForAnyInput();
            _exit(5);
        },
        ::testing::ExitedWithCode(0), "\nexit\n");
    EXPECT_EXIT(
        {
            UseOwnDevice();
            RunScript("wait 5 ms\nquit\n");
            WaitForKey();
            _exit(5);
        },
        ::testing::ExitedWithCode(0), "\nexit\n");
    EXPECT_EXIT(
        {
            UseOwnDevice();
            EmuInputRequestEnd();
            KeyState(1);
            _exit(5);
        },
        ::testing::ExitedWithCode(0), "\nexit\n");
}

// This runs in the test process itself: with the combo off, both volume buttons must end the wait
// as a key, code 1, rather than end the program.
TEST_F(InputEndDeathTest, WithoutTheQuitComboBothVolumeButtonsAreAKey) {
    AllowQuitCombo(0);
    EmuInputSetButtons(BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN);
    WaitForAnyInput();
    EXPECT_EQ(KeyState(1), 1.0);
}

}  // namespace
