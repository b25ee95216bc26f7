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

const TextStyle GOLD_INK{UI_GOLD, 1, true, Rgb{6, 8, 14}};

// A small chevron pointing right, 3 x 5, between the steps of an action.
void Chevron(Canvas& c, int x, int y, Rgb colour) {
    for (int k = 0; k < 3; ++k) c.FillRect(x + k, y + k, 1, 5 - 2 * k, colour);
}

// Words and chevrons in a row from x; returns where the row ends. A chevron
// is written as ">".
int Steps(Canvas& c, const std::string& text, int x, int y, const TextStyle& style) {
    std::string word;
    auto flush = [&] {
        DrawText(c, word, x, y, style);
        x += TextWidth(word, 1);
        word.clear();
    };
    for (char ch : text) {
        if (ch != '>') {
            word += ch;
            continue;
        }
        flush();
        Chevron(c, x + 3, y + 1, style.colour);
        x += 9;
    }
    flush();
    return x;
}

// A phase of a turn in gold, then what the player does in it.
void PhaseLine(Canvas& c, int x, int y, const char* phase, const std::string& steps) {
    DrawText(c, phase, x, y, GOLD_INK);
    Steps(c, steps, x + TextWidth(phase, 1) + 3, y, KEY_INK);
}

// The red end button of a phase, as the map shows it, at 9 x 9.
void SmallEndButton(Canvas& c, int x, int y) {
    DrawButton(c, x, y, 9, 9, UI_CANCEL);
    c.Line(x + 2, y + 2, x + 6, y + 6, UI_INK);
    c.Line(x + 6, y + 2, x + 2, y + 6, UI_INK);
}

// The picture at half its size: each 2 x 2 block takes the colour most of its
// pixels have, the transparent colour where half or more are transparent.
Canvas HalfSize(const Canvas& big) {
    Canvas small(big.Width() / 2, big.Height() / 2, SPRITE_KEY);
    for (int y = 0; y < small.Height(); ++y)
        for (int x = 0; x < small.Width(); ++x) {
            const Rgb p[4] = {big.Get(2 * x, 2 * y), big.Get(2 * x + 1, 2 * y), big.Get(2 * x, 2 * y + 1),
                              big.Get(2 * x + 1, 2 * y + 1)};
            int best = -1, bestCount = 0;
            for (int i = 0; i < 4; ++i) {
                if (p[i] == SPRITE_KEY) continue;
                int n = 0;
                for (int j = 0; j < 4; ++j) n += p[j] == p[i];
                if (n > bestCount) best = i, bestCount = n;
            }
            int opaque = 0;
            for (const Rgb& q : p) opaque += q != SPRITE_KEY;
            if (opaque > 2) small.Set(x, y, p[best]);
        }
    return small;
}

// How to play, below the region table, and the key to the map's symbols,
// from the row of the ok button down. Both dialogs on this picture (the
// recruitment message and the help) print nothing there.
void DrawHowToPlay(Canvas& c, int x, int y) {
    PhaseLine(c, x, y, "Place", "click own land");
    PhaseLine(c, x, y + 11, "Attack", "own>enemy>amount");
    PhaseLine(c, x, y + 20, "Move", "own>own>amount");
    const int endX = x + TextWidth("3x each.", 1) + 4;
    DrawText(c, "3x each.", x, y + 29, KEY_INK);
    SmallEndButton(c, endX, y + 28);
    DrawText(c, "ends a phase", endX + 12, y + 29, KEY_INK);
    DrawText(c, "Dice tie: defender wins", x, y + 38, KEY_INK);
}

void DrawMapKey(Canvas& c, int x, int y) {
    const auto never = [](int, int) { return false; };
    DrawDashedLink(c, x + 1, y + 3, x + 16, y + 3, never);
    DrawText(c, "sea link", x + 20, y, KEY_INK);
    const int arrowX = x + 20 + TextWidth("sea link", 1) + 6;
    DrawOneWayArrow(c, arrowX, y + 3, arrowX + 13, y + 3);
    DrawText(c, "one way", arrowX + 17, y, KEY_INK);
    DrawEdgeTag(c, x, y + 7, 'A', REGION_TINT[4]);
    DrawText(c, "joins the other A", x + 14, y + 10, KEY_INK);
    // A pile of the three goods.
    for (int k = 3; k >= 1; --k) c.Paste(HalfSize(MakeGoods(k)), x + 6 * (k - 1), y + 20, SPRITE_KEY);
    DrawText(c, "3 alike or 1 each", x + 23, y + 21, KEY_INK);
}

// The land of each region the help lists, as a bar of six blocks, each
// beside its row: the names are printed in the players' inks, and the land
// tells which region a row means. The rows' regions in the board's numbering.
void DrawRegionLands(Canvas& c, int x, int y) {
    const int regions[6] = {4, 5, 2, 3, 0, 1};  // Green, Red, Blue, Yellow, Brown, Purple
    c.FillRect(x, y, 9, 6 * 12 + 1, Rgb{24, 24, 30});
    for (int k = 0; k < 6; ++k) c.FillRect(x + 1, y + 1 + 12 * k, 7, 11, REGION_TINT[regions[k]]);
}

// The large dialog at (88, 58) of the recruitment message and the help: the
// title band, the ok button at 207..224 x 156..168, the land of the regions
// beside the help's rows (printed from y 85, 12 apart), how to play and the
// key to the map.
Canvas MakeLargeDialog() {
    const int ox = 88, oy = 58;
    Canvas c = MakeDialog(146, 178);
    c.FillRect(3, 3, 140, 18, Rgb{44, 56, 92});
    c.FillRect(3, 21, 140, 1, UI_RIM);
    ScreenButton(c, ox, oy, 207, 224, 156, 168, UI_OK);
    DrawRegionLands(c, 99 - ox, 85 - oy);
    DrawHowToPlay(c, 91 - ox, 158 - oy);
    DrawMapKey(c, 91 - ox, 205 - oy);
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
