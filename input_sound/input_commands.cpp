/*
 * Turns the console's input device into the script engine's key, joystick, mouse and text-entry
 * commands, which return doubles or engine strings. Joystick queries go through Decoded, which
 * decodes the button word on each call. Mouse queries go through SampleMouse, which clamps the
 * device's pointer to the display. The waiting commands poll in rounds through WaitForAnyInput,
 * which also ends the program when the display is gone, or when volume down and volume up are held
 * together while quitComboEnabled is set. InputText grabs the screen into offscreen screen 3,
 * redraws that backdrop with the text on every pass, and frees it after a line feed.
 */
#include "input_sound/input_commands.h"

#include <cmath>

#include "core/runtime.h"
#include "graphics/image.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"
#include "input_sound/input_device.h"
#include "platform/clock.h"

// While this is 1, holding volume down and volume up together during WaitForAnyInput ends the
// program with a normal end. AllowQuitCombo sets it from any non-zero flag.
uint8_t quitComboEnabled = 1;

namespace {

constexpr int TEXT_ENTRY_SCREEN = 3;
constexpr int CURSOR_BLINK_FRAMES = 20;
constexpr int WAIT_ROUNDS = 15;
// The hat reads 0, 9000, 18000 or 27000 for the four directions the hat commands map. So -1
// matches none of them and reads as centred.
constexpr int HAT_CENTRED = -1;
constexpr int KEY_CODE_COUNT = 255;

// The state decoded from the last read button word. The fields the decoder
// leaves alone read as centred and released.
InputState Decoded() {
    InputState state{};
    state.hat = HAT_CENTRED;
    if (inputDevice) inputDevice->DecodeButtons(state);
    return state;
}

// Scales a raw axis value into the range -1 to 1 and clamps it. For example, -32768 gives
// -1.00003, which is clamped to -1.0.
double Axis(int value) {
    const double v = value / 32767.0;
    return v < -1.0 ? -1.0 : v > 1.0 ? 1.0 : v;
}

struct MouseReading {
    int x, y, left, right;
    bool operator!=(const MouseReading& o) const {
        return x != o.x || y != o.y || left != o.left || right != o.right;
    }
};

// Needs a non-null inputDevice. The clamp is written back into the device's pointer, so a pointer
// pushed to x = 400 on a 320-wide display stays at 319. Without a graphics device the display is
// taken as 320 x 240.
MouseReading SampleMouse() {
    TouchSample sample{};
    inputDevice->SampleTouch(sample);
    const int width = graphicsDevice ? graphicsDevice->displayWidth : 320;
    const int height = graphicsDevice ? graphicsDevice->displayHeight : 240;
    InputDevice& d = *inputDevice;
    if (d.pointerX > width - 1) d.pointerX = width - 1;
    if (d.pointerY > height - 1) d.pointerY = height - 1;
    if (d.pointerX < 0) d.pointerX = 0;
    if (d.pointerY < 0) d.pointerY = 0;
    return {d.pointerX, d.pointerY, sample.pressed ? 1 : 0, sample.button2 ? 1 : 0};
}

void EndWhenDisplayGone() {
    if (graphicsDevice && !graphicsDevice->IsActive()) EndProgram();
}

// Counts as moved when any of the 32 buttons is down, when the x, y or z axis is beyond 0.1, or
// when the hat points in one of the four directions.
bool JoystickMoved() {
    const InputState s = Decoded();
    for (int i = 0; i < 32; ++i)
        if (s.button[i]) return true;
    if (std::fabs(Axis(s.x)) > 0.1 || std::fabs(Axis(s.y)) > 0.1 || std::fabs(Axis(s.z)) > 0.1) return true;
    return s.hat == 9000 || s.hat == 27000 || s.hat == 0 || s.hat == 18000;
}

void DrawEntry(const EngineString& text, int x, int y, bool cursor) {
    if (!graphicsDevice) return;
    graphicsDevice->DrawOffscreenScreen(TEXT_ENTRY_SCREEN);
    EngineString shown(text);
    if (cursor) shown.AppendCString("_");
    PrintText(shown, x, y);
    PresentFrame();
}

}  // namespace

