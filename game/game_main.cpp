/*
 * Runs the game from start-up to its endless click loop. ProgramStart fills the engine's settings
 * and starts the engine, then GameMain loads pictures, fonts and sounds, builds the tables, reads
 * the settings, shows the splash and the input choice, and enters the start menu. After that it
 * alternates WaitForClick and HandleClick for ever. WaitForClick leaves the click position in
 * cursorX, cursorY, either from a tap or from a d-pad pointer that PollPointer moves with
 * speed-up. HandleClick passes the click to the handler of the current screenState. The held
 * flags, holdFrames, clickTaken and pointerChanged are state shared between the wait and the poll.
 */
#include "game/game_main.h"

#include "core/runtime.h"
#include "engine/startup.h"
#include "game/board.h"
#include "game/engine_calls.h"
#include "game/game_state.h"
#include "game/menus.h"
#include "game/screens.h"
#include "game/turn_rules.h"

#include <cstdio>
#include <cstdlib>

double pointerButtonLeft = 0;
double pointerButtonRight = 0;
double lastClickMs = 0;
// Polls since the last direction key went down; all four directions share this one counter, so a
// newly pressed key restarts the speed-up.
double holdFrames = 0;
double leftHeld = 0;
double rightHeld = 0;
double upHeld = 0;
double downHeld = 0;
double pointerChanged = 0;
// Set by a taken click; ends the loop of WaitForClick.
double clickTaken = 0;
// Timer value when the splash was left; stays 0 while the splash waits.
double splashDismissedMs = 0;

namespace {

void LoadSprite(const char* file, double slot) {
    EngineString name(file);
    LOADSPRITE(name, slot);
}

void LoadFontSlot(const char* file, double slot) {
    EngineString name(file);
    LoadFont(name, slot);
}

void ShowBackground(const char* picture) {
    EngineString name(picture);
    Loadbmp(name);
}

// One direction key of a d-pad poll. `inside` is the bound, tested before
// the first pixel; `step` is +1 or -1 along `axis`.
void PollDirection(double code, double& held, bool inside, double& axis, double step) {
    // A key reading other than 1 counts as released, so the next press starts again at one pixel
    // per poll.
    if (KeyState(code) != 1) {
        held = 0;
        return;
    }
    // At the bound the key does nothing, and held keeps its value.
    if (!inside) return;
    axis += step;
    pointerChanged = 1;
    if (held != 1) {
        held = 1;
        holdFrames = 0;
        return;
    }
    // Speed grows with the hold: 1 pixel per poll at first, 2 from the 30th held poll, 3 from the
    // 60th.
    holdFrames += 1;
    if (holdFrames >= 30) axis += step;
    if (holdFrames >= 60) axis += step;
}

}  // namespace

// A null argument adds an empty word; {"qor", "-x"} gives "qor -x ".
EngineString BuildCommandLine(int argc, const char* const* argv) {
    EngineString line;
    for (int i = 0; i < argc; i += 1) {
        line.AppendCString(argv[i] ? argv[i] : "");
        line.AppendCString(" ");
    }
    return line;
}

int ProgramStart(const char* commandLineText) {
    commandLine.AssignCString(commandLineText);
    screenWidth = static_cast<int>(SCREEN_COLUMNS);
    screenHeight = static_cast<int>(SCREEN_ROWS);
    framesPerSecond = 60;
    inputFlags = 1;       // the engine's pointer starts hidden
    displayModeFlag = 1;  // full screen
    screenFlags = 0;
    debugMode = 0;
    // Without a screen there is nothing to show and no button is read: the
    // game would wait for ever. The start-up has said what failed.
    if (EngineStartup(nullptr, 0, commandLineText, 0, "qor") != 0) std::exit(EXIT_FAILURE);
    runtimeErrorLine = 0;
    currentSourceLine = 0;
    // GameMain never returns, so the end of this function is never reached.
    GameMain();
}

double LoadGameResources() {
    LoadSprite("img/mouse.bmp", SPRITE_CURSOR);
    for (int k = 0; k < 3; k += 1) {
        char file[32];
        std::snprintf(file, sizeof file, "img/min%d.bmp", k + 1);
        LoadSprite(file, SPRITE_GOODS_FIRST + k);
    }
    // Font slot is FONT_NEUTRAL + k: map0 is the neutral font in slot 1, and map1..map6 are the
    // player fonts in slots 2..7, so player p writes with slot p + FONT_PLAYER_FIRST.
    for (int k = 0; k < 7; k += 1) {
        char file[32];
        std::snprintf(file, sizeof file, "font/map%d.bmp", k);
        LoadFontSlot(file, FONT_NEUTRAL + k);
    }
    for (int p = 0; p < 6; p += 1) {
        char file[40];
        std::snprintf(file, sizeof file, "img/playersmall%d.bmp", p);
        LoadSprite(file, SPRITE_PORTRAIT_FIRST + p);
    }
    LoadSprite("img/dialog.bmp", SPRITE_DIALOG);
    LoadSprite("img/dialog3.bmp", SPRITE_AMOUNT_DIALOG);
    LoadSprite("img/dialog4.bmp", SPRITE_PROMPT_BOX);
    LoadSprite("img/dialog5.bmp", SPRITE_END_BUTTON);
    LoadSprite("img/button.bmp", SPRITE_OPTION_BUTTON);
    for (int n = 0; n < 6; n += 1) {
        char file[40];
        std::snprintf(file, sizeof file, "img/playercount%d.bmp", n + 1);
        LoadSprite(file, SPRITE_PLAYERCOUNT_FIRST + n);
    }
    LoadSprite("img/sound.bmp", SPRITE_SOUND_ON);
    LoadSprite("img/nosound.bmp", SPRITE_SOUND_OFF);
    // The order of the names matches SOUND_CANCEL = 0 through SOUND_WON = 9, since each name's
    // index is its sound slot.
    static const char* const SOUNDS[10] = {"cancel", "click", "newgame", "nextmove", "startround",
                                           "attack", "defend", "exit",    "endround", "won"};
    for (int k = 0; k < 10; k += 1) {
        char file[40];
        std::snprintf(file, sizeof file, "sfx/%s.wav", SOUNDS[k]);
        EngineString name(file);
        LoadSound(name, k, 0);
    }
    return 0;
}

