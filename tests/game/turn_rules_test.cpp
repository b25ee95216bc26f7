#include "game_fixture.h"

#include "game/turn_rules.h"

#include <tuple>
#include <utility>
#include <vector>

namespace {

const int REGION_FIRST[6] = {0, 6, 14, 21, 33, 38};
const int REGION_LAST[6] = {5, 13, 20, 32, 37, 48};

void OwnRegion(int region, double player) {
    for (int t = REGION_FIRST[region]; t <= REGION_LAST[region]; ++t) {
        TerritoryAt(t).owner = player;
        TerritoryAt(t).troops = 1;
    }
}

}  // namespace

using Recruitment = GameTest;

TEST_F(Recruitment, EveryFullyHeldRegionAddsItsBonus) {
    struct Case { std::vector<int> regions; double bonus; };
    const Case cases[] = {
        {{}, 0},     {{0}, 3},    {{1}, 5},       {{2}, 3},       {{3}, 7},
        {{4}, 2},    {{5}, 5},    {{1, 4}, 7},    {{0, 1, 2, 3, 4, 5}, 25},
    };
    for (const Case& c : cases) {
        OwnAll(1);
        Own({40}, 0, 1);  // one territory outside the held regions
        for (int r : c.regions) OwnRegion(r, 0);
        PlayerAt(0).camp = 99;
        RecruitTroops();
        EXPECT_EQ(baseRecruits, 3);
        EXPECT_EQ(regionBonusSum, c.bonus);
        EXPECT_EQ(goodsBonus, 0);
        EXPECT_EQ(PlayerAt(0).camp, 3 + regionBonusSum);
    }
    // All of Purple and Green and nothing else complete: 3 + 5 + 2.
    OwnAll(1);
    OwnRegion(1, 0);
    OwnRegion(4, 0);
    Own({38, 0, 14, 21}, 0, 1);
    RecruitTroops();
    EXPECT_EQ(PlayerAt(0).camp, 10);
    // A region short of one territory gives nothing.
    OwnAll(1);
    OwnRegion(3, 0);
    Own({32}, 1, 1);
    RecruitTroops();
    EXPECT_EQ(regionBonusSum, 0);
    EXPECT_EQ(PlayerAt(0).camp, 3);
}

TEST_F(Recruitment, GoodsTradeByTheChosenTable) {
    struct Case { double option; double g1, g2, g3; double bonus; double a1, a2, a3; };
    const Case cases[] = {
        {1, 1, 1, 1, 10, 0, 0, 0}, {0, 1, 1, 1, 7, 0, 0, 0},  // one of each kind
        {1, 3, 0, 1, 4, 0, 0, 1},  {0, 3, 0, 1, 5, 0, 0, 1},  // three of kind 1
        {1, 0, 3, 0, 6, 0, 0, 0},  {0, 0, 3, 2, 5, 0, 0, 2},  // three of kind 2
        {1, 0, 1, 3, 8, 0, 1, 0},  {0, 2, 0, 3, 5, 2, 0, 0},  // three of kind 3
        {0, 2, 2, 0, 0, 2, 2, 0},  {1, 4, 0, 0, 0, 4, 0, 0},  // nothing to trade
        {1, 3, 1, 1, 10, 2, 0, 0}, {1, 2, 2, 1, 10, 1, 1, 0}, // the set goes first
        {0, 4, 1, 1, 5, 0, 0, 0},  // the set leaves three of kind 1, which trade too: the last wins
    };
    for (const Case& c : cases) {
        OwnAll(1);
        Own({40}, 0, 1);
        bonusOption = c.option;
        Player& p = PlayerAt(0);
        p.goods1 = c.g1;
        p.goods2 = c.g2;
        p.goods3 = c.g3;
        RecruitTroops();
        EXPECT_EQ(goodsBonus, c.bonus) << c.g1 << c.g2 << c.g3 << " option " << c.option;
        EXPECT_EQ(p.goods1, c.a1);
        EXPECT_EQ(p.goods2, c.a2);
        EXPECT_EQ(p.goods3, c.a3);
        EXPECT_EQ(p.camp, 3 + c.bonus);
    }
}

using Placement = GameTest;

