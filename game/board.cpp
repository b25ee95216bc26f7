/*
 * Keeps the board and its players in engine arrays indexed by whole numbers held as doubles.
 * InitBoard fills positions, names, regions and neighbour lists from the constant tables. NewGame
 * deals the territories for playerCount and resets every player. The turn rules then ask
 * NextPlayer, CanAttack, CanMove and CountTerritoriesOf, which only read ownership and troops.
 */
#include "game/board.h"

#include "core/runtime.h"
#include "game/game_state.h"

RecordArray<Territory> territories;
NumberArray neighbours;
NumberArray regionTable;
RecordArray<Player> players;
NumberArray playerColors;
NumberArray dealShares;
NumberArray fogVisible;
NumberArray goodsIcons;
NumberArray goodsBonusTable;
NumberArray attackDice;
NumberArray defenceDice;
NumberArray regionOwnedCounts;

namespace {

// A row of seven, as for Purple 8 and Red 4, has no -1; InitBoard's slot bound ends it instead.
struct TerritoryEntry {
    const char* name;
    double region;
    double x;
    double y;
    double neighbour[7];  // ended by -1
};

// Three links are one-way on purpose and stay so: 5 lists 7, 13 lists 12 and
// 39 lists 40, but not the reverse. 1-33, 5-36, 11-40 and 12-40 wrap around
// the left and right edges of the map.
const TerritoryEntry BOARD[49] = {
    {"Brown 1", 0, 203, 70, {1, 2, -1}},
    {"Brown 2", 0, 225, 38, {0, 2, 4, 33, -1}},
    {"Brown 3", 0, 230, 66, {0, 1, 3, 4, -1}},
    {"Brown 4", 0, 234, 85, {2, 4, 5, 6, 26, -1}},
    {"Brown 5", 0, 248, 53, {1, 2, 3, 5, -1}},
    {"Brown 6", 0, 264, 89, {3, 4, 6, 7, 8, 36, -1}},
    {"Purple 1", 1, 236, 109, {3, 5, 7, 13, 26, -1}},
    {"Purple 2", 1, 245, 125, {6, 8, 10, 13, -1}},
    {"Purple 3", 1, 262, 110, {5, 7, 9, 10, -1}},
    {"Purple 4", 1, 279, 120, {8, 10, 11, -1}},
    {"Purple 5", 1, 262, 139, {7, 8, 9, 11, 12, 13, -1}},
    {"Purple 6", 1, 285, 148, {9, 10, 40, -1}},
    {"Purple 7", 1, 254, 178, {10, 40, -1}},
    {"Purple 8", 1, 230, 165, {6, 7, 10, 12, 26, 27, 28}},
    {"Blue 1", 2, 122, 27, {15, 34, -1}},
    {"Blue 2", 2, 113, 44, {14, 16, 18, -1}},
    {"Blue 3", 2, 137, 57, {15, 17, 18, -1}},
    {"Blue 4", 2, 175, 63, {16, 20, -1}},
    {"Blue 5", 2, 120, 71, {15, 16, 19, 20, -1}},
    {"Blue 6", 2, 115, 86, {18, 20, 22, -1}},
    {"Blue 7", 2, 167, 87, {17, 18, 19, 21, -1}},
    {"Yellow 1", 3, 137, 102, {20, 24, 25, -1}},
    {"Yellow 2", 3, 103, 144, {19, 23, 32, 48, -1}},
    {"Yellow 3", 3, 125, 136, {22, 24, 29, 30, 32, -1}},
    {"Yellow 4", 3, 159, 130, {21, 23, 25, 27, 28, 29, -1}},
    {"Yellow 5", 3, 182, 114, {21, 24, 26, 27, -1}},
    {"Yellow 6", 3, 214, 108, {3, 6, 13, 25, 27, -1}},
    {"Yellow 7", 3, 188, 139, {13, 24, 25, 26, 28, -1}},
    {"Yellow 8", 3, 188, 171, {13, 24, 27, 29, -1}},
    {"Yellow 9", 3, 159, 160, {23, 24, 28, 30, 31, -1}},
    {"Yellow 10", 3, 132, 158, {23, 29, 31, 32, -1}},
    {"Yellow 11", 3, 142, 177, {29, 30, 32, -1}},
    {"Yellow 12", 3, 118, 181, {22, 23, 30, 31, 47, -1}},
    {"Green 1", 4, 41, 47, {1, 34, -1}},
    {"Green 2", 4, 77, 37, {14, 33, 35, 36, -1}},
    {"Green 3", 4, 69, 54, {34, 36, 37, -1}},
    {"Green 4", 4, 39, 80, {5, 34, 35, 37, -1}},
    {"Green 5", 4, 53, 89, {35, 36, 38, -1}},
    {"Red 1", 5, 63, 108, {37, 39, 41, -1}},
    {"Red 2", 5, 47, 116, {38, 40, 41, 42, -1}},
    {"Red 3", 5, 24, 133, {11, 12, 42, 43, -1}},
    {"Red 4", 5, 66, 128, {38, 39, 42, 44, 45, 46, 48}},
    {"Red 5", 5, 46, 135, {39, 40, 41, 43, 45, -1}},
    {"Red 6", 5, 40, 154, {40, 42, 45, -1}},
    {"Red 7", 5, 82, 170, {41, 46, 47, -1}},
    {"Red 8", 5, 62, 156, {41, 42, 43, 46, -1}},
    {"Red 9", 5, 73, 184, {41, 44, 45, 47, -1}},
    {"Red 10", 5, 91, 185, {32, 44, 46, -1}},
    {"Red 11", 5, 89, 127, {22, 41, -1}},
};

// Per region: territory count, bonus for holding all of them.
const double REGIONS[6][2] = {{6, 3}, {8, 5}, {7, 3}, {12, 7}, {5, 2}, {11, 5}};

// Territories dealt to armies 0, 1, ... for player counts 1..6; each row sums to 49.
const double DEAL_SHARES[6][6] = {
    {8, 8, 8, 8, 8, 9},   {24, 25, 0, 0, 0, 0}, {16, 16, 17, 0, 0, 0},
    {12, 12, 12, 13, 0, 0}, {9, 10, 10, 10, 10, 0}, {8, 8, 8, 8, 8, 9},
};

}  // namespace

