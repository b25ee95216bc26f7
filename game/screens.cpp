/*
 * Draws the game's screens from the state words. DrawCurrentScreen builds each frame in a fixed
 * order: the base picture chosen by screenState, then the header of phaseState, then the prompt of
 * stepState, and the d-pad pointer last so it lies on top. DrawMap draws the current player's
 * portrait and coloured frame, the troop counts, the goods icons and the "Player n" caption. Troop
 * counts show all territories, or under fog only the player's own and their neighbours. Each count
 * is two digits in its owner's font.
 */
#include "game/screens.h"

#include "game/board.h"
#include "game/dialogs.h"
#include "game/engine_calls.h"
#include "game/game_state.h"

#include "core/runtime.h"

namespace {

double DrawFoggedCounts() {
    // fogVisible marks each territory whose count is shown; the rest get a "?".
    fogVisible.Dimension(TERRITORY_COUNT, 0, 0, 0);
    for (double i = 0; i < TERRITORY_COUNT; i += 1) NumberAt(fogVisible, i) = 0;
    for (double i = 0; i < TERRITORY_COUNT; i += 1) {
        const Territory& own = TerritoryAt(i);
        if (own.owner != currentPlayer) continue;
        DrawTroopCount(own.troops, own.x, own.y, own.owner);
        NumberAt(fogVisible, i) = 1;
        // The list of the own territory decides: some links are one-way.
        for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1) {
            const double n = NeighbourAt(i, j);
            // -1 marks an empty slot of the neighbour list; later slots are still read.
            if (n == -1) continue;
            const Territory& other = TerritoryAt(n);
            if (other.owner == currentPlayer) continue;
            DrawTroopCount(other.troops, other.x, other.y, other.owner);
            NumberAt(fogVisible, n) = 1;
        }
    }
    SelectFont(FONT_NEUTRAL);
    for (double i = 0; i < TERRITORY_COUNT; i += 1)
        if (NumberAt(fogVisible, i) == 0) PrintText(EngineString("?"), TerritoryAt(i).x + 3, TerritoryAt(i).y);
    return 0;
}

double DrawGoods() {
    const Player& player = PlayerAt(currentPlayer);
    const double total = player.goods1 + player.goods2 + player.goods3;
    // goodsIcons lists the sprites in kind order: goods1 = 2 and goods3 = 1 give 7, 7, 9, 0, 0.
    for (double k = 0; k < 5; k += 1) NumberAt(goodsIcons, k) = 0;
    double next = 0;
    const double counts[3] = {player.goods1, player.goods2, player.goods3};
    for (int kind = 0; kind < 3; kind += 1)
        for (double g = 0; g < counts[kind]; g += 1) {
            NumberAt(goodsIcons, next) = SPRITE_GOODS_FIRST + kind;
            next += 1;
        }
    // Icons fill the bottom row first. With 3 goods, say 7, 7, 9, slot 3 gets 7, slot 4 gets 7 and
    // slot 1 gets 9. With 4, the third icon goes to slot 5 and the fourth to slot 1. With 5, the
    // fifth goes to slot 2.
    if (total >= 3) DrawGoodsIcon(NumberAt(goodsIcons, total == 3 ? 2 : 3), 1);
    if (total >= 5) DrawGoodsIcon(NumberAt(goodsIcons, 4), 2);
    if (total >= 1) DrawGoodsIcon(NumberAt(goodsIcons, 0), 3);
    if (total >= 2) DrawGoodsIcon(NumberAt(goodsIcons, 1), 4);
    if (total >= 4) DrawGoodsIcon(NumberAt(goodsIcons, 2), 5);
    return 0;
}

}  // namespace

// Draws a one-pixel frame on columns 0 and 319 and rows 0 and 239.
double DrawScreenEdge(double colour) {
    DrawLine(0, 0, SCREEN_LAST_COLUMN, 0, colour);
    DrawLine(0, 0, 0, SCREEN_LAST_ROW, colour);
    DrawLine(SCREEN_LAST_COLUMN, 0, SCREEN_LAST_COLUMN, SCREEN_LAST_ROW, colour);
    DrawLine(0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, SCREEN_LAST_ROW, colour);
    return 0;
}