TEST_F(Placement, AClickOnAnOwnTerritoryPlacesOneTroop) {
    Own({10, 11}, 0, 1);
    PlayerAt(0).camp = 3;
    SetPhase("setzen", "");
    ClickOn(10);
    HandleMapClick();
    EXPECT_EQ(Troops(10), 2);
    EXPECT_EQ(PlayerAt(0).camp, 2);
    // Foreign territory and empty sea change nothing.
    ClickOn(12);
    HandleMapClick();
    ClickAt(300, 220);
    HandleMapClick();
    EXPECT_EQ(Troops(12), 1);
    EXPECT_EQ(PlayerAt(0).camp, 2);
    EXPECT_TRUE(phaseState.EqualsCString("setzen") == 1);
    // The hit box is 17 by 12 pixels below the count's corner.
    const double x = TerritoryAt(11).x, y = TerritoryAt(11).y;
    for (auto [cx, cy, hit] : {std::tuple{x, y + 1, 1}, {x + 16, y + 12, 1}, {x - 1, y + 5, 0},
                               {x + 17, y + 5, 0}, {x + 5, y, 0}, {x + 5, y + 13, 0}}) {
        ClickAt(cx, cy);
        EXPECT_EQ(ClickOnTerritory(11), hit) << cx << "," << cy;
    }
}

TEST_F(Placement, TheLastTroopOpensTheAttackPhaseOrElseTheMovePhase) {
    Own({5}, 0, 1);  // 5 lists foreign neighbours
    PlayerAt(0).camp = 1;
    attacksLeft = 0;
    goodTakenThisTurn = 1;
    SetPhase("setzen", "");
    ClickOn(5);
    HandleMapClick();
    EXPECT_EQ(PlayerAt(0).camp, 0);
    EXPECT_TRUE(phaseState.EqualsCString("angreifen") == 1);
    EXPECT_TRUE(stepState.EqualsCString("fromattack") == 1);
    EXPECT_EQ(attacksLeft, 3);
    EXPECT_EQ(goodTakenThisTurn, 0);

    // With no attack possible the move phase opens at once, possible move or not.
    OwnAll(1);
    Own({33}, 0, 1);
    PlayerAt(0).camp = 1;
    movesLeft = 0;
    SetPhase("setzen", "");
    Own({34, 1}, 0, 1);  // every neighbour of 33 is own
    ClickOn(33);
    HandleMapClick();
    EXPECT_TRUE(phaseState.EqualsCString("verschieben") == 1);
    EXPECT_TRUE(stepState.EqualsCString("frommove") == 1);
    EXPECT_EQ(movesLeft, 3);
}

TEST_F(Placement, OverlappingHitBoxesPlaceOneTroopAndTheCampNeverGoesNegative) {
    // Green 4 (36) and Green 5 (37) overlap at x 53..55, y 90..92; Red 1 (38) and Red 2 (39) at x 63, y 117..120.
    for (auto [first, second, x, y] : {std::tuple{36, 37, 54.0, 91.0}, {38, 39, 63.0, 118.0}}) {
        OwnAll(1);
        Own({first, second}, 0, 1);
        ClickAt(x, y);
        ASSERT_EQ(ClickOnTerritory(first), 1);
        ASSERT_EQ(ClickOnTerritory(second), 1);
        for (double camp : {2.0, 1.0}) {
            Own({first, second}, 0, 1);
            PlayerAt(0).camp = camp;
            SetPhase("setzen", "");
            HandleMapClick();
            EXPECT_EQ(Troops(first), 2);
            EXPECT_EQ(Troops(second), 1);
            EXPECT_EQ(PlayerAt(0).camp, camp - 1);
        }
        EXPECT_FALSE(phaseState.EqualsCString("setzen") == 1);
    }
    // Only the own one counts when a foreign box overlaps.
    OwnAll(1);
    Own({37}, 0, 1);
    PlayerAt(0).camp = 2;
    SetPhase("setzen", "");
    ClickAt(54, 91);
    HandleMapClick();
    EXPECT_EQ(Troops(36), 1);
    EXPECT_EQ(Troops(37), 2);
}

TEST_F(Placement, EveryTerritoryMiddleHitsOnlyThatTerritory) {
    for (double t = 0; t < TERRITORY_COUNT; t += 1) {
        ClickOn(t);
        for (double u = 0; u < TERRITORY_COUNT; u += 1) ASSERT_EQ(ClickOnTerritory(u), u == t ? 1 : 0) << t << " " << u;
    }
}

using Phases = GameTest;

