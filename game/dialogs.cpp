/*
 * Draws the option screen and the turn's headers, prompts and dialogs at fixed screen positions.
 * The ok, X and plus and minus labels sit under the click boxes that battle.cpp tests, so moving a
 * label means moving its box too. Each function only draws and returns 0, switching between
 * FONT_NEUTRAL and one font per player.
 */
#include "game/dialogs.h"

#include "core/runtime.h"
#include "game/board.h"
#include "game/engine_calls.h"
#include "game/game_state.h"
#include "game/screens.h"

namespace {

void Text(const char* text, double x, double y) { PrintText(EngineString(text), x, y); }

// Player fonts follow FONT_PLAYER_FIRST in player order: player 2 uses FONT_PLAYER_FIRST + 2.
double PlayerFont() { return currentPlayer + FONT_PLAYER_FIRST; }

struct OptionButton {
    double x, y;
    const char* label;
    double value;
};

// Heading, each button with its label, then the "X" on the chosen one.
void DrawOption(const char* heading, double hx, double hy, const OptionButton* buttons, int count,
                double chosen) {
    Text(heading, hx, hy);
    for (int k = 0; k < count; k += 1) {
        DrawSprite(SPRITE_OPTION_BUTTON, buttons[k].x, buttons[k].y);
        Text(buttons[k].label, buttons[k].x + 25, buttons[k].y + 2);
    }
    // The marks come in a second pass, after every button sprite is drawn. A chosen value that
    // matches no button draws no mark.
    for (int k = 0; k < count; k += 1)
        if (buttons[k].value == chosen) Text("X", buttons[k].x + 6, buttons[k].y + 2);
}

double DrawBigDialog(const char* title, double titleX) {
    DrawSprite(SPRITE_DIALOG, 88, 58);
    SelectFont(FONT_NEUTRAL);
    Text(title, titleX, 65);
    // The two letters go 6 pixels apart and together spell ok.
    Text("o", 209, 156);
    Text("k", 215, 156);
    return 0;
}

double DrawHeader(const char* first, double fx, const char* second, double sx, double left, double nx,
                  double xx) {
    DrawSprite(SPRITE_END_BUTTON, 295, 27);
    SelectFont(FONT_NEUTRAL);
    Text(first, fx, 1);
    Text(second, sx, 12);
    Text("X", 300, 29);
    SelectFont(PlayerFont());
    PrintNumber(left, nx, 1);
    Text("x", xx, 1);
    return 0;
}

// highlightSource is set for the second choice, so the source already chosen stays marked while
// the target is picked.
double DrawPrompt(const char* word, double wx, bool highlightSource) {
    DrawSprite(SPRITE_PROMPT_BOX, 214, 192);
    SelectFont(FONT_NEUTRAL);
    Text("Choose", 239, 203);
    Text(word, wx, 215);
    if (highlightSource) DrawTerritoryMarker(sourceTerritory);
    return 0;
}

double DrawAmountDialog() {
    const Territory& target = TerritoryAt(targetTerritory);
    const Territory& source = TerritoryAt(sourceTerritory);
    DrawLine(target.x + 8, target.y + 6, source.x + 8, source.y + 6, COLOUR_WHITE);
    DrawTerritoryMarker(sourceTerritory);
    DrawTerritoryMarker(targetTerritory);
    DrawSprite(SPRITE_AMOUNT_DIALOG, 214, 192);
    SelectFont(FONT_NEUTRAL);
    // These labels lie inside HandleAmountDialogClick's boxes: X in the first, "- +" across the
    // minus and plus boxes, ok in the last.
    Text("o", 296, 223);
    Text("k", 302, 223);
    Text("X", 222, 223);
    Text("Troops:", 220, 202);
    Text("- +", 252, 219);
    SelectFont(PlayerFont());
    // Always two digits, at 290 and 296: 7 shows as 0 then 7, and 23 gives r 3 and (23 - 3) / 10 =
    // 2.
    if (troopAmount < 10) {
        PrintNumber(0, 290, 202);
        PrintNumber(troopAmount, 296, 202);
    } else {
        const double r = IntegerRemainder(troopAmount, 10);
        PrintNumber((troopAmount - r) / 10, 290, 202);
        PrintNumber(r, 296, 202);
    }
    return 0;
}

}  // namespace

