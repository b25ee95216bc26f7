// Sprites: drawn at their top-left corner, transparent where they hold the
// device's transparent colour.
#include "tools/assetgen/art.h"
#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/glyphs.h"

namespace {

// The pointer of the d-pad mode. The click lands on the sprite's corner, so
// the arrow's tip is that very pixel, in white: the game's faces are dark, and
// a dark outline there would hide the tip and show it a pixel or two further
// in. The dark outline lies outside the arrow, so there is none along its
// left edge, which is the sprite's first column.
const char* const POINTER[] = {
    "#..........", "##.........", "###........", "####.......", "#####......", "######.....",
    "#######....", "########...", "#########..", "######.....", "###.###....", "##...###...",
    "#.....###..", "......###..", ".......##..", "...........",
};

Canvas MakePointer() {
    Canvas c(11, 16, SPRITE_KEY);
    auto in = [](int x, int y) { return x >= 0 && y >= 0 && x < 11 && y < 16 && POINTER[y][x] == '#'; };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 11; ++x) {
            if (in(x, y)) {
                c.Set(x, y, x == 0 ? Rgb{255, 255, 255} : Rgb{236, 238, 244});
                continue;
            }
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) edge = edge || in(x + dx, y + dy);
            if (edge) c.Set(x, y, Rgb{12, 12, 16});
        }
    return c;
}

}  // namespace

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

namespace {

// The option button: a box the game marks with "X" at (6, 2).
Canvas MakeOptionButton() {
    Canvas c(19, 15);
    // A mid-tone frame: the pointer's white tip shows on it.
    DrawButton(c, 0, 0, 19, 15, Rgb{100, 112, 146});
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
    ok = MakeOptionButton().Save(img + "button.bmp") && ok;
    for (int n = 1; n <= 6; ++n) ok = MakePlayerCount(n).Save(img + "playercount" + std::to_string(n) + ".bmp") && ok;
    ok = MakeSoundButton(true).Save(img + "sound.bmp") && ok;
    ok = MakeSoundButton(false).Save(img + "nosound.bmp") && ok;
    return ok;
}