double KeyState(double code) {
    if (!inputDevice) return 0.0;
    inputDevice->ReadButtons();
    // The code is truncated, reduced modulo 2^32 and cut to its low byte, and a non-finite code
    // becomes 0. For example, 300 reads key 44, and -1 reads key 255.
    const int64_t wide = !std::isfinite(code) ? 0 : static_cast<int64_t>(std::fmod(std::trunc(code), 4294967296.0));
    const int key = static_cast<int>(static_cast<uint64_t>(wide) & 0xFF);
    return IsKeyCodePressed(inputDevice->buttons, key) ? 1.0 : 0.0;
}

EngineString ReadTypedKey() {
    EngineString text;
    if (!inputDevice) return text;
    const int ch = inputDevice->ReadTypedChar();
    // A typed character of 0 means nothing was typed, so the string stays empty.
    if (ch != 0) {
        const char one[2] = {static_cast<char>(ch), '\0'};
        text.AssignCString(one);
    }
    return text;
}

double JoystickButton(double, double button) {
    const int b = TruncateToInt(button);
    if (b < 0 || b >= 32) return 0.0;
    return Decoded().button[b] ? 1.0 : 0.0;
}

double JoystickHatX(double) {
    const int hat = Decoded().hat;
    return hat == 9000 ? 1.0 : hat == 27000 ? -1.0 : 0.0;
}

double JoystickHatY(double) {
    const int hat = Decoded().hat;
    return hat == 0 ? -1.0 : hat == 18000 ? 1.0 : 0.0;
}

void ReadJoystick(double& x, double& y, double& button0, double& button1) {
    const InputState s = Decoded();
    x = s.x / 30000;
    y = s.y / 30000;
    button0 = s.button[0] ? 1.0 : 0.0;
    button1 = s.button[1] ? 1.0 : 0.0;
}

EngineString JoystickName(double joystick) {
    return EngineString(inputDevice ? inputDevice->GetJoystickName(TruncateToInt(joystick)) : "");
}

double JoystickCount() { return inputDevice ? inputDevice->GetJoystickCount() : 0.0; }

void JoystickControl(double joystick, double a, double b, double c) {
    if (inputDevice) inputDevice->JoystickCommand(TruncateToInt(joystick), TruncateToInt(a), TruncateToInt(b), TruncateToInt(c));
}

double JoystickAxisX(double) { return Axis(Decoded().x); }
double JoystickAxisY(double) { return Axis(Decoded().y); }
double JoystickAxisZ(double) { return Axis(Decoded().z); }
double JoystickAxisRX(double) { return Axis(Decoded().rx); }
double JoystickAxisRY(double) { return Axis(Decoded().ry); }
double JoystickAxisRZ(double) { return Axis(Decoded().rz); }

void ReadMouse(double& x, double& y, double& left, double& right) {
    if (!inputDevice) return;
    const MouseReading m = SampleMouse();
    x = m.x;
    y = m.y;
    left = m.left;
    right = m.right;
}

double MouseAxis(double index) {
    if (!inputDevice) return 0.0;
    TouchSample s{};
    if (!inputDevice->SampleTouch(s)) return 0.0;
    switch (TruncateToInt(index)) {
        case 0: return s.moveX;
        case 1: return s.moveY;
        case 2: return s.wheel;
        case 3: return s.pressed ? 1.0 : 0.0;
        case 4: return s.button2 ? 1.0 : 0.0;
        case 5: return s.button3 ? 1.0 : 0.0;
        default: return 0.0;
    }
}

void SetMousePosition(double x, double y) {
    if (!inputDevice) return;
    inputDevice->pointerX = TruncateToInt(x);
    inputDevice->pointerY = TruncateToInt(y);
}

