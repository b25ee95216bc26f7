// The input and sound devices as the engine start-up and shutdown use them.
#include <gtest/gtest.h>

#include "input_sound/input_device.h"
#include "input_sound/sound_device.h"
#include "platform/desktop/emu_input.h"
#include "support/captured_output.h"

// Neither the GPIO nor the touchscreen device is present here, yet construction and Open must
// still give a usable device; the first checks pin the constructor's defaults before anything is
// opened.
TEST(InputDevice, MadeOpenedAndClosedOnAConsoleWithoutItsDevices) {
    EmuInputReset();
    EmuInputSetPresent(false, false);
    InputDevice device;
    EXPECT_EQ(device.pointerX, 100);
    EXPECT_EQ(device.pointerY, 100);
    EXPECT_EQ(device.gpioFd, -1);
    EXPECT_EQ(device.touchFd, -1);
    EXPECT_EQ(device.pointerVisible, 0);
    EXPECT_EQ(device.joystickCount, 0);

    CapturedOutput captured;
    // Each missing device prints its own line, and the final blank line is part of the exact
    // expected text.
    device.Open(0, nullptr, true);
    EXPECT_EQ(captured.Take(), "GPIO device not present\nwm97xx device not present\n\n");
    // One joystick is counted even without the GPIO device.
    EXPECT_EQ(device.joystickCount, 1);
    EXPECT_LT(device.touchFd, 0);
    EXPECT_EQ(device.buttons, 0u);
    // Without a touchscreen the calibration keeps its defaults.
    EXPECT_EQ(touchCalibration.a, 6203);
    EXPECT_EQ(touchCalibration.divisor, 65536);

    // After Close the pointer is visible again and both descriptors are back at -1, so the device
    // can be opened again.
    device.Close();
    EXPECT_EQ(device.pointerVisible, 1);
    EXPECT_EQ(device.gpioFd, -1);
    EXPECT_EQ(device.touchFd, -1);
    // Resetting afterwards keeps the absent devices out of later tests.
    EmuInputReset();
}

TEST(SoundDevice, SlotsAndMusicAreEmptyAndFreeingThemTwiceIsHarmless) {
    SoundDevice* device = new SoundDevice();
    SoundSlot* slots = new SoundSlot[SOUND_SLOT_COUNT];
    for (int i = 0; i < SOUND_SLOT_COUNT; ++i) EXPECT_EQ(slots[i].sample, nullptr);
    // Freeing every slot, then slot 0 a second time, checks that Free on an already empty slot is
    // harmless.
    for (int i = SOUND_SLOT_COUNT - 1; i >= 0; --i) slots[i].Free();
    slots[0].Free();
    delete[] slots;
    musicVolume = 0.5;
    // A second StopMusic with nothing playing must also be harmless; afterwards the volume reads
    // -1 rather than the 0.5 set above.
    StopMusic();
    StopMusic();
    EXPECT_EQ(musicVolume, -1.0);
    EXPECT_EQ(currentMusic, nullptr);
    device->CloseAudio();
    delete device;
}
