/*
 * Runs the turn on the map screen. RecruitTroops fills the current player's camp from a base
 * count, the bonuses of fully held regions and goods trades. HandleMapClick routes each click by
 * the phase word to the help dialog, placement, the attack steps or the move steps. Placement
 * spends the camp one troop per click and then opens the attack phase if CanAttack allows it,
 * otherwise the move phase. Ending a phase either moves on or passes the turn, and PassTurn hands
 * play to the player NextPlayer returns or to the winner screen. The screen, phase and step words,
 * currentPlayer, the camp and the per-phase counters are the state these functions share and
 * change.
 */
#include "game/turn_rules.h"

#include "core/number_text.h"
#include "game/battle.h"
#include "game/board.h"
#include "game/engine_calls.h"
#include "game/game_state.h"

double ClickInBox(double x1, double y1, double x2, double y2) {
    return cursorX >= x1 && cursorX <= x2 && cursorY >= y1 && cursorY <= y2 ? 1 : 0;
}

double ClickOnTerritory(double t) {
    // One pixel wider than the 16-pixel highlight drawn around the count.
    const Territory& territory = TerritoryAt(t);
    return ClickInBox(territory.x, territory.y + 1, territory.x + 16, territory.y + 12);
}

// The camp is set outright rather than added to, so any troops still in it are replaced. The three
// bonus globals are reset first so that each call starts from the base count.
double RecruitTroops() {
    baseRecruits = BASE_RECRUITS;
    regionBonusSum = 0;
    goodsBonus = 0;
    // Six counters, one per region index, zeroed on every call before the territories are counted.
    regionOwnedCounts.Dimension(6, 0, 0, 0);
    for (double i = 0; i < TERRITORY_COUNT; i += 1)
        if (TerritoryAt(i).owner == currentPlayer) NumberAt(regionOwnedCounts, TerritoryAt(i).region) += 1;
    // A region pays its column-1 bonus only when the owned count equals its column-0 count. For
    // example, a row of (4, 2) with 4 territories owned adds 2.
    for (double r = 0; r < regionTable.DimensionSize(0); r += 1)
        if (NumberAt(regionTable, r, 0) == NumberAt(regionOwnedCounts, r))
            regionBonusSum += NumberAt(regionTable, r, 1);

    // A set of one of each kind trades before three of a kind; a later trade
    // replaces the bonus of an earlier one instead of adding to it.
    Player& player = PlayerAt(currentPlayer);
    // More than one trade can happen in one call, and every trade that happens uses up its goods.
    // For example, goods 4, 1, 1 trade the set down to 3, 0, 0, and then the three of goods1 are
    // traded to 0 as well. goodsBonus ends up as column 0's value.
    if (player.goods1 >= 1 && player.goods2 >= 1 && player.goods3 >= 1) {
        goodsBonus = NumberAt(goodsBonusTable, bonusOption, 3);
        player.goods1 -= 1;
        player.goods2 -= 1;
        player.goods3 -= 1;
    }
    if (player.goods1 == 3) {
        goodsBonus = NumberAt(goodsBonusTable, bonusOption, 0);
        player.goods1 = 0;
    }
    if (player.goods2 == 3) {
        goodsBonus = NumberAt(goodsBonusTable, bonusOption, 1);
        player.goods2 = 0;
    }
    if (player.goods3 == 3) {
        goodsBonus = NumberAt(goodsBonusTable, bonusOption, 2);
        player.goods3 = 0;
    }
    player.camp = baseRecruits + regionBonusSum + goodsBonus;
    return 0;
}

namespace {

// Fixed boxes, inclusive at both ends: the help button, the help dialog's OK button and the
// end-phase button.
double ClickOnHelpButton() { return ClickInBox(0, 35, 10, 45); }
double ClickOnHelpOkButton() { return ClickInBox(207, 156, 224, 168); }
double ClickOnEndButton() { return ClickInBox(295, 27, 317, 45); }

}  // namespace