void SetPointerVisible(double flag) {
    if (inputDevice) inputDevice->pointerVisible = flag != 0.0 ? 1 : 0;
}

void AllowQuitCombo(double flag) { quitComboEnabled = flag != 0.0 ? 1 : 0; }

void WaitForAnyInput() {
    if (!inputDevice) return;
    InputDevice& d = *inputDevice;
    const MouseReading before = SampleMouse();
    // Each round sleeps at its end. After WAIT_ROUNDS rounds with no input the function returns
    // anyway, which is why the waiting commands below call it in a loop.
    for (int round = 0; round < WAIT_ROUNDS; ++round) {
        EndWhenDisplayGone();
        d.ReadButtons();
        if (quitComboEnabled && (d.buttons & BUTTON_VOLUME_DOWN) && (d.buttons & BUTTON_VOLUME_UP)) {
            SetRuntimeError(RUNTIME_ERROR_NORMAL_END);
            EndProgram();
        }
        // The buttons are read again for each of the 255 codes, so one round makes 255 reads.
        for (int code = 0; code < KEY_CODE_COUNT; ++code) {
            d.ReadButtons();
            if (IsKeyCodePressed(d.buttons, code)) return;
        }
        // Only a change from the reading taken at entry counts, so a pointer held still does not
        // end the wait.
        if (SampleMouse() != before) return;
        for (int joystick = d.GetJoystickCount() - 1; joystick >= 0; --joystick)
            if (JoystickMoved()) return;
        PlatformSleep(5);
    }
}

void WaitForKey() {
    if (!inputDevice) return;
    // Waits for a typed character, then spins until none is reported, so the same key is not taken
    // twice by the next wait.
    while (!inputDevice->IsCharTyped()) {
        EndWhenDisplayGone();
        WaitForAnyInput();
    }
    while (inputDevice->IsCharTyped()) {
    }
}

void WaitForTap() {
    if (!inputDevice) return;
    // A touch that is already held is first waited out, so only a new press ends the wait.
    while (inputDevice->IsTouchPressed()) {
    }
    while (!inputDevice->IsTouchPressed()) WaitForAnyInput();
}

void InputText(EngineString& text, double x, double y) {
    if (!inputDevice) return;
    const int px = TruncateToInt(x);
    const int py = TruncateToInt(y);
    OpenGLSpectrel* device = graphicsDevice;
    if (device) {
        // The whole current screen becomes the backdrop that DrawEntry draws first, which erases
        // the previous text before the new text is printed.
        GrabImage(&device->screens[TEXT_ENTRY_SCREEN], 0, 0, screenSurface.width, screenSurface.height,
                  device->transparentColor);
        DrawEntry(text, px, py, false);
    }
    bool cursor = false;
    int idle = 0;
    for (;;) {
        const int ch = inputDevice->ReadTypedChar();
        // A line feed ends entry and a backspace drops the last character. Passes with nothing
        // typed count towards the blink, and the cursor flips on the 21st idle pass.
        if (ch == 10) break;
        if (ch == 8) {
            if (text.Length() > 0) text.Truncate(text.Length() - 1);
        } else if (ch != 0) {
            const char one[2] = {static_cast<char>(ch), '\0'};
            text.AppendCString(one);
        } else if (++idle > CURSOR_BLINK_FRAMES) {
            idle = 0;
            cursor = !cursor;
        }
        DrawEntry(text, px, py, cursor);
    }
    if (device) device->FreeOffscreenScreen(TEXT_ENTRY_SCREEN);
}

EngineString InputFileName() {
    // The "File:" prompt is part of the text itself, so it is returned with the name and can be
    // backspaced away.
    EngineString text("File:");
    InputText(text, 0, 100);
    return text;
}

double InputNumber(double x, double y) {
    EngineString text;
    InputText(text, x, y);
    return StringToNumber(text);
}
