/*
 * Handles clicks on the screens outside play by testing fixed boxes against cursorX, cursorY with
 * ClickInBox. The start menu's setting buttons come from one table; each press writes its key to
 * "config.ini" and saves at once by reopening the file. The other menu buttons switch the sound,
 * call EndStatement or start a new game. The hand-over screen leads to the recruitment message or
 * back to the menu, the message's ok leads into the map's "setzen" phase, and the winner screen
 * leads back to the menu. Each handler sets the state words before RefreshScreen, because the
 * redraw reads them.
 */
#include "game/menus.h"

#include "core/engine_string.h"
#include "core/ini.h"
#include "core/number_text.h"
#include "core/runtime.h"
#include "game/board.h"
#include "game/engine_calls.h"
#include "game/game_state.h"
#include "game/screens.h"
#include "game/turn_rules.h"

#include <cstdio>

namespace {

// One start-menu button: a press stores value in *setting and writes it under key. The first
// button's box runs from (165, 46) to (183, 60).
struct SettingButton {
    double x, y;         // top-left corner of the 19 x 15 button
    const char* key;
    double* setting;
    double value;
};

// Player counts 1..3 form the left column and 4..6 the right one; the upper fog button sets 1, the
// lower one 0.
const SettingButton SETTING_BUTTONS[] = {
    {165, 46, "playercount", &playerCount, 1}, {165, 69, "playercount", &playerCount, 2},
    {165, 92, "playercount", &playerCount, 3}, {205, 46, "playercount", &playerCount, 4},
    {205, 69, "playercount", &playerCount, 5}, {205, 92, "playercount", &playerCount, 6},
    {11, 157, "dices", &diceOption, 2},        {11, 180, "dices", &diceOption, 3},
    {103, 157, "bonuses", &bonusOption, 0},    {103, 180, "bonuses", &bonusOption, 1},
    {195, 157, "fog", &fogOption, 1},          {195, 180, "fog", &fogOption, 0},
};

// Saving happens when another file is opened; reopening keeps the settings
// file the open one for the rest of the run.
void SaveAndReopen() {
    OpenIniFile(EngineString(""));
    OpenIniFile(EngineString("config.ini"));
}

void ShowBackground(const char* picture) {
    EngineString name(picture);
    Loadbmp(name);
}

void ClearPhase(const char* screen) {
    screenState.AssignCString(screen);
    phaseState.AssignCString("");
    stepState.AssignCString("");
}

// A "sfx" value other than 0 or 1 is left unchanged and not written, but the file is still saved
// and the screen redrawn.
double ToggleSound() {
    if (soundEnabled == 1) {
        soundEnabled = 0;
        WriteIniValue(EngineString("config"), EngineString("sfx"), EngineString("0"));
    } else if (soundEnabled == 0) {
        soundEnabled = 1;
        WriteIniValue(EngineString("config"), EngineString("sfx"), EngineString("1"));
    }
    // The cue is played after the change, so only switching the sound on is heard.
    PlayCue(SOUND_CLICK);
    SaveAndReopen();
    RefreshScreen();
    return 1;
}

double StartNewGame() {
    // Must be set before the picture name is built, which takes currentPlayer's number after
    // "img/player".
    currentPlayer = 0;
    PlayCue(SOUND_NEWGAME);
    // Settings from a hand-edited file must not deal nothing or roll no dice.
    SettleSettings();
    NewGame();
    InitBoard();
    ClearPhase("waitplayer");
    EngineString picture = ConcatStringCString(ConcatCStringNumber("img/player", currentPlayer), ".bmp");
    Loadbmp(picture);
    RefreshScreen();
    return 1;
}

}  // namespace

double SaveSetting(const char* key, double value) {
    char text[32];
    // The value is written as integer text, so 3 becomes "3".
    std::snprintf(text, sizeof text, "%d", TruncateToIndex(value));
    WriteIniValue(EngineString("config"), EngineString(key), EngineString(text));
    SaveAndReopen();
    return 0;
}

double HandleStartMenuClick() {
    // The first button whose box holds the click wins; the rest are not tested.
    for (const SettingButton& b : SETTING_BUTTONS) {
        if (ClickInBox(b.x, b.y, b.x + 18, b.y + 14) != 1) continue;
        *b.setting = b.value;
        PlayCue(SOUND_CLICK);
        SaveSetting(b.key, b.value);
        RefreshScreen();
        return 1;
    }
    if (ClickInBox(107, 221, 123, 237) == 1) return ToggleSound();
    if (ClickInBox(10, 221, 37, 233) == 1) EndStatement();
    if (ClickInBox(214, 221, 252, 233) == 1) return StartNewGame();
    return 0;
}

double HandleWaitPlayerClick() {
    if (ClickInBox(197, 153, 254, 198) == 1) {
        RecruitTroops();
        ClearPhase("startnachricht");
        PlayCue(SOUND_STARTROUND);
        // The world picture is the background, DrawMap draws over it, and RefreshScreen then adds
        // the recruitment dialog.
        ShowBackground("img/world.bmp");
        // The recruitment screen draws only its dialog; the map goes beneath.
        DrawMap();
        RefreshScreen();
        return 1;
    }
    if (ClickInBox(7, 222, 29, 234) == 1) {
        ClearPhase("startmenu");
        PlayCue(SOUND_EXIT);
        ShowBackground("img/options.bmp");
        RefreshScreen();
        return 1;
    }
    return 0;
}

double HandleRecruitmentMessageClick() {
    // Any click outside the ok box is ignored, so the message stays up.
    if (ClickInBox(207, 156, 224, 168) != 1) return 0;
    screenState.AssignCString("map");
    phaseState.AssignCString("setzen");
    stepState.AssignCString("");
    PlayCue(SOUND_CLICK);
    RefreshScreen();
    return 1;
}

double HandleWinnerClick() {
    if (ClickInBox(10, 221, 37, 233) != 1) return 0;
    ClearPhase("startmenu");
    PlayCue(SOUND_EXIT);
    ShowBackground("img/options.bmp");
    RefreshScreen();
    return 1;
}