TEST_F(Phases, TheEndButtonLeavesTheAttackPhaseForMovesOrEndsTheTurn) {
    const double endX = 300, endY = 30;
    // A possible move: the move phase opens, from any step.
    for (const char* step : {"fromattack", "toattack", "muchattack"}) {
        Own({0, 1}, 0, 2);
        SetPhase("angreifen", step);
        ClickAt(endX, endY);
        HandleMapClick();
        EXPECT_TRUE(phaseState.EqualsCString("verschieben") == 1) << step;
        EXPECT_TRUE(stepState.EqualsCString("frommove") == 1);
        EXPECT_EQ(movesLeft, 3);
    }
    // No possible move: the turn passes.
    OwnAll(1);
    Own({0}, 0, 3);
    SetPhase("angreifen", "fromattack");
    ClickAt(317, 45);
    HandleMapClick();
    EXPECT_TRUE(screenState.EqualsCString("waitplayer") == 1);
    EXPECT_TRUE(phaseState.EqualsCString("") == 1);
    EXPECT_TRUE(stepState.EqualsCString("") == 1);
    EXPECT_EQ(currentPlayer, 1);
    // The end button in the move phase passes the turn too.
    SetPhase("verschieben", "tomove");
    ClickAt(295, 27);
    HandleMapClick();
    EXPECT_TRUE(screenState.EqualsCString("waitplayer") == 1);
    EXPECT_EQ(currentPlayer, 0);
}

TEST_F(Phases, HelpKeepsPhaseStepAndChoicesAndReturnsToThem) {
    Own({5}, 0, 4);
    SetPhase("angreifen", "muchattack");
    sourceTerritory = 5;
    targetTerritory = 7;
    troopAmount = 2;
    ClickAt(5, 40);
    HandleMapClick();
    EXPECT_TRUE(phaseState.EqualsCString("help") == 1);
    EXPECT_TRUE(stepState.EqualsCString("") == 1);
    EXPECT_TRUE(savedPhase.EqualsCString("angreifen") == 1);
    EXPECT_TRUE(savedStep.EqualsCString("muchattack") == 1);
    // While help shows, only its ok button does anything (not even the end or help button).
    for (auto [x, y] : {std::pair{300.0, 30.0}, {5.0, 40.0}, {300.0, 230.0}, {206.0, 160.0}}) {
        ClickAt(x, y);
        HandleMapClick();
        EXPECT_TRUE(phaseState.EqualsCString("help") == 1);
    }
    ClickAt(224, 168);
    HandleMapClick();
    EXPECT_TRUE(phaseState.EqualsCString("angreifen") == 1);
    EXPECT_TRUE(stepState.EqualsCString("muchattack") == 1);
    EXPECT_EQ(sourceTerritory, 5);
    EXPECT_EQ(targetTerritory, 7);
    EXPECT_EQ(troopAmount, 2);
    EXPECT_EQ(attacksLeft, 3);

    // Help during placement returns to placement with the camp untouched.
    PlayerAt(0).camp = 2;
    SetPhase("setzen", "");
    ClickAt(0, 35);
    HandleMapClick();
    EXPECT_TRUE(phaseState.EqualsCString("help") == 1);
    ClickAt(207, 156);
    HandleMapClick();
    EXPECT_TRUE(phaseState.EqualsCString("setzen") == 1);
    EXPECT_EQ(PlayerAt(0).camp, 2);
}

TEST_F(Phases, PassingTheTurnSkipsEliminatedPlayersAndFindsTheWinner) {
    playerCount = 3;
    PlayerAt(1).eliminated = 1;
    OwnAll(0);
    Own({1}, 2, 1);
    SetPhase("verschieben", "frommove");
    PassTurn();
    EXPECT_TRUE(screenState.EqualsCString("waitplayer") == 1);
    EXPECT_EQ(currentPlayer, 2);
    PassTurn();
    EXPECT_EQ(currentPlayer, 0);

    OwnAll(2);
    currentPlayer = 2;
    SetPhase("verschieben", "frommove");
    PassTurn();
    EXPECT_TRUE(screenState.EqualsCString("winner") == 1);
    EXPECT_TRUE(phaseState.EqualsCString("") == 1);
    EXPECT_TRUE(stepState.EqualsCString("") == 1);
    EXPECT_EQ(winningPlayer, 2);
    EXPECT_EQ(currentPlayer, 2);
}
