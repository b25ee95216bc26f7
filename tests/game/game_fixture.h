// A game in the middle of a turn, set up headless: every table dimensioned, the
// board filled, every territory owned by player 1 with one troop until a test
// gives territories away, sound off.
#pragma once

#include "game/board.h"
#include "game/game_state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

class GameTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Gives each listed territory to the player with the given troops.
    static void Own(std::initializer_list<int> list, double player, double troops);
    // Gives every territory to the player with one troop.
    static void OwnAll(double player);
    static void SetPhase(const char* phase, const char* step);
    // A click in the middle of territory t's troop count.
    static void ClickOn(double t);
    static void ClickAt(double x, double y);

    static double Troops(double t) { return TerritoryAt(t).troops; }
    static double Owner(double t) { return TerritoryAt(t).owner; }
};

// Makes the next draws of RandomInteger(2) answer the given values (0..2):
// picks a seed for the runtime's generator whose sequence starts so. Dice show
// the value plus one.
void ScriptRandomValues(const std::vector<int>& values);
// As above, with dice faces 1..3.
void ScriptDice(const std::vector<int>& faces);

// Checks that the settings are those the game starts on without a settings
// file.
void ExpectDefaultSettings();
