// The input commands of generated program code: keys, joystick, mouse and
// touchscreen, waits and on-screen text entry, all on the one inputDevice.
// Numbers are doubles (truncated toward zero where an integer is needed),
// truth values 1.0 and 0.0; key codes are the emulated PC key codes of
// input_sound/input_device.h.
#pragma once

#include <cstdint>

#include "core/engine_string.h"

// When set (the default), holding both volume buttons ends the program in
// the engine's frame presentation and in the input waits.
extern uint8_t quitComboEnabled;

// Keys.
double KeyState(double code);  // reads the buttons; the low 8 bits select the key
EngineString ReadTypedKey();   // one typed character, or the empty text

// Joystick: decodes the button word as last read (the joystick number is ignored).
double JoystickButton(double joystick, double button);
double JoystickHatX(double joystick);
double JoystickHatY(double joystick);
void ReadJoystick(double& x, double& y, double& button0, double& button1);
EngineString JoystickName(double joystick);
double JoystickCount();
void JoystickControl(double joystick, double a, double b, double c);
double JoystickAxisX(double joystick);
double JoystickAxisY(double joystick);
double JoystickAxisZ(double joystick);
double JoystickAxisRX(double joystick);
double JoystickAxisRY(double joystick);
double JoystickAxisRZ(double joystick);

// Mouse (the touchscreen).
void ReadMouse(double& x, double& y, double& left, double& right);
double MouseAxis(double index);
void SetMousePosition(double x, double y);
void SetPointerVisible(double flag);
void AllowQuitCombo(double flag);

// Waits.
void WaitForAnyInput();  // returns on any change, or after 15 rounds
void WaitForKey();
void WaitForTap();

// Text entry drawn at (x, y) with the current font; Start ends it.
void InputText(EngineString& text, double x, double y);
EngineString InputFileName();
double InputNumber(double x, double y);
