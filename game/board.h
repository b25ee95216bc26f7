// The board and its players: the 49 territories with their neighbour lists, the
// six regions, the six player records, dealing a new game and the questions the
// turn rules ask of the board.
#pragma once

#include "core/arrays.h"
#include "core/engine_string.h"
#include "core/runtime.h"

constexpr double TERRITORY_COUNT = 49;
constexpr double NEIGHBOUR_SLOTS = 7;
constexpr double REGION_COUNT = 6;
constexpr double MAX_PLAYERS = 6;
constexpr double WINNER_OFFSET = 10;

struct Territory {
    double x = 0;        // left edge of the troop count on the map screen
    double y = 0;        // top edge of the troop count
    double owner = 0;    // player 0..5; -1 only between the start of a deal and its end
    double troops = 0;
    EngineString name;
    double region = 0;
};

struct Player {
    double goods1 = 0;
    double goods2 = 0;
    double goods3 = 0;
    double camp = 0;        // troops received and not yet placed
    double eliminated = 0;  // 1 once every territory is lost
};

extern RecordArray<Territory> territories;  // [49]
extern NumberArray neighbours;              // [49][7], empty slots -1
extern NumberArray regionTable;             // [6][2]: territory count, bonus
extern RecordArray<Player> players;         // [6]
extern NumberArray playerColors;            // [6], 0xBBGGRR
extern NumberArray dealShares;              // [6]
extern NumberArray fogVisible;              // [49]
extern NumberArray goodsIcons;              // [5]
extern NumberArray goodsBonusTable;         // [2][4]
extern NumberArray attackDice;              // [3]
extern NumberArray defenceDice;             // [3]
extern NumberArray regionOwnedCounts;       // [6]

double InitBoard();
double NewGame();
double NextPlayer();
double CanMove();
double CanAttack();
double CountTerritoriesOf(double player);

inline Territory& TerritoryAt(double t) { return *territories.At(TruncateToIndex(t), 0, 0, 0); }
inline Player& PlayerAt(double p) { return *players.At(TruncateToIndex(p), 0, 0, 0); }
inline double& NeighbourAt(double t, double slot) {
    return *neighbours.At(TruncateToIndex(t), TruncateToIndex(slot), 0, 0);
}
inline double& NumberAt(NumberArray& array, double i) { return *array.At(TruncateToIndex(i), 0, 0, 0); }
inline double& NumberAt(NumberArray& array, double i, double j) {
    return *array.At(TruncateToIndex(i), TruncateToIndex(j), 0, 0);
}
