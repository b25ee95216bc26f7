// The game's global state: the three state words that select the screen, the
// phase and the step, the settings, the turn variables and the pointer, with
// the two services every handler uses (sound cues and the redraw) and the
// start-up's table set-up and settings read.
#pragma once

#include "core/engine_string.h"

// State words; assigned whole, compared exactly.
extern EngineString screenState;  // "startmenu", "waitplayer", "startnachricht", "map", "winner"
extern EngineString phaseState;   // "", "setzen", "angreifen", "verschieben", "help"
extern EngineString stepState;    // "", "fromattack", "toattack", "muchattack", "frommove", "tomove", "muchmove"
extern EngineString savedPhase;   // phase and step kept while the help dialog shows
extern EngineString savedStep;

// Settings ("config" section of "config.ini").
extern double inputMode;     // 2 until chosen, 1 touchscreen, 0 d-pad pointer
extern double fogOption;     // "fog"
extern double diceOption;    // "dices": 2 ("3vs2") or 3 ("3vs3")
extern double playerCount;   // "playercount": 1..6
extern double bonusOption;   // "bonuses": row of goodsBonusTable
extern double soundVolume;   // "soundvolume", never written
extern double soundEnabled;  // "sfx"

// Turn variables.
extern double currentPlayer;
extern double attacksLeft;
extern double movesLeft;
extern double sourceTerritory;
extern double targetTerritory;
extern double troopAmount;
extern double goodTakenThisTurn;
extern double defendingPlayer;
extern double baseRecruits;
extern double regionBonusSum;
extern double goodsBonus;
extern double winningPlayer;

// Pointer position of the last click, in screen pixels.
extern double cursorX;
extern double cursorY;

// The screen the game is drawn for, and its last column and row.
constexpr double SCREEN_COLUMNS = 320;
constexpr double SCREEN_ROWS = 240;
constexpr double SCREEN_LAST_COLUMN = SCREEN_COLUMNS - 1;
constexpr double SCREEN_LAST_ROW = SCREEN_ROWS - 1;

constexpr double BASE_RECRUITS = 3;
constexpr double ATTACKS_PER_TURN = 3;
constexpr double MOVES_PER_TURN = 3;
constexpr double MAX_GOODS = 5;

constexpr double SOUND_CANCEL = 0;
constexpr double SOUND_CLICK = 1;
constexpr double SOUND_NEWGAME = 2;
constexpr double SOUND_NEXTMOVE = 3;
constexpr double SOUND_STARTROUND = 4;
constexpr double SOUND_ATTACK = 5;
constexpr double SOUND_DEFEND = 6;
constexpr double SOUND_EXIT = 7;
constexpr double SOUND_ENDROUND = 8;
constexpr double SOUND_WON = 9;

constexpr double SPRITE_CURSOR = 0;
constexpr double SPRITE_PORTRAIT_FIRST = 1;
constexpr double SPRITE_GOODS_FIRST = 7;
constexpr double SPRITE_DIALOG = 10;
constexpr double SPRITE_AMOUNT_DIALOG = 11;
constexpr double SPRITE_PROMPT_BOX = 12;
constexpr double SPRITE_END_BUTTON = 13;
constexpr double SPRITE_OPTION_BUTTON = 14;
constexpr double SPRITE_PLAYERCOUNT_FIRST = 15;
constexpr double SPRITE_SOUND_ON = 21;
constexpr double SPRITE_SOUND_OFF = 22;

constexpr double FONT_NEUTRAL = 1;
constexpr double FONT_PLAYER_FIRST = 2;

// Plays a sound cue when sound is on and returns its id; -1 when no cue was played.
double PlayCue(double slot);
// Draws the current screen and presents the frame.
double RefreshScreen();

// Dimensions the board tables and fills the player colours and the goods
// bonus table; run once at start-up.
double InitGameTables();
// Reads the settings from "config.ini" and settles values the start menu
// cannot produce (see SettleSettings).
double ReadSettings();
// Player count outside 1..6 becomes 1, dice other than 2 or 3 become 2,
// bonuses other than 0 or 1 become 0; fog and sound stay as they are.
double SettleSettings();
