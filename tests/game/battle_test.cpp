/*
 * Attack and move rules, played through HandleMapClick on fixture state. Each test sets owners and
 * troops with Own and OwnAll, puts the game in a phase and step with SetPhase, scripts the random
 * draws and queues a click before each HandleMapClick. It then checks the dice, owners, troops,
 * goods, counters and the step that follows. Prepare leaves the game at the attack amount dialog
 * with its ok click already queued, so the next HandleMapClick fights the battle. Globals set by
 * one Prepare stay in place for the next within the same test.
 */
#include "game_fixture.h"

#include "game/battle.h"
#include "game/turn_rules.h"

#include <vector>

namespace {

// Unused dice read as 0, so a lone defender die shows as {2, 0, 0}.
std::vector<double> Dice(NumberArray& dice) {
    return {NumberAt(dice, 0), NumberAt(dice, 1), NumberAt(dice, 2)};
}

}  // namespace

// Player 0 attacks from Yellow 4 (24) into Yellow 1 (21), whose own list names 24.
class Battle : public GameTest {
protected:
    static constexpr double SOURCE = 24;
    static constexpr double TARGET = 21;

    void SetUp() override {
        GameTest::SetUp();
        OwnAll(0);
    }
    // Ready for the ok button of the attack amount dialog.
    static void Prepare(double sourceTroops, double amount, double targetTroops) {
        Own({static_cast<int>(SOURCE)}, 0, sourceTroops);
        Own({static_cast<int>(TARGET)}, 1, targetTroops);
        SetPhase("angreifen", "muchattack");
        sourceTerritory = SOURCE;
        targetTerritory = TARGET;
        troopAmount = amount;
        attacksLeft = 3;
        ClickOk();
    }
    // Each point lies inside its dialog box: ok at 300, 230 falls in 296..312 x 223..236, cancel
    // at 228, 230 in 220..236, minus at 257, 225 in 253..262 x 218..231, plus at 276, 225 in
    // 268..284.
    static void ClickOk() { ClickAt(300, 230); }
    static void ClickCancel() { ClickAt(228, 230); }
    static void ClickMinus() { ClickAt(257, 225); }
    static void ClickPlus() { ClickAt(276, 225); }
    static bool Step(const char* step) { return stepState.EqualsCString(step) == 1; }
    static bool Phase(const char* phase) { return phaseState.EqualsCString(phase) == 1; }
};

