/*
 * Runs the attack and move steps of a turn, one click at a time. stepState names the pending step,
 * and HandleAttackStepClick or HandleMoveStepClick sends the click to the matching chooser or to
 * the amount dialog. A step advances only when the click hit a valid territory or button, so a
 * miss leaves the state waiting for the next click. Both phases share sourceTerritory,
 * targetTerritory and troopAmount, and ResolveBattle or MoveTroops settles them and picks the next
 * phase or passes the turn.
 */
#include "game/battle.h"

#include "core/runtime.h"
#include "game/board.h"
#include "game/engine_calls.h"
#include "game/game_state.h"
#include "game/screens.h"
#include "game/turn_rules.h"

namespace {

constexpr double WHITE = 16777215;

// 1 when other is among t's own slots; other's list is never read.
double ListsNeighbour(double t, double other) {
    for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1)
        if (NeighbourAt(t, j) == other) return 1;
    return 0;
}

// Scans every territory under the click that the current player owns with more
// than one troop and whose own neighbour list names an own (wantOwn 1) or a
// foreign (wantOwn 0) territory; the last one in table order becomes the source.
double ChooseSource(double wantOwn, const char* nextStep) {
    // Cleared first, so a click on no qualifying territory leaves no source and the step
    // unchanged.
    sourceTerritory = -1;
    for (double i = 0; i < TERRITORY_COUNT; i += 1) {
        if (ClickOnTerritory(i) != 1 || TerritoryAt(i).owner != currentPlayer || !(TerritoryAt(i).troops > 1))
            continue;
        for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1) {
            double n = NeighbourAt(i, j);
            if (n == -1) continue;
            double own = TerritoryAt(n).owner == currentPlayer ? 1 : 0;
            // Example for an attack (wantOwn 0): Brown 1 lists only 1 and 2, so when the current
            // player owns both, no foreign neighbour is found and Brown 1 is passed over whatever
            // its troops. The marker is drawn once per matching slot.
            if (own == wantOwn) {
                sourceTerritory = i;
                DrawTerritoryMarker(i);
            }
        }
    }
    if (sourceTerritory != -1) {
        stepState.AssignCString(nextStep);
        PlayCue(SOUND_CLICK);
    }
    RefreshScreen();
    return 0;
}

// The second choice reads the clicked territory's own list, not the source's:
// with the one-way links this decides which of two territories can reach the other.
double ChooseTarget(double wantOwn, const char* nextStep) {
    targetTerritory = -1;
    for (double i = 0; i < TERRITORY_COUNT; i += 1) {
        double own = TerritoryAt(i).owner == currentPlayer ? 1 : 0;
        // Example with the one-way link 5 to 7: with source 5, a click on 7 fails because 7's list
        // lacks 5; with source 7, a click on 5 passes because 5 lists 7.
        if (ClickOnTerritory(i) != 1 || own != wantOwn || ListsNeighbour(i, sourceTerritory) != 1) continue;
        targetTerritory = i;
        const Territory& target = TerritoryAt(i);
        const Territory& source = TerritoryAt(sourceTerritory);
        DrawLine(target.x + 8, target.y + 6, source.x + 8, source.y + 6, WHITE);
        DrawTerritoryMarker(i);
        DrawTerritoryMarker(sourceTerritory);
    }
    if (targetTerritory != -1) {
        stepState.AssignCString(nextStep);
        // Starts the dialog at all but one troop, the highest amount the plus button allows: a
        // source with 5 troops offers 4.
        troopAmount = TerritoryAt(sourceTerritory).troops - 1;
        PlayCue(SOUND_CLICK);
    }
    RefreshScreen();
    return 0;
}

// The +1 keeps each rolled die above the 0 that FightRound uses for a missing die.
double RollDie() { return RandomInteger(2) + 1; }

// Highest first, by three compare-and-swap steps.
void SortDice(NumberArray& dice) {
    // Example: {1, 3, 2} becomes {3, 1, 2}, then {3, 2, 1}; {0, 0, 2} becomes {0, 2, 0}, then {2,
    // 0, 0}, so missing dice end up last.
    const double pairs[3][2] = {{0, 1}, {1, 2}, {0, 1}};
    for (const auto& pair : pairs) {
        double& first = NumberAt(dice, pair[0]);
        double& second = NumberAt(dice, pair[1]);
        if (first < second) {
            double kept = first;
            first = second;
            second = kept;
        }
    }
}

void WaitForCue(double soundId) {
    // Returns at once with sound off; otherwise it spins on the main thread, drawing and reading
    // nothing, until the cue stops.
    if (soundEnabled != 1) return;
    while (IsSoundPlaying(soundId) != 0) {
    }
}