double DrawOptionsScreen() {
    SelectFont(FONT_NEUTRAL);
    static const OptionButton PLAYERS[6] = {{165, 46, "1", 1}, {165, 69, "2", 2}, {165, 92, "3", 3},
                                            {205, 46, "4", 4}, {205, 69, "5", 5}, {205, 92, "6", 6}};
    static const OptionButton DICE[2] = {{11, 157, "3vs2", 2}, {11, 180, "3vs3", 3}};
    static const OptionButton BONUSES[2] = {{103, 157, "5/7", 0}, {103, 180, "4/6/", 1}};
    static const OptionButton FOG[2] = {{195, 157, "yes", 1}, {195, 180, "no", 0}};
    DrawOption("Players", 175, 17, PLAYERS, 6, playerCount);
    DrawOption("Dice", 11, 133, DICE, 2, diceOption);
    // Bonuses are drawn by hand instead of with DrawOption because the second label runs onto a
    // second line, "8/10" below "4/6/"; the marks then follow DrawOption's rule.
    Text("Bonuses", 103, 133);
    DrawSprite(SPRITE_OPTION_BUTTON, 103, 157);
    Text("5/7", 128, 159);
    DrawSprite(SPRITE_OPTION_BUTTON, 103, 180);
    Text("4/6/", 128, 182);
    Text("8/10", 128, 197);
    for (const OptionButton& b : BONUSES)
        if (b.value == bonusOption) Text("X", b.x + 6, b.y + 2);
    DrawOption("Fog", 195, 133, FOG, 2, fogOption);
    // Only the values 1 and 0 draw a sound sprite.
    if (soundEnabled == 1) DrawSprite(SPRITE_SOUND_ON, 107, 221);
    if (soundEnabled == 0) DrawSprite(SPRITE_SOUND_OFF, 107, 221);
    // Count sprites follow SPRITE_PLAYERCOUNT_FIRST in order, so one player shows the first.
    DrawSprite(playerCount + SPRITE_PLAYERCOUNT_FIRST - 1, 257, 0);
    return 0;
}

double DrawWaitPlayer() {
    DrawScreenEdge(NumberAt(playerColors, currentPlayer));
    return 0;
}

double DrawRecruitment() {
    DrawSprite(SPRITE_DIALOG, 88, 58);
    SelectFont(FONT_NEUTRAL);
    Text("Recruitment", 109, 65);
    Text("o", 209, 156);
    Text("k", 215, 156);
    // The three parts are numbers in the neutral font and their labels are in the player's font.
    // The camp value below is also in the player's font.
    PrintNumber(baseRecruits, 196, 95);
    PrintNumber(regionBonusSum, 196, 107);
    PrintNumber(goodsBonus, 196, 119);
    SelectFont(PlayerFont());
    Text("Standard", 111, 95);
    Text("Bonuses", 111, 107);
    Text("By Goods", 111, 119);
    PrintNumber(PlayerAt(currentPlayer).camp, 196, 131);
    return 0;
}

double DrawTroopBonuses() {
    DrawBigDialog("Troop Bonuses", 102);
    // Fixed text: the bonuses match the second column of REGIONS in board.cpp but are not read
    // from it, so a changed bonus must be changed here too.
    static const struct {
        double font;
        const char* name;
        const char* bonus;
    } ROWS[6] = {{2, "Green", "2"}, {3, "Red", "5"},   {4, "Blue", "3"},
                 {5, "Yellow", "7"}, {6, "Brown", "3"}, {7, "Purple", "5"}};
    for (int k = 0; k < 6; k += 1) {
        SelectFont(ROWS[k].font);
        Text(ROWS[k].name, 115, 85 + 12 * k);
        Text(ROWS[k].bonus, 185, 85 + 12 * k);
    }
    return 0;
}

double DrawPlaceTroops() {
    DrawSprite(SPRITE_PROMPT_BOX, 214, 192);
    SelectFont(FONT_NEUTRAL);
    PrintNumber(PlayerAt(currentPlayer).camp, 226, 203);
    Text("Place", 270, 1);
    Text("Troops", 263, 12);
    SelectFont(PlayerFont());
    Text("troops", 252, 203);
    Text("in camp", 226, 215);
    return 0;
}

// The arguments place the two heading lines, the count of attacks or moves left, and the "x" after
// it.
double DrawAttackHeader() { return DrawHeader("Attack", 263, "Enemy", 272, attacksLeft, 243, 251); }
double DrawMoveHeader() { return DrawHeader("Move", 280, "Troops", 263, movesLeft, 260, 268); }

double DrawChooseAggressor() { return DrawPrompt("Aggressor", 226, false); }
double DrawChooseEnemy() { return DrawPrompt("Enemy", 245, true); }
double DrawChooseStartArea() { return DrawPrompt("Startarea", 226, false); }
double DrawChooseTargetArea() { return DrawPrompt("Targetarea", 220, true); }

double DrawAttackAmountDialog() { return DrawAmountDialog(); }
double DrawMoveAmountDialog() { return DrawAmountDialog(); }
