#include "game/game_state.h"

#include "core/number_text.h"
#include "game/board.h"
#include "game/engine_calls.h"
#include "game/screens.h"

#include <cmath>

EngineString screenState;
EngineString phaseState;
EngineString stepState;
EngineString savedPhase;
EngineString savedStep;

double inputMode = 0;
double fogOption = 0;
double diceOption = 0;
double playerCount = 0;
double bonusOption = 0;
double soundVolume = 0;
double soundEnabled = 0;

double currentPlayer = 0;
double attacksLeft = 0;
double movesLeft = 0;
double sourceTerritory = 0;
double targetTerritory = 0;
double troopAmount = 0;
double goodTakenThisTurn = 0;
double defendingPlayer = 0;
double baseRecruits = 0;
double regionBonusSum = 0;
double goodsBonus = 0;
double winningPlayer = 0;

double cursorX = 0;
double cursorY = 0;

double PlayCue(double slot) {
    if (soundEnabled != 1) return -1;
    return PlaySound(slot, 0, soundVolume);
}

double RefreshScreen() {
    DrawCurrentScreen();
    PresentFrame();
    return 0;
}

namespace {

const double PLAYER_COLORS[6] = {976158, 244, 16598784, 62454, 40157, 15466637};
// Rows by bonusOption; columns: three of kind 1, 2, 3, then one of each kind.
const double GOODS_BONUSES[2][4] = {{5, 5, 5, 7}, {4, 6, 8, 10}};

}  // namespace

double InitGameTables() {
    playerColors.Dimension(6, 0, 0, 0);
    for (double p = 0; p < MAX_PLAYERS; p += 1) NumberAt(playerColors, p) = PLAYER_COLORS[TruncateToIndex(p)];
    territories.Dimension(TERRITORY_COUNT, 0, 0, 0);
    neighbours.Dimension(TERRITORY_COUNT, NEIGHBOUR_SLOTS, 0, 0);
    regionTable.Dimension(REGION_COUNT, 2, 0, 0);
    goodsIcons.Dimension(5, 0, 0, 0);
    attackDice.Dimension(3, 0, 0, 0);
    defenceDice.Dimension(3, 0, 0, 0);
    players.Dimension(MAX_PLAYERS, 0, 0, 0);
    for (double p = 0; p < MAX_PLAYERS; p += 1) PlayerAt(p).eliminated = 0;
    goodsBonusTable.Dimension(2, 4, 0, 0);
    for (double row = 0; row < 2; row += 1)
        for (double trade = 0; trade < 4; trade += 1)
            NumberAt(goodsBonusTable, row, trade) = GOODS_BONUSES[TruncateToIndex(row)][TruncateToIndex(trade)];
    return 0;
}

double ReadSettings() {
    OpenIniFile("config.ini");
    const EngineString section("config");
    fogOption = StringToNumber(ReadIniValue(section, "fog"));
    diceOption = StringToNumber(ReadIniValue(section, "dices"));
    playerCount = StringToNumber(ReadIniValue(section, "playercount"));
    bonusOption = StringToNumber(ReadIniValue(section, "bonuses"));
    EngineString volume = ReadIniValue(section, "soundvolume");
    // The game never writes the volume, so without the key every cue would
    // play silently even after the sound is switched on.
    soundVolume = volume.EqualsCString("NO_DATA") == 1 ? 1 : StringToNumber(volume);
    soundEnabled = StringToNumber(ReadIniValue(section, "sfx"));
    SettleSettings();
    return 0;
}

double SettleSettings() {
    // A missing or hand-edited file must not deal nothing, search past the six
    // players, run a battle that never ends or index past the goods table.
    if (!(playerCount >= 1 && playerCount <= MAX_PLAYERS) || playerCount != std::trunc(playerCount)) playerCount = 1;
    if (diceOption != 2 && diceOption != 3) diceOption = 2;
    if (bonusOption != 0 && bonusOption != 1) bonusOption = 0;
    return 0;
}
