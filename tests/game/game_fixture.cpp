/*
 * Resets the shared game globals before each test so that every test starts from the same state.
 * SetUp builds the tables and the board, gives every territory to player 1 with one troop, and
 * clears the player fields. It also sets the options and turn state and seeds the generator with
 * 12345. The helpers write the territory and cursor globals that the game code reads. ClickAt only
 * places the cursor, so a test must still call the click handler itself.
 */
#include "game_fixture.h"

#include "core/runtime.h"

void GameTest::SetUp() {
    InitGameTables();
    InitBoard();
    OwnAll(1);
    for (double p = 0; p < MAX_PLAYERS; p += 1) {
        Player& player = PlayerAt(p);
        player.goods1 = player.goods2 = player.goods3 = 0;
        player.camp = 0;
        player.eliminated = 0;
    }
    playerCount = 2;
    diceOption = 2;
    bonusOption = 0;
    fogOption = 0;
    soundEnabled = 0;
    soundVolume = 1;
    inputMode = 1;
    currentPlayer = 0;
    attacksLeft = 3;
    movesLeft = 3;
    sourceTerritory = -1;
    targetTerritory = -1;
    troopAmount = 0;
    goodTakenThisTurn = 0;
    defendingPlayer = 0;
    baseRecruits = regionBonusSum = goodsBonus = 0;
    winningPlayer = 0;
    cursorX = cursorY = 0;
    screenState = "map";
    phaseState = "";
    stepState = "";
    savedPhase = "";
    savedStep = "";
    SeedRandom(12345);
}

void GameTest::Own(std::initializer_list<int> list, double player, double troops) {
    for (int t : list) {
        TerritoryAt(t).owner = player;
        TerritoryAt(t).troops = troops;
    }
}

void GameTest::OwnAll(double player) {
    for (double t = 0; t < TERRITORY_COUNT; t += 1) {
        TerritoryAt(t).owner = player;
        TerritoryAt(t).troops = 1;
    }
}

void GameTest::SetPhase(const char* phase, const char* step) {
    screenState = "map";
    phaseState = phase;
    stepState = step;
}

void GameTest::ClickOn(double t) { ClickAt(TerritoryAt(t).x + 8, TerritoryAt(t).y + 6); }

void GameTest::ClickAt(double x, double y) {
    cursorX = x;
    cursorY = y;
}

// Expects a player count of 1, unlike SetUp's 2, so the check fails if start-up leaves the
// fixture's value in place.
void ExpectDefaultSettings() {
    EXPECT_EQ(playerCount, 1);
    EXPECT_EQ(diceOption, 2);
    EXPECT_EQ(bonusOption, 0);
    EXPECT_EQ(fogOption, 0);
    EXPECT_EQ(soundEnabled, 0);
    EXPECT_EQ(soundVolume, 1);
}
