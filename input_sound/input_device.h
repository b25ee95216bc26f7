// InputDevice: the console's buttons ("/dev/GPIO", one 32-bit button word)
// and the F-200's touchscreen ("/dev/touchscreen/wm97xx", calibrated by
// "/etc/pointercal"). Made once by the engine start-up (inputDevice).
#pragma once

#include <cstdint>

// Touchscreen calibration: x = (a * raw x + c) >> 16, y = (e * raw y + f) >> 16.
struct TouchCalibration {
    int a, b, c, d, e, f, divisor;
};
extern TouchCalibration touchCalibration;

class InputDevice {
public:
    InputDevice();
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

    // Opens both devices and reads the calibration. The arguments are not
    // used on this console.
    void Open(int inputParameter, void* window, bool flag);
    // Closes the devices; the pointer becomes visible.
    void Close();

    int pointerX;
    int pointerY;
    uint32_t buttons;
    int gpioFd;
    int touchFd;  // negative on the F-100, which has no touchscreen
    uint8_t pointerVisible;
    int joystickCount;
    uint8_t freshSample;
    int16_t lastTouchX;
    int16_t lastTouchY;
};

extern InputDevice* inputDevice;
