// The window's keyboard and mouse as the console's buttons and touchscreen:
// the key map (README's table), the d-pad's diagonals, and the mouse's
// position as a screen pixel.
#include <SDL.h>

#include <climits>
#include <cstdint>

#include "platform/desktop/clock_stand_in.h"
#include "platform/desktop/emu_control.h"
#include "platform/desktop/emu_input_internal.h"
#include "platform/desktop/emu_internal.h"

namespace {

uint32_t DPad(bool up, bool down, bool left, bool right) {
    if (up && down) up = down = false;
    if (left && right) left = right = false;
    if (up) return left ? B_UPLEFT : right ? B_UPRIGHT : B_UP;
    if (down) return left ? B_DOWNLEFT : right ? B_DOWNRIGHT : B_DOWN;
    return left ? uint32_t{B_LEFT} : right ? uint32_t{B_RIGHT} : 0u;
}

// Keys other than the arrows and the buttons they stand for.
const struct {
    SDL_Scancode key;
    uint32_t bits;
} keyMap[] = {
    {SDL_SCANCODE_A, B_A}, {SDL_SCANCODE_B, B_B}, {SDL_SCANCODE_X, B_X}, {SDL_SCANCODE_Y, B_Y},
    {SDL_SCANCODE_L, B_L}, {SDL_SCANCODE_R, B_R}, {SDL_SCANCODE_RETURN, B_START},
    {SDL_SCANCODE_TAB, B_SELECT}, {SDL_SCANCODE_SPACE, B_STICK},
    {SDL_SCANCODE_PAGEUP, B_VOLUP}, {SDL_SCANCODE_EQUALS, B_VOLUP},
    {SDL_SCANCODE_PAGEDOWN, B_VOLDOWN}, {SDL_SCANCODE_MINUS, B_VOLDOWN},
    {SDL_SCANCODE_ESCAPE, B_VOLUP | B_VOLDOWN},
};

uint32_t KeyboardButtons() {
    const Uint8* k = SDL_GetKeyboardState(nullptr);
    uint32_t word = DPad(k[SDL_SCANCODE_UP], k[SDL_SCANCODE_DOWN], k[SDL_SCANCODE_LEFT], k[SDL_SCANCODE_RIGHT]);
    for (const auto& m : keyMap)
        if (k[m.key]) word |= m.bits;
    return word;
}

// The buttons one key press stands for on its own.
uint32_t KeyBits(SDL_Scancode key) {
    uint32_t word = DPad(key == SDL_SCANCODE_UP, key == SDL_SCANCODE_DOWN, key == SDL_SCANCODE_LEFT,
                         key == SDL_SCANCODE_RIGHT);
    for (const auto& m : keyMap)
        if (m.key == key) word |= m.bits;
    return word;
}

// The screen pixel under position (mx, my) of the window, or not down
// outside it.
EmuTouch WindowPixel(Uint32 windowID, int mx, int my) {
    SDL_Window* window = SDL_GetWindowFromID(windowID);
    int w = 0, h = 0;
    if (!window) return {false, 0, 0};
    SDL_GetWindowSize(window, &w, &h);
    if (w <= 0 || h <= 0 || mx < 0 || my < 0 || mx >= w || my >= h) return {false, 0, 0};
    return {true, mx * EMU_FRAME_WIDTH / w, my * EMU_FRAME_HEIGHT / h};
}

}  // namespace

void EmuPumpWindowEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        EmuClockProgress();
        // Esc ends the program from every screen, as closing the window
        // does, whether or not the screen reads the quit combination.
        if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ||
            (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE))
            emuInput.endRequested = true;
        if (event.type == SDL_KEYDOWN && !event.key.repeat)
            emuInput.latchedButtons |= KeyBits(event.key.keysym.scancode);
        else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT)
            EmuWindowButtonDown(WindowPixel(event.button.windowID, event.button.x, event.button.y));
        else if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT)
            EmuWindowButtonUp();
        else if (event.type == SDL_MOUSEMOTION && (event.motion.state & SDL_BUTTON_LMASK))
            EmuWindowButtonMoved(WindowPixel(event.motion.windowID, event.motion.x, event.motion.y));
    }
    emuInput.windowButtons = KeyboardButtons();
}
