/*
 * Checks the board tables and the dealing and turn rules on the fixture's fresh board. The helpers
 * read a territory's neighbour slots into a list, test whether one list names a territory, and
 * count territories for each army 0..5. Each test changes owners, troops, player fields or
 * playerCount through the fixture and the globals. It then calls InitBoard, NewGame, NextPlayer,
 * CountTerritoriesOf, CanAttack or CanMove and compares the result. Tests that deal call
 * SeedRandom first, so the deal comes from a known generator state.
 */
#include "game_fixture.h"

#include "core/runtime.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reads all NEIGHBOUR_SLOTS slots of t in slot order, with empty slots included as -1, so
// comparisons see the padding too.
std::vector<double> NeighbourList(double t) {
    std::vector<double> list;
    for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1) list.push_back(NeighbourAt(t, j));
    return list;
}

// True when other fills any slot of t's list; a link that both lists hold is two-way.
bool Lists(double t, double other) {
    for (double n : NeighbourList(t))
        if (n == other) return true;
    return false;
}

// Counts per army index 0..5; owners outside that range, such as -1 for unowned, are skipped
// instead of indexing past the vector.
std::vector<double> TerritoriesPerArmy() {
    std::vector<double> counts(6, 0);
    for (double t = 0; t < TERRITORY_COUNT; t += 1) {
        double owner = TerritoryAt(t).owner;
        if (owner >= 0 && owner < 6) counts[static_cast<size_t>(owner)] += 1;
    }
    return counts;
}

}  // namespace

using Board = GameTest;

TEST_F(Board, TerritoriesCarryTheirNamesPositionsAndRegions) {
    struct Case { int t; const char* name; double x, y, region; };
    const Case cases[] = {
        {0, "Brown 1", 203, 70, 0},   {13, "Purple 8", 230, 165, 1}, {14, "Blue 1", 122, 27, 2},
        {30, "Yellow 10", 132, 158, 3}, {37, "Green 5", 53, 89, 4},  {48, "Red 11", 89, 127, 5},
    };
    for (const Case& c : cases) {
        const Territory& t = TerritoryAt(c.t);
        EXPECT_STREQ(t.name.Chars(), c.name);
        EXPECT_EQ(t.x, c.x) << c.name;
        EXPECT_EQ(t.y, c.y) << c.name;
        EXPECT_EQ(t.region, c.region) << c.name;
    }
    // Territories of one region are consecutive and as many as the region table says.
    std::vector<double> perRegion(6, 0);
    for (double t = 0; t < TERRITORY_COUNT; t += 1) {
        perRegion[static_cast<size_t>(TerritoryAt(t).region)] += 1;
        if (t > 0) {
            EXPECT_GE(TerritoryAt(t).region, TerritoryAt(t - 1).region);
        }
    }
    const double bonuses[6] = {3, 5, 3, 7, 2, 5};
    for (double r = 0; r < REGION_COUNT; r += 1) {
        // Column 0 of regionTable is the region's territory count and column 1 its bonus.
        EXPECT_EQ(NumberAt(regionTable, r, 0), perRegion[static_cast<size_t>(r)]) << "region " << r;
        EXPECT_EQ(NumberAt(regionTable, r, 1), bonuses[static_cast<int>(r)]) << "region " << r;
    }
}

TEST_F(Board, NeighbourListsFillSlotsInOrderAndOnlyThreeLinksAreOneWay) {
    // Filled slots come first in ascending order and -1 pads the rest; territory 13 uses all seven
    // slots.
    EXPECT_EQ(NeighbourList(32), (std::vector<double>{22, 23, 30, 31, 47, -1, -1}));
    EXPECT_EQ(NeighbourList(13), (std::vector<double>{6, 7, 10, 12, 26, 27, 28}));
    EXPECT_EQ(NeighbourList(0), (std::vector<double>{1, 2, -1, -1, -1, -1, -1}));
    std::set<std::pair<int, int>> oneWay;
    for (double t = 0; t < TERRITORY_COUNT; t += 1) {
        for (double n : NeighbourList(t)) {
            if (n == -1) continue;
            ASSERT_GE(n, 0);
            ASSERT_LT(n, TERRITORY_COUNT);
            EXPECT_NE(n, t);
            // A pair (t, n) is recorded only when n does not list t back, so each one-way link
            // appears once, in its listed direction.
            if (!Lists(n, t)) oneWay.insert({static_cast<int>(t), static_cast<int>(n)});
        }
    }
    // 5 lists 7, 13 lists 12 and 39 lists 40, but none of them is listed back.
    EXPECT_EQ(oneWay, (std::set<std::pair<int, int>>{{5, 7}, {13, 12}, {39, 40}}));
}

