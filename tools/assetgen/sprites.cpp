// Sprites: drawn at their top-left corner, transparent where they hold the
// device's transparent colour.
#include "tools/assetgen/art.h"
#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/glyphs.h"

namespace {

// The pointer of the d-pad mode: its tip is the sprite's corner, which is the
// click position.
const char* const POINTER[] = {
    "X..........", "XX.........", "X#X........", "X##X.......", "X###X......", "X####X.....",
    "X#####X....", "X######X...", "X#######X..", "X########X.", "X#####XXXXX", "X##X##X....",
    "X#X.X##X...", "XX..X##X...", "X....X##X..", ".....XXXX..",
};

Canvas MakePointer() {
    Canvas c(11, 16, SPRITE_KEY);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 11; ++x) {
            const char p = POINTER[y][x];
            if (p == 'X') c.Set(x, y, Rgb{12, 12, 16});
            if (p == '#') c.Set(x, y, Rgb{250, 250, 250});
        }
    return c;
}

// Goods: a gold bar, a blue crystal and a red ore lump, 16 x 16.
Canvas MakeGoods(int kind) {
    Canvas c(16, 16, SPRITE_KEY);
    const Rgb edge{20, 16, 12};
    if (kind == 1) {
        c.FillTriangle(1, 13, 4, 5, 4, 13, edge);
        c.FillTriangle(14, 13, 11, 5, 11, 13, edge);
        c.FillRect(4, 5, 8, 9, edge);
        c.FillTriangle(2, 12, 5, 6, 5, 12, Rgb{200, 150, 30});
        c.FillTriangle(13, 12, 10, 6, 10, 12, Rgb{170, 120, 20});
        c.FillRect(5, 6, 6, 7, Rgb{240, 196, 60});
        c.FillRect(5, 6, 6, 2, Rgb{255, 236, 140});
        c.Set(6, 9, Rgb{255, 250, 210});
    } else if (kind == 2) {
        c.FillTriangle(8, 0, 1, 6, 15, 6, edge);
        c.FillTriangle(1, 6, 15, 6, 8, 15, edge);
        c.FillTriangle(8, 1, 3, 6, 13, 6, Rgb{150, 220, 255});
        c.FillTriangle(3, 6, 13, 6, 8, 13, Rgb{60, 150, 230});
        c.FillTriangle(8, 6, 8, 13, 13, 6, Rgb{30, 100, 190});
        c.Line(3, 6, 13, 6, Rgb{200, 240, 255});
    } else {
        c.FillCircle(8, 9, 6, edge);
        c.FillCircle(5, 6, 3, edge);
        c.FillCircle(8, 9, 5, Rgb{170, 40, 40});
        c.FillCircle(5, 6, 2, Rgb{200, 60, 50});
        c.FillCircle(7, 8, 2, Rgb{235, 100, 90});
        c.Set(6, 7, Rgb{255, 200, 190});
        c.Set(11, 11, Rgb{110, 20, 24});
    }
    return c;
}

// A dialog of w x h with rounded, transparent corners.
Canvas MakeDialog(int w, int h) {
    Canvas c(w, h, SPRITE_KEY);
    DrawPanel(c, 0, 0, w, h, 5, UI_FACE, UI_RIM);
    return c;
}

// The large dialog at (88, 58): title band, ok button at screen 207..224 x
// 156..168.
Canvas MakeLargeDialog() {
    Canvas c = MakeDialog(146, 118);
    c.Gradient(3, 3, 140, 19, Rgb{70, 86, 130}, Rgb{40, 50, 80});
    c.FillRect(6, 22, 134, 1, UI_RIM);
    DrawButton(c, 207 - 88, 156 - 58, 18, 13, UI_OK);
    return c;
}