double InitBoard() {
    for (double i = 0; i < TERRITORY_COUNT; i += 1) {
        const TerritoryEntry& entry = BOARD[TruncateToIndex(i)];
        Territory& t = TerritoryAt(i);
        t.x = entry.x;
        t.y = entry.y;
        t.name.AssignCString(entry.name);
        t.region = entry.region;
    }
    // Every slot of the whole first dimension is cleared first, so a short list leaves -1 in its
    // remaining slots.
    for (double i = 0; i < neighbours.DimensionSize(0); i += 1)
        for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1) NeighbourAt(i, j) = -1;
    for (double i = 0; i < TERRITORY_COUNT; i += 1) {
        const TerritoryEntry& entry = BOARD[TruncateToIndex(i)];
        // Copies up to the first -1 or the seventh slot: Brown 1's {1, 2, -1} fills slots 0 and 1
        // and leaves slots 2 to 6 at -1.
        for (double j = 0; j < NEIGHBOUR_SLOTS && entry.neighbour[TruncateToIndex(j)] != -1; j += 1)
            NeighbourAt(i, j) = entry.neighbour[TruncateToIndex(j)];
    }
    // Row r holds the region that BOARD's second field numbers r: row 3, Yellow with territories
    // 21 to 32, gets 12 and a bonus of 7.
    for (double r = 0; r < REGION_COUNT; r += 1) {
        NumberAt(regionTable, r, 0) = REGIONS[TruncateToIndex(r)][0];
        NumberAt(regionTable, r, 1) = REGIONS[TruncateToIndex(r)][1];
    }
    return 0;
}