// Each raw value v gives die v + 1. The pair 1 against 2 goes to the defender, and the second
// attacker die meets the defender's empty 0 and wins, so the single defender falls. Three attack,
// one dies, and 2 move in while 1 stays on the source.
TEST_F(Battle, ThreeAgainstOneFallsInTheSecondPairWithTwoSurvivors) {
    Prepare(4, 3, 1);
    // Attacker 1, 1, 1; defender 2; then the good of kind 3.
    ScriptRandomValues({0, 0, 0, 1, 2});
    HandleMapClick();
    EXPECT_EQ(Dice(attackDice), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(Dice(defenceDice), (std::vector<double>{2, 0, 0}));
    EXPECT_EQ(Owner(TARGET), 0);
    EXPECT_EQ(Troops(TARGET), 2);
    EXPECT_EQ(Troops(SOURCE), 1);
    EXPECT_EQ(attacksLeft, 2);
    EXPECT_EQ(defendingPlayer, 1);
    EXPECT_EQ(PlayerAt(0).goods3, 1);
    EXPECT_EQ(PlayerAt(0).goods1 + PlayerAt(0).goods2, 0);
    EXPECT_EQ(goodTakenThisTurn, 1);
}

TEST_F(Battle, DiceAreSortedHighestFirstBeforeThePairsMeet) {
    Prepare(5, 3, 2);
    // Attacker draws 1, 3, 2 and defender 1, 2: sorted, 3 beats 2 and 2 beats 1.
    ScriptDice({1, 3, 2, 1, 2, 1});
    HandleMapClick();
    EXPECT_EQ(Dice(attackDice), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(Dice(defenceDice), (std::vector<double>{2, 1, 0}));
    EXPECT_EQ(Owner(TARGET), 0);
    EXPECT_EQ(Troops(TARGET), 3);
    EXPECT_EQ(Troops(SOURCE), 2);
}

// With two defender dice, a lone attacker's empty second slot loses to the second die. So even
// after winning the first pair (3 beats 1), it is always gone after one round.
TEST_F(Battle, OneAttackerAgainstTwoAlwaysFailsInTheFirstRound) {
    Prepare(2, 1, 2);
    ScriptDice({3, 1, 1});
    HandleMapClick();
    EXPECT_EQ(Dice(attackDice), (std::vector<double>{3, 0, 0}));
    EXPECT_EQ(Dice(defenceDice), (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(Owner(TARGET), 1);
    EXPECT_EQ(Troops(TARGET), 1);
    EXPECT_EQ(Troops(SOURCE), 1);
    EXPECT_EQ(goodTakenThisTurn, 0);
}

// Both pairs tie (3-3, 2-2), so both attackers die and troopAmount drops to zero or below.
TEST_F(Battle, TiesGoToTheDefender) {
    Prepare(3, 2, 2);
    ScriptDice({3, 2, 3, 2});
    HandleMapClick();
    EXPECT_EQ(Owner(TARGET), 1);
    EXPECT_EQ(Troops(TARGET), 2);
    EXPECT_EQ(Troops(SOURCE), 1);
    EXPECT_LE(troopAmount, 0);
}

TEST_F(Battle, ThreeVersusThreeLetsTheDefenderRollAThirdDie) {
    diceOption = 3;
    Prepare(4, 3, 5);
    ScriptDice({1, 1, 1, 2, 2, 2});
    HandleMapClick();
    EXPECT_EQ(Dice(defenceDice), (std::vector<double>{2, 2, 2}));
    EXPECT_EQ(Troops(TARGET), 5);
    EXPECT_EQ(Troops(SOURCE), 1);

    // With "3vs2" the defender rolls two and the attacker's third die never
    // counts, so one attacker is left for a second round.
    diceOption = 2;
    Prepare(4, 3, 5);
    // The first round costs two of the three attackers, since the third die meets no defender die.
    // The second round's 3 beats 1, and its empty slot loses to the other 1, so the target ends on
    // 4. Dice hold the last round only.
    ScriptDice({1, 1, 1, 2, 2, 3, 1, 1});
    HandleMapClick();
    EXPECT_EQ(Dice(attackDice), (std::vector<double>{3, 0, 0}));
    EXPECT_EQ(Dice(defenceDice), (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(Troops(TARGET), 4);
    EXPECT_EQ(Owner(TARGET), 1);
}

TEST_F(Battle, TakingTheLastTerritoryEliminatesItsOwner) {
    playerCount = 3;
    Own({30}, 2, 1);
    Prepare(3, 2, 1);
    // Dice 3, 3 against 1 take player 1's only territory; value 0 makes the good goods1.
    // NextPlayer then skips the eliminated player 1.
    ScriptRandomValues({2, 2, 0, 0});
    HandleMapClick();
    EXPECT_EQ(Owner(TARGET), 0);
    EXPECT_EQ(Troops(TARGET), 2);
    EXPECT_EQ(PlayerAt(1).eliminated, 1);
    EXPECT_EQ(PlayerAt(2).eliminated, 0);
    EXPECT_EQ(PlayerAt(0).goods1, 1);
    currentPlayer = 0;
    EXPECT_EQ(NextPlayer(), 2);
}

TEST_F(Battle, OnlyTheFirstConquestOfATurnAndOnlyBelowFiveGoodsEarnAGood) {
    struct Case { double taken, g1, g2, g3; bool earns; };
    const Case cases[] = {
        {0, 0, 0, 0, true}, {0, 2, 1, 1, true}, {0, 2, 2, 1, false}, {0, 0, 5, 0, false}, {1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Prepare(3, 2, 1);
        // A second territory keeps player 1 alive, so that elimination plays no part in these
        // cases.
        Own({30}, 1, 1);
        goodTakenThisTurn = c.taken;
        Player& p = PlayerAt(0);
        p.goods1 = c.g1;
        p.goods2 = c.g2;
        p.goods3 = c.g3;
        // Value 1 makes the good goods2. Goods are earned only while the three kinds total below
        // 5: 2 + 1 + 1 = 4 earns, while 2 + 2 + 1 = 5 and 0 + 5 + 0 do not.
        ScriptRandomValues({2, 2, 0, 1});
        HandleMapClick();
        ASSERT_EQ(Owner(TARGET), 0);
        EXPECT_EQ(p.goods2, c.g2 + (c.earns ? 1 : 0)) << c.taken << " " << c.g1 << c.g2 << c.g3;
        EXPECT_EQ(p.goods1 + p.goods3, c.g1 + c.g3);
        EXPECT_EQ(goodTakenThisTurn, c.earns ? 1 : c.taken);
    }
}

TEST_F(Battle, AfterABattleTheTurnGoesOnByWhatIsStillPossible) {
    // Attacks left and possible: choose the next aggressor.
    Own({0}, 1, 1);
    // Player 0 keeps an attack possible from 1 into 0 after the first battle.
    Own({1}, 0, 3);
    Prepare(3, 2, 1);
    ScriptDice({3, 3, 1});
    HandleMapClick();
    EXPECT_TRUE(Phase("angreifen"));
    EXPECT_TRUE(Step("fromattack"));
    EXPECT_EQ(attacksLeft, 2);

    // The third battle opens the move phase even when attacks are still possible.
    Prepare(3, 2, 1);
    attacksLeft = 1;
    ScriptDice({3, 3, 1});
    HandleMapClick();
    EXPECT_EQ(attacksLeft, 0);
    EXPECT_EQ(CanAttack(), 1);
    EXPECT_TRUE(Phase("verschieben"));
    EXPECT_TRUE(Step("frommove"));
    EXPECT_EQ(movesLeft, 3);

    // Nothing left to attack or move: the turn passes.
    OwnAll(1);
    // After losing, player 0 holds only 24 with one troop, so it can neither attack nor move.
    Prepare(2, 1, 2);
    ScriptDice({1, 1, 1});
    HandleMapClick();
    EXPECT_TRUE(screenState.EqualsCString("waitplayer") == 1);
    EXPECT_EQ(currentPlayer, 1);
}

TEST_F(Battle, ConqueringTheWorldWinsWhenTheTurnPasses) {
    Prepare(3, 2, 1);
    ScriptDice({3, 3, 1, 1});
    HandleMapClick();
    EXPECT_EQ(CountTerritoriesOf(0), 49);
    EXPECT_TRUE(Phase("verschieben"));
    // This point falls in the end-of-phase box 295..317 x 27..45.
    ClickAt(300, 30);
    HandleMapClick();
    EXPECT_TRUE(screenState.EqualsCString("winner") == 1);
    EXPECT_EQ(winningPlayer, 0);
}

TEST_F(Battle, ChoosingTheAggressorNeedsTroopsAndAForeignNeighbourInItsOwnList) {
    OwnAll(0);
    Own({7}, 1, 1);
    Own({5}, 0, 1);
    // Holding 3 troops is not enough without a foreign neighbour; 5 with one troop and the foreign
    // 7 fail as well, and every failure leaves sourceTerritory at -1.
    Own({12}, 0, 3);  // lists only own territories
    SetPhase("angreifen", "fromattack");
    for (double t : {5.0, 12.0, 7.0}) {
        ClickOn(t);
        HandleMapClick();
        EXPECT_TRUE(Step("fromattack")) << t;
        EXPECT_EQ(sourceTerritory, -1);
    }
    Own({5}, 0, 3);
    ClickOn(5);
    HandleMapClick();
    EXPECT_TRUE(Step("toattack"));
    EXPECT_EQ(sourceTerritory, 5);

    // 7 does not list 5, so 5 cannot attack it; a miss keeps the aggressor.
    for (double t : {7.0, 3.0, 40.0}) {
        ClickOn(t);
        HandleMapClick();
        EXPECT_TRUE(Step("toattack")) << t;
        EXPECT_EQ(targetTerritory, -1);
        EXPECT_EQ(sourceTerritory, 5);
    }
    // 6 lists 5.
    Own({6}, 1, 1);
    ClickOn(6);
    HandleMapClick();
    EXPECT_TRUE(Step("muchattack"));
    EXPECT_EQ(targetTerritory, 6);
    // The amount starts at the most allowed, troops less one: 3 - 1 = 2.
    EXPECT_EQ(troopAmount, 2);

    // The other way round: an aggressor on 7 (which lists the foreign 6) may choose 5.
    OwnAll(0);
    Own({5, 6}, 1, 1);
    Own({7}, 0, 4);
    SetPhase("angreifen", "fromattack");
    ClickOn(7);
    HandleMapClick();
    ClickOn(5);
    HandleMapClick();
    EXPECT_TRUE(Step("muchattack"));
    EXPECT_EQ(sourceTerritory, 7);
    EXPECT_EQ(targetTerritory, 5);
    EXPECT_EQ(troopAmount, 3);
}

// The amount stays between 1 and troops - 1: with 4 troops, plus holds at 3 and minus stops at 1.
TEST_F(Battle, TheAmountDialogKeepsOneTroopBehind) {
    Prepare(4, 3, 1);
    ClickPlus();
    HandleMapClick();
    EXPECT_EQ(troopAmount, 3);
    for (double expected : {2.0, 1.0, 1.0}) {
        ClickMinus();
        HandleMapClick();
        EXPECT_EQ(troopAmount, expected);
    }
    ClickPlus();
    HandleMapClick();
    EXPECT_EQ(troopAmount, 2);
    // A click beside the buttons does nothing.
    ClickAt(240, 230);
    HandleMapClick();
    EXPECT_EQ(troopAmount, 2);
    EXPECT_TRUE(Step("muchattack"));
    // Cancel keeps source, target, attacksLeft and troops as they were.
    ClickCancel();
    HandleMapClick();
    EXPECT_TRUE(Phase("angreifen"));
    EXPECT_TRUE(Step("fromattack"));
    EXPECT_EQ(sourceTerritory, SOURCE);
    EXPECT_EQ(targetTerritory, TARGET);
    EXPECT_EQ(attacksLeft, 3);
    EXPECT_EQ(Troops(SOURCE), 4);

    SetPhase("verschieben", "muchmove");
    ClickCancel();
    HandleMapClick();
    EXPECT_TRUE(Phase("verschieben"));
    EXPECT_TRUE(Step("frommove"));
}

using Moves = Battle;

TEST_F(Moves, TroopsMoveBetweenOwnTerritoriesThatListTheSource) {
    OwnAll(1);
    Own({5, 7, 8}, 0, 1);
    Own({5}, 0, 4);
    SetPhase("verschieben", "frommove");
    // 7 does not list 5, so 5 cannot move there; 8 does.
    ClickOn(5);
    HandleMapClick();
    EXPECT_TRUE(Step("tomove"));
    ClickOn(7);
    HandleMapClick();
    // 6 belongs to player 1, so like 7 it is no destination.
    ClickOn(6);
    HandleMapClick();
    EXPECT_TRUE(Step("tomove"));
    ClickOn(8);
    HandleMapClick();
    EXPECT_TRUE(Step("muchmove"));
    EXPECT_EQ(troopAmount, 3);
    ClickMinus();
    HandleMapClick();
    ClickOk();
    HandleMapClick();
    // Minus takes 3 down to 2, leaving 4 - 2 = 2 on 5 and giving 8 1 + 2 = 3.
    EXPECT_EQ(Troops(5), 2);
    EXPECT_EQ(Troops(8), 3);
    EXPECT_EQ(movesLeft, 2);
    EXPECT_TRUE(Phase("verschieben"));
    EXPECT_TRUE(Step("frommove"));

    // A territory with one troop, or with no own neighbour in its list, is no start area.
    Own({7}, 0, 1);
    ClickOn(7);
    HandleMapClick();
    EXPECT_TRUE(Step("frommove"));
    EXPECT_EQ(sourceTerritory, -1);
}

TEST_F(Moves, TheThirdMoveEndsTheTurnOrWinsTheGame) {
    // The move itself is the same both times (5 - 4 = 1 and 5 + 4 = 9); only whether player 1
    // keeps 40 decides between a win and passing the turn.
    for (bool world : {false, true}) {
        OwnAll(0);
        if (!world) Own({40}, 1, 1);
        currentPlayer = 0;
        screenState = "map";
        Own({0, 1}, 0, 5);
        SetPhase("verschieben", "muchmove");
        sourceTerritory = 0;
        targetTerritory = 1;
        movesLeft = 1;
        troopAmount = 4;
        ClickOk();
        HandleMapClick();
        EXPECT_EQ(Troops(0), 1);
        EXPECT_EQ(Troops(1), 9);
        EXPECT_EQ(movesLeft, 0);
        if (world) {
            EXPECT_TRUE(screenState.EqualsCString("winner") == 1);
            EXPECT_EQ(winningPlayer, 0);
        } else {
            EXPECT_TRUE(screenState.EqualsCString("waitplayer") == 1);
            EXPECT_EQ(currentPlayer, 1);
        }
    }
}
