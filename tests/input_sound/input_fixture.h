// A fresh input stand-in and an opened input device as inputDevice.
#pragma once

#include <gtest/gtest.h>

#include "input_sound/input_device.h"
#include "platform/desktop/emu_input.h"
#include "support/captured_output.h"

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EmuInputReset();
        ResetInputDeviceState();
        CapturedOutput captured;
        device_.Open(0, nullptr, false);
        opened_ = captured.Take();
        inputDevice = &device_;
    }
    void TearDown() override {
        inputDevice = nullptr;
        device_.Close();
        EmuInputReset();
        ResetInputDeviceState();
    }
    // The next touch sample reads the device, whatever time it is.
    static void NextTouchReadNow() { nextTouchReadMs = 0; }
    InputDevice device_;
    std::string opened_;
};