TEST_F(Board, InitBoardLeavesOwnersAndTroopsAlone) {
    // Owner, troops, a name and a neighbour slot are all changed before InitBoard; only the name
    // and the slot must return to the table values.
    Own({3}, 4, 17);
    TerritoryAt(3).name = "renamed";
    NeighbourAt(3, 6) = 44;
    InitBoard();
    EXPECT_EQ(Owner(3), 4);
    EXPECT_EQ(Troops(3), 17);
    EXPECT_STREQ(TerritoryAt(3).name.Chars(), "Brown 4");
    EXPECT_EQ(NeighbourAt(3, 6), -1);
}

TEST_F(Board, NewGameDealsTheSharesOfEachPlayerCount) {
    struct Case { double count; std::vector<double> shares; };
    // The shares of the 49 territories differ by at most one, and the extra ones go to the last
    // armies: with 4 players, 49 = 12 + 12 + 12 + 13.
    const Case cases[] = {
        {2, {24, 25, 0, 0, 0, 0}}, {3, {16, 16, 17, 0, 0, 0}}, {4, {12, 12, 12, 13, 0, 0}},
        {5, {9, 10, 10, 10, 10, 0}}, {6, {8, 8, 8, 8, 8, 9}},
    };
    for (const Case& c : cases) {
        // Both seeds must give the same shares, so the seed may change which territories an army
        // gets but not how many.
        for (unsigned seed : {1u, 99u}) {
            SeedRandom(seed);
            playerCount = c.count;
            NewGame();
            EXPECT_EQ(TerritoriesPerArmy(), c.shares) << "players " << c.count << " seed " << seed;
            for (double t = 0; t < TERRITORY_COUNT; t += 1) ASSERT_EQ(Troops(t), 1);
            for (double a = 0; a < MAX_PLAYERS; a += 1)
                EXPECT_EQ(NumberAt(dealShares, a), c.shares[static_cast<size_t>(a)]);
        }
    }
}

TEST_F(Board, TheDealFollowsTheSeed) {
    playerCount = 4;
    SeedRandom(7);
    NewGame();
    std::vector<double> first;
    for (double t = 0; t < TERRITORY_COUNT; t += 1) first.push_back(Owner(t));
    // A different seed gives a different board...
    SeedRandom(8);
    NewGame();
    std::vector<double> other;
    for (double t = 0; t < TERRITORY_COUNT; t += 1) other.push_back(Owner(t));
    EXPECT_NE(first, other);
}

TEST_F(Board, OnePlayerGameGarrisonsTheFivePassiveArmies) {
    playerCount = 1;
    std::set<double> garrisons;
    for (unsigned seed : {3u, 4u, 5u}) {
        SeedRandom(seed);
        NewGame();
        // With one player the deal is the six-army one: the player is army 0 with 8 territories,
        // and armies 1 to 5 hold the rest.
        EXPECT_EQ(TerritoriesPerArmy(), (std::vector<double>{8, 8, 8, 8, 8, 9}));
        for (double t = 0; t < TERRITORY_COUNT; t += 1) {
            if (Owner(t) == 0) {
                EXPECT_EQ(Troops(t), 1);
            } else {
                EXPECT_GE(Troops(t), 1);
                EXPECT_LE(Troops(t), 4);
                // Over the three seeds, the other armies' garrisons must take every value from 1
                // to 4 at least once.
                garrisons.insert(Troops(t));
            }
        }
    }
    EXPECT_EQ(garrisons, (std::set<double>{1, 2, 3, 4}));
    currentPlayer = 0;
    // While other armies still hold territory, the lone player keeps the turn; once it holds every
    // territory, NextPlayer answers 10 plus the winner, here 10.
    EXPECT_EQ(NextPlayer(), 0);
    OwnAll(0);
    EXPECT_EQ(NextPlayer(), 10);
}