// While help is shown, only the OK box acts on a click. It puts back the phase and step words
// saved when help opened.
double HandleMapClick() {
    if (phaseState.EqualsCString("help") == 1) {
        if (ClickOnHelpOkButton() == 1) {
            phaseState.Assign(savedPhase);
            stepState.Assign(savedStep);
            PlayCue(SOUND_CLICK);
            RefreshScreen();
        }
    } else if (ClickOnHelpButton() == 1) {
        savedPhase.Assign(phaseState);
        savedStep.Assign(stepState);
        phaseState.AssignCString("help");
        stepState.AssignCString("");
        PlayCue(SOUND_CLICK);
        RefreshScreen();
        return 0;
    }

    if (phaseState.EqualsCString("setzen") == 1) {
        HandlePlacementClick();
    } else if (phaseState.EqualsCString("angreifen") == 1) {
        if (ClickOnEndButton() == 1) {
            EndAttackPhase();
        } else {
            // The step handlers' results are returned directly and skip the refresh at the end.
            // The end button and the placement paths refresh there instead.
            return HandleAttackStepClick();
        }
    } else if (phaseState.EqualsCString("verschieben") == 1) {
        if (ClickOnEndButton() == 1) {
            PassTurn();
        } else {
            return HandleMoveStepClick();
        }
    } else {
        // Any other phase word, "help" or the empty word among them, leaves the map untouched.
        return 0;
    }
    RefreshScreen();
    return 0;
}

double HandlePlacementClick() {
    // Hit boxes of neighbouring territories overlap in places (Green 4 and 5,
    // Red 1 and 2): one click places at most one troop, in the first own
    // territory hit, so the camp never drops below 0 and placement always ends.
    Player& player = PlayerAt(currentPlayer);
    for (double i = 0; i < TERRITORY_COUNT; i += 1) {
        if (player.camp > 0 && ClickOnTerritory(i) == 1 && TerritoryAt(i).owner == currentPlayer) {
            player.camp -= 1;
            TerritoryAt(i).troops += 1;
            PlayCue(SOUND_CLICK);
            break;
        }
    }
    // This is checked after every click, even one that missed. The phase therefore changes on the
    // very click that empties the camp.
    if (player.camp == 0) {
        if (CanAttack() == 1) {
            EnterAttackPhase();
        } else {
            EnterMovePhase();
        }
    }
    return 0;
}

double EnterAttackPhase() {
    phaseState.AssignCString("angreifen");
    stepState.AssignCString("fromattack");
    // goodTakenThisTurn is cleared once per turn, on entering the attack phase.
    goodTakenThisTurn = 0;
    attacksLeft = ATTACKS_PER_TURN;
    PlayCue(SOUND_NEXTMOVE);
    return 0;
}

double EndAttackPhase() {
    // The move phase is skipped when CanMove reports that nothing can be moved.
    if (CanMove() == 1) {
        EnterMovePhase();
    } else {
        PassTurn();
    }
    return 0;
}

double EnterMovePhase() {
    phaseState.AssignCString("verschieben");
    stepState.AssignCString("frommove");
    movesLeft = MOVES_PER_TURN;
    PlayCue(SOUND_NEXTMOVE);
    return 0;
}

double PassTurn() {
    double n = NextPlayer();
    // NextPlayer returns either a player number below WINNER_OFFSET or WINNER_OFFSET plus the
    // winner's number. For example, a result of WINNER_OFFSET + 2 makes player 2 the winner.
    if (n < WINNER_OFFSET) {
        screenState.AssignCString("waitplayer");
        phaseState.AssignCString("");
        stepState.AssignCString("");
        currentPlayer = n;
        PlayCue(SOUND_ENDROUND);
        // The background is built from "img/player", the player number and ".bmp". The winner
        // branch uses the suffix "win.bmp" instead.
        EngineString picture = ConcatStringCString(ConcatCStringNumber("img/player", n), ".bmp");
        Loadbmp(picture);
    } else {
        winningPlayer = n - WINNER_OFFSET;
        screenState.AssignCString("winner");
        phaseState.AssignCString("");
        stepState.AssignCString("");
        PlayCue(SOUND_WON);
        EngineString picture = ConcatStringCString(ConcatCStringNumber("img/player", winningPlayer), "win.bmp");
        Loadbmp(picture);
    }
    return 0;
}