void FightRound(Territory& target) {
    // Cleared each round so that a die from an earlier round, rolled with more troops, does not
    // stay in a slot that is not rolled now.
    for (double k = 0; k < 3; k += 1) {
        NumberAt(attackDice, k) = 0;
        NumberAt(defenceDice, k) = 0;
    }
    NumberAt(attackDice, 0) = RollDie();
    if (troopAmount >= 2) NumberAt(attackDice, 1) = RollDie();
    if (troopAmount >= 3) NumberAt(attackDice, 2) = RollDie();
    SortDice(attackDice);
    NumberAt(defenceDice, 0) = RollDie();
    if (target.troops >= 2) NumberAt(defenceDice, 1) = RollDie();
    if (target.troops >= 3 && diceOption >= 3) NumberAt(defenceDice, 2) = RollDie();
    SortDice(defenceDice);
    // A missing die counts 0 and loses to any rolled one; ties go to the defender.
    for (double k = 0; k < diceOption; k += 1) {
        double attack = NumberAt(attackDice, k);
        double defence = NumberAt(defenceDice, k);
        // A slot where both sides lack a die costs nothing. Only the first diceOption slots are
        // compared, so under 3vs2 a third attack die is rolled but never counts.
        if (attack == 0 && defence == 0) continue;
        if (attack > defence) {
            // Troops can fall below 0. Example: a target with 1 troop rolls {2, 0, 0} against
            // attack {3, 2, 0}, loses one at slot 0 and one more at slot 1, and ends at -1;
            // ResolveBattle therefore tests <= 0.
            target.troops -= 1;
        } else {
            troopAmount -= 1;
        }
    }
}

void ConquerTarget(Territory& target) {
    target.troops = troopAmount;
    target.owner = currentPlayer;
    // Counted after the owner change, so the territory just lost is included.
    if (CountTerritoriesOf(defendingPlayer) == 0) PlayerAt(defendingPlayer).eliminated = 1;
    Player& player = PlayerAt(currentPlayer);
    // At most one good per turn, and none once the three kinds together reach MAX_GOODS.
    if (player.goods1 + player.goods2 + player.goods3 < MAX_GOODS && goodTakenThisTurn == 0) {
        goodTakenThisTurn = 1;
        double kind = RandomInteger(2);
        if (kind == 0) player.goods1 += 1;
        if (kind == 1) player.goods2 += 1;
        if (kind == 2) player.goods3 += 1;
    }
}

}  // namespace

double HandleAttackStepClick() {
    if (stepState.EqualsCString("fromattack") == 1) return ChooseAggressor();
    if (stepState.EqualsCString("toattack") == 1) return ChooseEnemy();
    if (stepState.EqualsCString("muchattack") == 1) return HandleAmountDialogClick();
    return 0;
}

double HandleMoveStepClick() {
    if (stepState.EqualsCString("frommove") == 1) return ChooseStartArea();
    if (stepState.EqualsCString("tomove") == 1) return ChooseTargetArea();
    if (stepState.EqualsCString("muchmove") == 1) return HandleAmountDialogClick();
    return 0;
}

double ChooseAggressor() { return ChooseSource(0, "toattack"); }

double ChooseEnemy() { return ChooseTarget(0, "muchattack"); }

double ChooseStartArea() { return ChooseSource(1, "tomove"); }

double ChooseTargetArea() { return ChooseTarget(1, "muchmove"); }

double HandleAmountDialogClick() {
    double attacking = stepState.EqualsCString("muchattack");
    // The cancel box returns to the source choice, which clears the old source before a new one is
    // taken.
    if (ClickInBox(220, 223, 236, 236) == 1) {
        stepState.AssignCString(attacking == 1 ? "fromattack" : "frommove");
        PlayCue(SOUND_CANCEL);
        RefreshScreen();
    } else if (ClickInBox(253, 218, 262, 231) == 1 && troopAmount > 1) {
        troopAmount -= 1;
        PlayCue(SOUND_CLICK);
        RefreshScreen();
    } else if (ClickInBox(268, 218, 284, 231) == 1 && troopAmount < TerritoryAt(sourceTerritory).troops - 1) {
        troopAmount += 1;
        PlayCue(SOUND_CLICK);
        RefreshScreen();
    } else if (ClickInBox(296, 223, 312, 236) == 1) {
        if (attacking == 1) {
            ResolveBattle();
        } else {
            MoveTroops();
        }
    }
    return 0;
}

double ResolveBattle() {
    // The chosen troops leave the source before the fight, and those lost never return. The dialog
    // caps the amount at troops - 1, so the source keeps at least one.
    attacksLeft -= 1;
    TerritoryAt(sourceTerritory).troops -= troopAmount;
    Territory& target = TerritoryAt(targetTerritory);
    // Taken before ConquerTarget changes the owner, so the elimination check looks at the player
    // who lost.
    defendingPlayer = target.owner;
    while (troopAmount > 0 && target.troops > 0) FightRound(target);
    if (target.troops <= 0) {
        ConquerTarget(target);
        WaitForCue(PlayCue(SOUND_ATTACK));
    } else {
        WaitForCue(PlayCue(SOUND_DEFEND));
    }
    if (attacksLeft != 0 && CanAttack() == 1) {
        stepState.AssignCString("fromattack");
    } else if (CanMove() == 1) {
        EnterMovePhase();
    } else {
        PassTurn();
    }
    RefreshScreen();
    return 0;
}

double MoveTroops() {
    movesLeft -= 1;
    TerritoryAt(sourceTerritory).troops -= troopAmount;
    TerritoryAt(targetTerritory).troops += troopAmount;
    if (movesLeft == 0) {
        PassTurn();
    } else {
        phaseState.AssignCString("verschieben");
        stepState.AssignCString("frommove");
        PlayCue(SOUND_CLICK);
    }
    RefreshScreen();
    return 0;
}