double NewGame() {
    for (double i = 0; i < TERRITORY_COUNT; i += 1) {
        // owner -1 marks a territory not yet dealt, which the deal loop below relies on.
        TerritoryAt(i).owner = -1;
        TerritoryAt(i).troops = 1;
    }
    dealShares.Dimension(6, 0, 0, 0);
    // Copies row count - 1 of DEAL_SHARES: with three players, armies 0 to 2 get 16, 16 and 17
    // territories.
    for (double count = 1; count <= MAX_PLAYERS; count += 1) {
        if (playerCount != count) continue;
        for (double a = 0; a < MAX_PLAYERS; a += 1)
            NumberAt(dealShares, a) = DEAL_SHARES[TruncateToIndex(count) - 1][TruncateToIndex(a)];
    }
    // One player plays against five passive armies, so six armies are dealt from the first row: 8,
    // 8, 8, 8, 8 and 9.
    double armies = playerCount == 1 ? MAX_PLAYERS : playerCount;
    // A count above six has no shares: it deals nothing rather than read past the table.
    for (double a = 0; a < armies && a < MAX_PLAYERS; a += 1) {
        double dealt = 0;
        while (dealt < NumberAt(dealShares, a)) {
            // A drawn territory that already has an owner is drawn again. Since each row sums to
            // 49, the last territory dealt waits until the one free index comes up.
            double t = RandomInteger(48);
            if (TerritoryAt(t).owner != -1) continue;
            TerritoryAt(t).owner = a;
            dealt += 1;
        }
    }
    if (playerCount == 1) {
        // The five passive armies of a one-player game stand 1 to 4 strong.
        for (double i = 0; i < TERRITORY_COUNT; i += 1)
            if (TerritoryAt(i).owner > 0) TerritoryAt(i).troops = RandomInteger(3) + 1;
    }
    // All six records are reset, also those beyond playerCount.
    for (double p = 0; p < MAX_PLAYERS; p += 1) {
        Player& player = PlayerAt(p);
        player.eliminated = 0;
        player.goods1 = 0;
        player.goods2 = 0;
        player.goods3 = 0;
    }
    return 0;
}

double NextPlayer() {
    // A player holding all 49 territories wins. The result is its number plus WINNER_OFFSET, so
    // player 2 gives 12, which no player index reaches.
    if (CountTerritoriesOf(currentPlayer) == TERRITORY_COUNT) return currentPlayer + WINNER_OFFSET;
    double n = currentPlayer;
    for (;;) {
        n += 1;
        // Wraps at playerCount and skips eliminated players: with 3 players and current 2, player
        // 0 follows unless eliminated. With one player, n wraps straight back to 0, so the passive
        // armies 1 to 5 never get a turn.
        if (n == playerCount) n = 0;
        if (PlayerAt(n).eliminated == 0) return n;
    }
}

namespace {

// 1 when the current player owns a territory with 2 or more troops whose own
// neighbour list names a territory owned by the current player (wantOwn 1) or
// by another player (wantOwn 0).
double HasStartingPoint(double wantOwn) {
    // Uses the same test as ChooseSource for whole troop counts, so a 1 here means a source click
    // can succeed. It scans every territory without stopping at the first hit.
    double result = 0;
    for (double i = 0; i < TERRITORY_COUNT; i += 1) {
        if (TerritoryAt(i).owner != currentPlayer || TerritoryAt(i).troops < 2) continue;
        for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1) {
            double n = NeighbourAt(i, j);
            if (n == -1) continue;
            double own = TerritoryAt(n).owner == currentPlayer ? 1 : 0;
            if (own == wantOwn) result = 1;
        }
    }
    return result;
}

}  // namespace

double CanMove() { return HasStartingPoint(1); }

double CanAttack() { return HasStartingPoint(0); }

double CountTerritoriesOf(double player) {
    double count = 0;
    // Loops over territories.size0 rather than TERRITORY_COUNT; passing -1 counts the territories
    // not yet dealt.
    for (double i = 0; i < territories.size0; i += 1)
        if (TerritoryAt(i).owner == player) count += 1;
    return count;
}
