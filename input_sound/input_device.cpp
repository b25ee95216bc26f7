#include "input_sound/input_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/device_io.h"

InputDevice* inputDevice = nullptr;
TouchCalibration touchCalibration = {6203, 0, -1501397, 0, -4200, 16132680, 65536};

namespace {

constexpr int POINTERCAL_BYTES = 200;

// "/etc/pointercal": seven decimal integers separated by spaces. A file
// that ends early keeps the defaults for the values it lacks.
void ReadCalibration() {
    FILE* file = std::fopen("/etc/pointercal", "rb");
    if (!file) return;
    char text[POINTERCAL_BYTES + 1];
    const size_t n = std::fread(text, 1, POINTERCAL_BYTES, file);
    std::fclose(file);
    text[n] = '\0';
    int* fields[7] = {&touchCalibration.a, &touchCalibration.b, &touchCalibration.c, &touchCalibration.d,
                      &touchCalibration.e, &touchCalibration.f, &touchCalibration.divisor};
    const char* p = text;
    for (int* field : fields) {
        char* end = nullptr;
        const long value = std::strtol(p, &end, 10);
        if (end == p) return;
        *field = static_cast<int>(value);
        p = end;
    }
}

}  // namespace

InputDevice::InputDevice()
    : pointerX(100),
      pointerY(100),
      buttons(0),
      gpioFd(-1),
      touchFd(-1),
      pointerVisible(0),
      joystickCount(0),
      freshSample(1),
      lastTouchX(0),
      lastTouchY(0) {}

void InputDevice::Open(int, void*, bool) {
    joystickCount = 1;
    gpioFd = DeviceOpen("/dev/GPIO");
    touchFd = DeviceOpen("/dev/touchscreen/wm97xx");
    if (gpioFd < 0) std::puts("GPIO device not present");
    if (touchFd < 0) std::puts("wm97xx device not present\n");
    else ReadCalibration();
    buttons = 0;
}

void InputDevice::Close() {
    pointerVisible = 1;
    if (gpioFd >= 0) DeviceClose(gpioFd);
    if (touchFd >= 0) DeviceClose(touchFd);
    gpioFd = -1;
    touchFd = -1;
}