// The amount dialog at (214, 192): cancel 220..236 x 223..236, minus
// 253..262 x 218..231, plus 268..284 x 218..231, ok 296..312 x 223..236.
Canvas MakeAmountDialog() {
    Canvas c = MakeDialog(105, 47);
    const int ox = 214, oy = 192;
    c.FillRoundRect(288 - ox, 200 - oy, 16, 13, 2, Rgb{10, 12, 20});  // behind the amount
    DrawButton(c, 220 - ox, 223 - oy, 17, 14, UI_CANCEL);
    DrawButton(c, 253 - ox, 218 - oy, 10, 14, UI_BUTTON);
    DrawButton(c, 268 - ox, 218 - oy, 17, 14, UI_BUTTON);
    DrawButton(c, 296 - ox, 223 - oy, 17, 14, UI_OK);
    // The game labels minus and plus from x 252; the plus sign also goes into
    // its own button, so that the place to press is plain.
    DrawTextCentred(c, "+", 276 - ox, 221 - oy, TextStyle{UI_INK, 1, true, Rgb{10, 10, 16}});
    return c;
}

Canvas MakeEndButton() {
    Canvas c(23, 19);
    DrawButton(c, 0, 0, 23, 19, UI_CANCEL);
    return c;
}

// The option button: a box the game marks with "X" at (6, 2).
Canvas MakeOptionButton() {
    Canvas c(19, 15);
    DrawButton(c, 0, 0, 19, 15, Rgb{150, 160, 190});
    c.FillRect(2, 2, 15, 11, Rgb{14, 18, 30});
    c.FillRect(2, 2, 15, 1, Rgb{6, 8, 14});
    return c;
}

// The player-count picture at (257, 0): one soldier per player in the
// players' colours, empty places dimmed.
Canvas MakePlayerCount(int count) {
    Canvas c(60, 104, SPRITE_KEY);
    DrawPanel(c, 0, 0, 60, 104, 5, UI_FACE, UI_RIM);
    for (int p = 0; p < 6; ++p) {
        const int x = 3 + (p % 2) * 27, y = 4 + (p / 2) * 33;
        if (p < count)
            DrawSoldier(c, x, y, 27, PlayerColour(p));
        else
            DrawSoldier(c, x, y, 27, Rgb{52, 58, 76});
    }
    return c;
}

Canvas MakeSoundButton(bool on) {
    Canvas c(17, 17);
    DrawButton(c, 0, 0, 17, 17, UI_BUTTON);
    const Rgb ink = UI_INK;
    c.FillRect(3, 6, 3, 5, ink);
    c.FillTriangle(5, 8, 9, 3, 9, 13, ink);
    if (on) {
        c.Set(11, 6, ink), c.Set(12, 7, ink), c.Set(12, 8, ink), c.Set(12, 9, ink), c.Set(11, 10, ink);
        c.Set(13, 4, ink), c.Set(14, 5, ink), c.FillRect(14, 6, 1, 5, ink), c.Set(14, 11, ink), c.Set(13, 12, ink);
    } else {
        const Rgb red{235, 70, 60};
        c.Line(10, 5, 14, 11, red), c.Line(11, 5, 15, 11, red);
        c.Line(14, 5, 10, 11, red), c.Line(15, 5, 11, 11, red);
    }
    return c;
}

}  // namespace

bool WriteSprites(const std::string& dir) {
    const std::string img = dir + "/img/";
    bool ok = MakePointer().Save(img + "mouse.bmp");
    for (int k = 1; k <= 3; ++k) ok = MakeGoods(k).Save(img + "min" + std::to_string(k) + ".bmp") && ok;
    for (int p = 0; p < 6; ++p) ok = Portrait(p, 35).Save(img + "playersmall" + std::to_string(p) + ".bmp") && ok;
    ok = MakeLargeDialog().Save(img + "dialog.bmp") && ok;
    ok = MakeAmountDialog().Save(img + "dialog3.bmp") && ok;
    ok = MakeDialog(105, 47).Save(img + "dialog4.bmp") && ok;
    ok = MakeEndButton().Save(img + "dialog5.bmp") && ok;
    ok = MakeOptionButton().Save(img + "button.bmp") && ok;
    for (int n = 1; n <= 6; ++n) ok = MakePlayerCount(n).Save(img + "playercount" + std::to_string(n) + ".bmp") && ok;
    ok = MakeSoundButton(true).Save(img + "sound.bmp") && ok;
    ok = MakeSoundButton(false).Save(img + "nosound.bmp") && ok;
    return ok;
}
