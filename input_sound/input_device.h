// InputDevice: the console's buttons ("/dev/GPIO", one 32-bit button word)
// and the F-200's touchscreen ("/dev/touchscreen/wm97xx", calibrated by
// "/etc/pointercal"). Made once by the engine start-up (inputDevice).
// Everything is polled; nothing runs in the background.
#pragma once

#include <cstdint>

// Touchscreen calibration: x = (a * raw x + c) >> 16, y = (e * raw y + f) >> 16.
struct TouchCalibration {
    int a, b, c, d, e, f, divisor;
};
extern TouchCalibration touchCalibration;

// Bits of the button word; a set bit is a pressed control.
enum ButtonBit : uint32_t {
    BUTTON_UP = 1u << 0,
    BUTTON_UP_LEFT = 1u << 1,
    BUTTON_LEFT = 1u << 2,
    BUTTON_DOWN_LEFT = 1u << 3,
    BUTTON_DOWN = 1u << 4,
    BUTTON_DOWN_RIGHT = 1u << 5,
    BUTTON_RIGHT = 1u << 6,
    BUTTON_UP_RIGHT = 1u << 7,
    BUTTON_START = 1u << 8,
    BUTTON_SELECT = 1u << 9,
    BUTTON_L = 1u << 10,
    BUTTON_R = 1u << 11,
    BUTTON_A = 1u << 12,
    BUTTON_B = 1u << 13,
    BUTTON_X = 1u << 14,
    BUTTON_Y = 1u << 15,
    BUTTON_VOLUME_UP = 1u << 16,
    BUTTON_VOLUME_DOWN = 1u << 17,
    BUTTON_STICK = 1u << 18,
};

// The joystick state decoded from the button word (80 bytes). The decoder
// writes x, y, rx, rz and buttons 0..10 only.
struct InputState {
    int x, y, z, rx, ry, rz;
    int slider[2];
    int hat;  // hundredths of a degree
    int reserved[3];
    uint8_t button[32];
};

// One touchscreen reading taken as a mouse.
struct TouchSample {
    int16_t pressed;
    int16_t button2;
    int16_t button3;
    int16_t moveX;
    int16_t moveY;
    int16_t wheel;
};

// The emulated PC key codes: 1 when the control behind `code` is pressed
// in the button word `buttons`.
int IsKeyCodePressed(uint32_t buttons, int code);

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

    // One 4-byte read of the button word into `buttons`.
    void ReadButtons();
    // Fills `state` from `buttons`; the joystick number is ignored.
    void DecodeButtons(InputState& state, int joystick = 0) const;
    // A touch sample (the device is read at most every 32 ms): 1 when valid,
    // 0 when the touchscreen is missing or a read failed.
    int SampleTouch(TouchSample& out);
    int IsTouchPressed();
    // "GP2X" for 0 <= index < joystickCount, else the empty text.
    const char* GetJoystickName(int index) const;
    int GetJoystickCount() const { return joystickCount; }
    void JoystickCommand(int joystick, int a, int b, int c);
    // A typed character (keyboard emulation for text entry) or 0; a held
    // control types once.
    int ReadTypedChar();
    int IsCharTyped() { return ReadTypedChar() != 0; }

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

// Process-wide touch and typing state (kept for the process, as on the
// console); tests put it back with ResetInputDeviceState.
extern TouchSample lastTouchSample;
extern uint32_t nextTouchReadMs;
extern uint8_t lastTypedChar;
void ResetInputDeviceState();