TEST_F(Board, NewGameWithAPlayerCountOutsideOneToSixDealsNothing) {
    for (double count : {0.0, 7.0, -1.0}) {
        playerCount = count;
        NewGame();
        for (double t = 0; t < TERRITORY_COUNT; t += 1) {
            // NewGame puts every owner back to -1 even when it deals nothing, so the fixture's
            // player 1 owners are gone.
            ASSERT_EQ(Owner(t), -1) << count;
            ASSERT_EQ(Troops(t), 1);
        }
    }
}

TEST_F(Board, NewGameClearsGoodsAndEliminationButNotTheCamp) {
    Player& p = PlayerAt(2);
    p.goods1 = 1;
    p.goods2 = 2;
    p.goods3 = 3;
    p.camp = 6;
    p.eliminated = 1;
    playerCount = 3;
    NewGame();
    EXPECT_EQ(p.goods1 + p.goods2 + p.goods3, 0);
    EXPECT_EQ(p.eliminated, 0);
    EXPECT_EQ(p.camp, 6);
}

TEST_F(Board, NextPlayerWrapsSkipsTheEliminatedAndNamesTheWinner) {
    struct Case { double count, current; std::vector<int> eliminated; double next; };
    // For example, {6, 5, {0,1,2}, 3}: from 5 the turn wraps to 0 and skips 0, 1 and 2. In {4, 1,
    // {2,3,0}, 1} every other player is out, so the current player goes again.
    const Case cases[] = {
        {2, 0, {}, 1},        {2, 1, {}, 0},        {3, 2, {}, 0},     {3, 0, {1}, 2},
        {6, 4, {5, 0}, 1},    {6, 5, {0, 1, 2}, 3}, {4, 1, {2, 3, 0}, 1}, {1, 0, {}, 0},
    };
    for (const Case& c : cases) {
        for (double p = 0; p < MAX_PLAYERS; p += 1) PlayerAt(p).eliminated = 0;
        for (int p : c.eliminated) PlayerAt(p).eliminated = 1;
        playerCount = c.count;
        currentPlayer = c.current;
        OwnAll(c.current);
        // Territory 20 goes to the expected next player so the current one does not hold
        // everything; when next equals current, it goes to army 5 instead.
        Own({20}, c.next == c.current ? 5 : c.next, 1);
        EXPECT_EQ(NextPlayer(), c.next) << "players " << c.count << " current " << c.current;
    }
    playerCount = 3;
    currentPlayer = 2;
    OwnAll(2);
    // Holding every territory makes NextPlayer answer 10 plus the current player: 12 for player 2.
    EXPECT_EQ(NextPlayer(), 12);
}

TEST_F(Board, CountTerritoriesOfCountsOwners) {
    OwnAll(1);
    Own({0, 10, 48}, 3, 1);
    EXPECT_EQ(CountTerritoriesOf(3), 3);
    // 46 is the 49 territories less the three given to player 3.
    EXPECT_EQ(CountTerritoriesOf(1), 46);
    EXPECT_EQ(CountTerritoriesOf(0), 0);
}

TEST_F(Board, OnlyTerritoriesWithTwoTroopsCanActAndTheirOwnListCounts) {
    // Player 0 holds Brown; 3 and 5 list foreign neighbours, 0 lists only own ones.
    Own({0, 1, 2, 3, 4, 5}, 0, 1);
    // All six territories hold one troop, so none can act.
    EXPECT_EQ(CanAttack(), 0);
    EXPECT_EQ(CanMove(), 0);
    Own({0}, 0, 2);
    EXPECT_EQ(CanAttack(), 0);
    // Territory 0 with two troops can move to its own neighbours, but it lists no foreign one to
    // attack.
    EXPECT_EQ(CanMove(), 1);
    Own({0}, 0, 1);
    Own({5}, 0, 2);
    EXPECT_EQ(CanAttack(), 1);
    EXPECT_EQ(CanMove(), 1);

    // 7 does not list 5: from 7 alone nothing is reachable when 7's own list is all own.
    OwnAll(0);
    Own({5}, 1, 1);
    Own({7}, 0, 5);
    // 5 is foreign, but 7 does not list it, so 7's five troops cannot attack; a move along 7's own
    // neighbours still counts.
    EXPECT_EQ(CanAttack(), 0);
    EXPECT_EQ(CanMove(), 1);
    // 5 lists 7.
    OwnAll(0);
    Own({7}, 1, 1);
    Own({5}, 0, 2);
    EXPECT_EQ(CanAttack(), 1);
}