double StartGameState() {
    InitGameTables();
    SetPointerVisible(1);
    // 2 means not chosen yet; ChooseInputMode loops until it changes.
    inputMode = 2;
    ReadSettings();
    // The pointer starts at the middle of the 320 x 240 screen.
    cursorX = 160;
    cursorY = 120;
    return 0;
}

double ShowSplash() {
    ShowBackground("img/splash.png");
    PresentFrame();
    splashDismissedMs = 0;
    // Busy-waits on the keys; the time of the press is kept so ChooseInputMode can ignore the same
    // key for a while.
    while (splashDismissedMs == 0) {
        if (KeyState(KEY_CLICK) == 1 || KeyState(KEY_START) == 1 || KeyState(KEY_SELECT) == 1 ||
            KeyState(KEY_L) == 1 || KeyState(KEY_R) != 0)
            splashDismissedMs = GetTimer();
    }
    PlayCue(SOUND_CLICK);
    return 0;
}

double ChooseInputMode() {
    ShowBackground("img/touch.bmp");
    PresentFrame();
    while (inputMode == 2) {
        double x = 0;
        double y = 0;
        ReadMouse(x, y, pointerButtonLeft, pointerButtonRight);
        // When a tap and the click key arrive in the same pass, the later test sets 0, so the key
        // wins.
        if (pointerButtonLeft != 0) inputMode = 1;
        // A click key still down from the splash must not choose at once.
        if (KeyState(KEY_CLICK) == 1 && GetTimer() > splashDismissedMs + INPUT_CHOICE_DELAY_MS) inputMode = 0;
    }
    PlayCue(SOUND_CLICK);
    return 0;
}

double EnterStartMenu() {
    screenState.AssignCString("startmenu");
    // Empty phase and step words keep headers and prompts from being drawn over the menu.
    phaseState.AssignCString("");
    stepState.AssignCString("");
    ShowBackground("img/options.bmp");
    RefreshScreen();
    return 0;
}

void GameMain() {
    // This order is needed: the pictures exist before anything draws, and StartGameState sets
    // inputMode to 2 before ChooseInputMode waits on it.
    LoadGameResources();
    StartGameState();
    ShowSplash();
    ChooseInputMode();
    EnterStartMenu();
    for (;;) {
        WaitForClick();
        HandleClick();
    }
}

double PollPointer() {
    pointerChanged = 0;
    PollDirection(KEY_LEFT, leftHeld, cursorX > 1, cursorX, -1);
    PollDirection(KEY_RIGHT, rightHeld, cursorX < SCREEN_LAST_COLUMN, cursorX, 1);
    PollDirection(KEY_UP, upHeld, cursorY > 1, cursorY, -1);
    PollDirection(KEY_DOWN, downHeld, cursorY < SCREEN_LAST_ROW, cursorY, 1);
    // A click counts only when more than CLICK_REPEAT_MS have passed since the last one, so a held
    // key gives at most one click every 500 ms.
    if (KeyState(KEY_CLICK) == 1 && GetTimer() > lastClickMs + CLICK_REPEAT_MS) {
        lastClickMs = GetTimer();
        clickTaken = 1;
        pointerChanged = 1;
    }
    if (pointerChanged == 1) {
        // The recruitment message draws only its dialog; keep the map beneath.
        if (TextIs(screenState, "startnachricht")) DrawMap();
        RefreshScreen();
    }
    return 0;
}

double WaitForClick() {
    // Taking now as the last click makes a key still held from the previous click wait 500 ms, and
    // clearing the held flags starts the pointer slow.
    lastClickMs = GetTimer();
    clickTaken = 0;
    leftHeld = rightHeld = upHeld = downHeld = 0;
    holdFrames = 0;
    while (clickTaken == 0) {
        if (inputMode == 1) {
            WaitForTap();
            // In touch mode the tap position itself becomes the click position, and one tap is one
            // click.
            ReadMouse(cursorX, cursorY, pointerButtonLeft, pointerButtonRight);
            clickTaken = 1;
        } else {
            PollPointer();
        }
    }
    return 0;
}

double HandleClick() {
    // One click is handled by the screen it was made on: the hand-over's start
    // button covers the recruitment message's ok button, which must not be
    // taken by the same click before the player has seen the message.
    if (TextIs(screenState, "winner")) return HandleWinnerClick();
    if (TextIs(screenState, "startmenu")) return HandleStartMenuClick();
    if (TextIs(screenState, "map")) return HandleMapClick();
    if (TextIs(screenState, "waitplayer")) return HandleWaitPlayerClick();
    if (TextIs(screenState, "startnachricht")) return HandleRecruitmentMessageClick();
    // A screenState with no handler here takes no click.
    return 0;
}
