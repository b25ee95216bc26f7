/*
 * Death tests that out-of-range indices end the program with error 9, including indices given as
 * NaN or as values far outside int range, and that settings values left unsettled would make
 * recruitment and battle index past their tables.
 */
#include "game_fixture.h"

#include "game/battle.h"
#include "game/turn_rules.h"
#include "support/program_end_expect.h"

#include <limits>

using GameErrorsDeathTest = GameTest;

TEST_F(GameErrorsDeathTest, IndicesOutsideTheTablesEndTheProgramWithError9) {
    EXPECT_PROGRAM_END(TerritoryAt(TERRITORY_COUNT), 9);
    EXPECT_PROGRAM_END(PlayerAt(-1), 9);
    EXPECT_PROGRAM_END(NeighbourAt(0, 7), 9);
    EXPECT_PROGRAM_END(TerritoryAt(std::numeric_limits<double>::quiet_NaN()), 9);
    EXPECT_PROGRAM_END(TerritoryAt(1e300), 9);
    EXPECT_PROGRAM_END(PlayerAt(-1e300), 9);
}

// What the settings file could do to the rules if its values were taken as read.
TEST_F(GameErrorsDeathTest, UnsettledSettingsWouldIndexPastTheTables) {
    Own({40}, 0, 1);
    PlayerAt(0).goods1 = 3;
    bonusOption = 2;
    EXPECT_PROGRAM_END(RecruitTroops(), 9);
    SettleSettings();
    // After SettleSettings the same recruitment runs to its end and gives a goods bonus of 5.
    RecruitTroops();
    EXPECT_EQ(goodsBonus, 5);

    OwnAll(0);
    Own({21}, 1, 1);
    Own({24}, 0, 4);
    SetPhase("angreifen", "muchattack");
    sourceTerritory = 24;
    targetTerritory = 21;
    troopAmount = 3;
    // diceOption 4 is left unsettled, so resolving the battle ends the program.
    diceOption = 4;
    EXPECT_PROGRAM_END(ResolveBattle(), 9);
}
