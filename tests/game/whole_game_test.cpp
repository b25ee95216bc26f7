// Whole games played by a random clicker through the map screen's handler, with
// the hand-over and recruitment screens stood in for by their state changes.
// They check that every setting the start menu offers leads to a winner and
// that no click breaks the board's invariants.
#include "game_fixture.h"

#include "core/runtime.h"
#include "game/turn_rules.h"

#include <random>
#include <vector>

namespace {

// Drives the map screen with clicks that are mostly useful for the current phase and step, plus
// some stray clicks, so the game moves forward while odd input still gets exercised.
class Clicker {
public:
    // A fixed seed gives the same click choices each run, as long as the game state matches.
    explicit Clicker(unsigned seed) : random_(seed) {}

    // One click of the map screen.
    void Click() {
        // Chance(3) is Pick(30) < 10, so about one click in three lands anywhere on the 320 by 240
        // screen.
        if (Chance(3)) {
            At(Pick(320), Pick(240));
        } else if (TextIs(phaseState, "help")) {
            At(215, 160);
        } else if (TextIs(phaseState, "setzen")) {
            OnOneOf([](double t) { return TerritoryAt(t).owner == currentPlayer; });
        } else if (TextIs(stepState, "fromattack") || TextIs(stepState, "frommove")) {
            if (Chance(8)) {
                At(300, 30);
            } else {
                OnOneOf([](double t) { return TerritoryAt(t).owner == currentPlayer && TerritoryAt(t).troops > 1; });
            }
        } else if (TextIs(stepState, "toattack") || TextIs(stepState, "tomove")) {
            // In a target step, a candidate must list the source among its neighbours. For a move
            // it must be the current player's own territory; for an attack it must belong to
            // someone else.
            const bool own = TextIs(stepState, "tomove");
            OnOneOf([own](double t) {
                bool lists = false;
                for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1) lists = lists || NeighbourAt(t, j) == sourceTerritory;
                return lists && (TerritoryAt(t).owner == currentPlayer) == own;
            });
        } else {
            const double buttons[4][2] = {{300, 230}, {228, 230}, {257, 225}, {276, 225}};
            // Half the time this takes the first button. Otherwise it takes one of the other
            // three, each equally likely.
            const auto& b = buttons[Chance(2) ? 1 + Pick(3) : 0];
            At(b[0], b[1]);
        }
        HandleMapClick();
    }

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    // Succeeds for 10 of oneIn*10 values. For example, Chance(8) is Pick(80) < 10, which is one in
    // eight.
    bool Chance(int oneIn) { return Pick(oneIn * 10) < 10; }
    static void At(double x, double y) {
        cursorX = x;
        cursorY = y;
    }
    template <class Wanted>
    void OnOneOf(Wanted wanted) {
        std::vector<double> choices;
        for (double t = 0; t < TERRITORY_COUNT; t += 1)
            if (wanted(t)) choices.push_back(t);
        // When nothing fits, the clicker makes a random click instead, so the game loop still
        // advances.
        if (choices.empty()) {
            At(Pick(320), Pick(240));
            return;
        }
        const double t = choices[static_cast<size_t>(Pick(static_cast<int>(choices.size())))];
        // The offset of 8 and 6 falls inside the 17 by 12 hit box below the territory's count
        // corner.
        At(TerritoryAt(t).x + 8, TerritoryAt(t).y + 6);
    }

    std::mt19937 random_;
};

// Invariants that must hold after every click.
void ExpectSoundBoard(double armies) {
    for (double t = 0; t < TERRITORY_COUNT; t += 1) {
        ASSERT_GE(TerritoryAt(t).troops, 1) << "territory " << t;
        ASSERT_GE(TerritoryAt(t).owner, 0);
        ASSERT_LT(TerritoryAt(t).owner, armies);
    }
    ASSERT_GE(PlayerAt(currentPlayer).camp, 0);
    ASSERT_EQ(PlayerAt(currentPlayer).eliminated, 0);
    const Player& p = PlayerAt(currentPlayer);
    ASSERT_LE(p.goods1 + p.goods2 + p.goods3, MAX_GOODS);
    if (stepState.EqualsCString("muchattack") == 1 || stepState.EqualsCString("muchmove") == 1) {
        ASSERT_GE(troopAmount, 1);
        // At least one troop must stay behind on the source territory.
        ASSERT_LE(troopAmount, TerritoryAt(sourceTerritory).troops - 1);
    }
}

}  // namespace

using WholeGame = GameTest;

TEST_F(WholeGame, EveryStartMenuSettingPlaysToAWinner) {
    for (double players = 1; players <= 6; players += 1) {
        for (double dice : {2.0, 3.0}) {
            // The seed is built from the settings, for example 3 players with 3 dice gives 33. It
            // seeds both the game's generator and the clicker.
            const unsigned seed = static_cast<unsigned>(players * 10 + dice);
            SCOPED_TRACE(testing::Message() << players << " players, dice " << dice);
            playerCount = players;
            diceOption = dice;
            bonusOption = players > 3 ? 1 : 0;
            SeedRandom(seed);
            NewGame();
            InitBoard();
            currentPlayer = 0;
            screenState = "waitplayer";
            Clicker clicker(seed);
            int clicks = 0;
            // The click cap makes a stuck game fail instead of hanging the test.
            while (screenState.EqualsCString("winner") != 1 && clicks < 300000) {
                if (screenState.EqualsCString("waitplayer") == 1) {
                    RecruitTroops();
                    screenState = "map";
                    phaseState = "setzen";
                    stepState = "";
                }
                clicker.Click();
                ++clicks;
                // With one player, owners are only checked against 6 rather than 1.
                ExpectSoundBoard(players == 1 ? 6 : players);
                // ASSERT inside a helper returns only from that helper, so the test checks here
                // and stops at the first broken invariant.
                if (HasFatalFailure()) return;
            }
            ASSERT_TRUE(screenState.EqualsCString("winner") == 1) << "no winner after " << clicks << " clicks";
            EXPECT_EQ(CountTerritoriesOf(winningPlayer), TERRITORY_COUNT);
            // Runs only with more than one player: every player except the winner must be
            // eliminated.
            for (double p = 0; p < players && players > 1; p += 1)
                EXPECT_EQ(PlayerAt(p).eliminated, p == winningPlayer ? 0 : 1);
        }
    }
}
