/*
 * Checks three things about settings and start-up state. Reading settings with no settings file
 * must give defaults. SettleSettings must bring player count, dice and bonus options back to
 * defaults when their values lie outside what the start menu offers, leaving fog and sound as they
 * are. The start-up colour, goods-bonus and board tables must hold their fixed values and sizes.
 */
#include "game_fixture.h"

#include <cmath>
#include <limits>

using Settings = GameTest;

TEST_F(Settings, AMissingSettingsFileGivesPlayableDefaults) {
    // Every setting starts at 9, so the defaults can only pass if ReadSettings writes each of
    // them.
    playerCount = diceOption = bonusOption = fogOption = soundEnabled = soundVolume = 9;
    ReadSettings();
    ExpectDefaultSettings();
}

TEST_F(Settings, ValuesTheStartMenuCannotProduceAreSettled) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double players, dice, bonus; double wantPlayers, wantDice, wantBonus; };
    // The first three cases are in range and stay as given. Every other case, including fractions,
    // NaN and infinities, must settle to 1 player, 2 dice and bonus 0.
    const Case cases[] = {
        {1, 2, 0, 1, 2, 0},     {6, 3, 1, 6, 3, 1},     {4, 3, 0, 4, 3, 0},
        {0, 0, 0, 1, 2, 0},     {7, 4, 2, 1, 2, 0},     {-3, 1, -1, 1, 2, 0},
        {2.5, 2.5, 0.5, 1, 2, 0}, {nan, nan, nan, 1, 2, 0}, {inf, -inf, inf, 1, 2, 0},
    };
    for (const Case& c : cases) {
        playerCount = c.players;
        diceOption = c.dice;
        bonusOption = c.bonus;
        // Fog 5 and sound 2 are out of the menu's range too, yet they must come back unchanged.
        fogOption = 5;
        soundEnabled = 2;
        SettleSettings();
        EXPECT_EQ(playerCount, c.wantPlayers) << c.players;
        EXPECT_EQ(diceOption, c.wantDice) << c.dice;
        EXPECT_EQ(bonusOption, c.wantBonus) << c.bonus;
        EXPECT_EQ(fogOption, 5);
        EXPECT_EQ(soundEnabled, 2);
    }
}

TEST_F(Settings, TheStartUpTablesHoldTheColoursAndGoodsBonuses) {
    const double colours[6] = {976158, 244, 16598784, 62454, 40157, 15466637};
    for (double p = 0; p < MAX_PLAYERS; p += 1) EXPECT_EQ(NumberAt(playerColors, p), colours[static_cast<int>(p)]);
    const double bonuses[2][4] = {{5, 5, 5, 7}, {4, 6, 8, 10}};
    for (double row = 0; row < 2; row += 1)
        for (double trade = 0; trade < 4; trade += 1)
            EXPECT_EQ(NumberAt(goodsBonusTable, row, trade), bonuses[static_cast<int>(row)][static_cast<int>(trade)]);
    // Only the sizes are checked here: 49 territories, 7 neighbour slots per territory, and 3 in
    // attackDice's first dimension.
    EXPECT_EQ(territories.size0, 49);
    EXPECT_EQ(neighbours.DimensionSize(1), 7);
    EXPECT_EQ(attackDice.DimensionSize(0), 3);
}
