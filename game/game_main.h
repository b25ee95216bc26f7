// The program's spine: the entry with its command line, the game's start-up
// (resources, tables, settings, splash and input choice), the endless click
// loop and the click wait with its d-pad pointer.
#pragma once

#include "core/engine_string.h"

// Keys are PC keyboard scan codes (set 1; the arrows as extended codes with
// the top bit set, 0x80 + 0x48 = 200 for up), as the engine's input commands
// take them; the input device maps each onto a control of the console.
constexpr double KEY_CLICK = 31;   // "S": the X button
constexpr double KEY_START = 28;   // Enter: Start
constexpr double KEY_SELECT = 15;  // Tab: Select
constexpr double KEY_L = 42;       // left Shift: shoulder L
constexpr double KEY_R = 54;       // right Shift: shoulder R
constexpr double KEY_LEFT = 203;
constexpr double KEY_RIGHT = 205;
constexpr double KEY_UP = 200;
constexpr double KEY_DOWN = 208;

constexpr double CLICK_REPEAT_MS = 500;
constexpr double INPUT_CHOICE_DELAY_MS = 1500;

// Pointer and click wait.
extern double pointerButtonLeft;
extern double pointerButtonRight;
extern double lastClickMs;
extern double holdFrames;
extern double leftHeld;
extern double rightHeld;
extern double upHeld;
extern double downHeld;
extern double pointerChanged;
extern double clickTaken;
extern double splashDismissedMs;

// Every argument, the program's path first, each followed by one space.
EngineString BuildCommandLine(int argc, const char* const* argv);
// Project settings, engine start-up, the game; never comes back. A start-up
// that could not open the screen ends the program with status 1.
int ProgramStart(const char* commandLineText);
[[noreturn]] void GameMain();

// The parts of GameMain, in order.
double LoadGameResources();
double StartGameState();  // tables, pointer visibility, settings, pointer position
double ShowSplash();
double ChooseInputMode();
double EnterStartMenu();

// One d-pad poll of the click wait: moves the pointer, takes the click,
// presents a frame when either happened.
double PollPointer();
double WaitForClick();
// Hands the click in cursorX, cursorY to the current screen's handler.
double HandleClick();