double DrawCurrentScreen() {
    // The tests are independent, so several layers draw in one frame: "map" with "angreifen" and
    // "toattack" gives the map, the attack header and the enemy prompt.
    if (TextIs(screenState, "map")) DrawMap();
    if (TextIs(screenState, "waitplayer")) DrawWaitPlayer();
    if (TextIs(screenState, "startnachricht")) DrawRecruitment();
    if (TextIs(screenState, "startmenu")) DrawOptionsScreen();
    if (TextIs(phaseState, "angreifen")) DrawAttackHeader();
    if (TextIs(phaseState, "setzen")) DrawPlaceTroops();
    if (TextIs(phaseState, "verschieben")) DrawMoveHeader();
    if (TextIs(phaseState, "help")) DrawTroopBonuses();
    if (TextIs(stepState, "fromattack")) DrawChooseAggressor();
    if (TextIs(stepState, "frommove")) DrawChooseStartArea();
    if (TextIs(stepState, "tomove")) DrawChooseTargetArea();
    if (TextIs(stepState, "muchmove")) DrawMoveAmountDialog();
    if (TextIs(stepState, "toattack")) DrawChooseEnemy();
    if (TextIs(stepState, "muchattack")) DrawAttackAmountDialog();
    if (inputMode == 0) DrawSprite(SPRITE_CURSOR, cursorX, cursorY);
    return 0;
}

double DrawMap() {
    // Portrait sprite slot is currentPlayer + 1, drawn in the 36 x 36 corner that the two lines
    // below close off.
    DrawSprite(currentPlayer + SPRITE_PORTRAIT_FIRST, 1, 1);
    const double colour = NumberAt(playerColors, currentPlayer);
    DrawScreenEdge(colour);
    DrawLine(36, 0, 36, 36, colour);
    DrawLine(0, 36, 36, 36, colour);

    if (fogOption == 0) {
        for (double i = 0; i < TERRITORY_COUNT; i += 1) {
            const Territory& t = TerritoryAt(i);
            DrawTroopCount(t.troops, t.x, t.y, t.owner);
        }
    } else {
        DrawFoggedCounts();
    }
    DrawGoods();

    SelectFont(currentPlayer + FONT_PLAYER_FIRST);
    PrintText(EngineString("?"), 2, 36);
    const char* letters[6] = {"P", "l", "a", "y", "e", "r"};
    // Letters are set 6 pixels apart from x = 38, and the number goes at 76, so player index 0
    // reads "Player 1".
    for (int k = 0; k < 6; k += 1) PrintText(EngineString(letters[k]), 38 + 6 * k, 0);
    PrintNumber(currentPlayer + 1, 76, 0);
    return 0;
}

double DrawTroopCount(double value, double x, double y, double owner) {
    SelectFont(owner + FONT_PLAYER_FIRST);
    // Always two digits: 7 prints "0" then "7"; for 23 the remainder is 3 and (23 - 3) / 10 = 2,
    // so "2" then "3".
    if (value < 10) {
        PrintNumber(0, x, y);
        PrintNumber(value, x + 6, y);
    } else {
        const double r = IntegerRemainder(value, 10);
        PrintNumber((value - r) / 10, x, y);
        PrintNumber(r, x + 6, y);
    }
    return 0;
}

double DrawGoodsIcon(double sprite, double slot) {
    static const double POSITIONS[5][2] = {{6, 201}, {24, 201}, {6, 219}, {24, 219}, {42, 219}};
    // Only whole slots 1 to 5 draw; any other value, fractions included, draws nothing.
    if (slot != 1 && slot != 2 && slot != 3 && slot != 4 && slot != 5) return 0;
    const double* at = POSITIONS[static_cast<int>(slot) - 1];
    DrawSprite(sprite, at[0], at[1]);
    return 0;
}

double DrawTerritoryMarker(double territory) {
    const Territory& t = TerritoryAt(territory);
    // The black box inside the white one leaves a one-pixel white frame, and the count is drawn on
    // top of it.
    DrawRect(t.x, t.y + 1, 16, 12, COLOUR_WHITE);
    DrawRect(t.x + 1, t.y + 2, 14, 10, COLOUR_BLACK);
    DrawTroopCount(t.troops, t.x, t.y, t.owner);
    return 0;
}
