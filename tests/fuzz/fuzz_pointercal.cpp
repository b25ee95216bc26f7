// The touchscreen calibration file on arbitrary bytes, then touches at the
// screen's corners and centre: whatever the factors, a sample is either
// pressed inside the screen or not pressed, and nothing overflows.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input_sound/input_device.h"
#include "platform/desktop/emu_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EmuInputReset();
    ResetInputDeviceState();
    const std::string text(reinterpret_cast<const char*>(data), size);
    EmuInputSetPointercal(text.c_str());
    InputDevice device;
    device.Open(0, nullptr, false);
    const int points[][2] = {{0, 0}, {319, 239}, {160, 120}};
    for (const auto& p : points) {
        EmuInputTouch(p[0], p[1]);
        nextTouchReadMs = 0;
        TouchSample sample{};
        if (device.SampleTouch(sample) != 1) std::abort();
        if (sample.pressed && (device.pointerX < 0 || device.pointerX > 319 || device.pointerY < 0 ||
                               device.pointerY > 239))
            std::abort();
    }
    device.Close();
    return 0;
}
