// The dialogs the game draws over the map, each a sprite with rounded,
// transparent corners. The game prints its own texts and labels on them; the
// pictures give each text a flat face and draw every button exactly on the
// box the game hit-tests (inclusive screen ranges, as the game states them).
#include "tools/assetgen/art.h"
#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/glyphs.h"
#include "tools/assetgen/map_symbols.h"

namespace {

const TextStyle KEY_INK{Rgb{176, 186, 214}, 1, true, Rgb{6, 8, 14}};

Canvas MakeDialog(int w, int h) {
    Canvas c(w, h, SPRITE_KEY);
    DrawPanel(c, 0, 0, w, h, 5, UI_FACE, UI_RIM);
    return c;
}

// A button on the screen's inclusive box x1..x2, y1..y2, for a sprite drawn
// at (ox, oy).
void ScreenButton(Canvas& c, int ox, int oy, int x1, int x2, int y1, int y2, Rgb face) {
    DrawButton(c, x1 - ox, y1 - oy, x2 - x1 + 1, y2 - y1 + 1, face);
}

// A small chevron pointing right, 4 x 7, between the phases of a turn.
void Chevron(Canvas& c, int x, int y, Rgb colour) {
    for (int k = 0; k < 4; ++k) c.FillRect(x + k, y + k, 1, 7 - 2 * k, colour);
}

// The order of a turn's phases, left of the ok button.
void DrawTurnOrder(Canvas& c, int x, int y) {
    const TextStyle gold{UI_GOLD, 1, true, Rgb{6, 8, 14}};
    const char* const phases[3] = {"Place", "Attack", "Move"};
    for (int k = 0; k < 3; ++k) {
        DrawText(c, phases[k], x, y, gold);
        x += TextWidth(phases[k], 1) + 3;
        if (k < 2) Chevron(c, x, y, UI_GOLD);
        x += 7;
    }
}

// The key to the map's symbols, below a rule across the dialog.
void DrawMapKey(Canvas& c, int top) {
    c.FillRect(8, top, c.Width() - 16, 1, Darker(UI_RIM, 45));
    const auto never = [](int, int) { return false; };
    const int textX = 36;
    int y = top + 3;
    DrawDashedLink(c, 7, y + 3, 29, y + 3, never);
    DrawText(c, "linked across sea", textX, y, KEY_INK);
    y += 11;
    DrawOneWayArrow(c, 8, y + 3, 29, y + 3);
    DrawText(c, "one way only", textX, y, KEY_INK);
    y += 12;
    DrawEdgeTag(c, 9, y - 3, 'A', REGION_TINT[4]);
    DrawText(c, "joins the other A", textX, y, KEY_INK);
    y += 12;
    // A pile of the three goods.
    for (int k = 3; k >= 1; --k) c.Paste(MakeGoods(k), 2 + 8 * (k - 1), y + 2 - (k == 2 ? 2 : 0), SPRITE_KEY);
    DrawText(c, "3 alike or 1 each", textX, y, KEY_INK);
    DrawText(c, "= bonus troops", textX, y + 10, KEY_INK);
}

// The large dialog at (88, 58) of the recruitment message and the help: the
// title band, the ok button at 207..224 x 156..168, the order of a turn's
// phases beside it and, below, the key to the map.
Canvas MakeLargeDialog() {
    const int ox = 88, oy = 58;
    Canvas c = MakeDialog(146, 178);
    c.FillRect(3, 3, 140, 18, Rgb{44, 56, 92});
    c.FillRect(3, 21, 140, 1, UI_RIM);
    ScreenButton(c, ox, oy, 207, 224, 156, 168, UI_OK);
    DrawTurnOrder(c, 8, 102);
    DrawMapKey(c, 114);
    return c;
}

// The amount dialog at (214, 192): cancel 220..236 x 223..236, minus
// 253..262 x 218..231, plus 268..284 x 218..231, ok 296..312 x 223..236; the
// game prints "Troops:", the amount at 290..303 and the labels of the buttons.
Canvas MakeAmountDialog() {
    const int ox = 214, oy = 192;
    Canvas c = MakeDialog(105, 47);
    c.FillRect(289 - ox, 201 - oy, 18, 14, Darker(UI_RIM, 45));
    c.FillRect(290 - ox, 202 - oy, 16, 12, Rgb{8, 10, 16});
    ScreenButton(c, ox, oy, 220, 236, 223, 236, UI_CANCEL);
    ScreenButton(c, ox, oy, 253, 262, 218, 231, UI_BUTTON);
    ScreenButton(c, ox, oy, 268, 284, 218, 231, UI_BUTTON);
    ScreenButton(c, ox, oy, 296, 312, 223, 236, UI_OK);
    return c;
}

// The end button at (295, 27): 295..317 x 27..45, labelled "X" by the game.
Canvas MakeEndButton() {
    Canvas c(23, 19);
    DrawButton(c, 0, 0, 23, 19, UI_CANCEL);
    return c;
}

}  // namespace

bool WriteDialogs(const std::string& dir) {
    const std::string img = dir + "/img/";
    bool ok = MakeLargeDialog().Save(img + "dialog.bmp");
    ok = MakeAmountDialog().Save(img + "dialog3.bmp") && ok;
    ok = MakeDialog(105, 47).Save(img + "dialog4.bmp") && ok;
    ok = MakeEndButton().Save(img + "dialog5.bmp") && ok;
    return ok;
}
