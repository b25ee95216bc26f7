// Full-screen pictures, 320 x 240, with the buttons the game hit-tests drawn
// at exactly its boxes (inclusive ranges as the game states them).
#include "tools/assetgen/art.h"
#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/glyphs.h"

namespace {

const TextStyle INK{UI_INK, 1, true, Rgb{6, 8, 14}};

// A button for the inclusive box x1..x2 x y1..y2.
void BoxButton(Canvas& c, int x1, int x2, int y1, int y2, Rgb face, const std::string& label) {
    LabelledButton(c, x1, y1, x2 - x1 + 1, y2 - y1 + 1, face, label);
}

// A globe showing the world map, for the title screens.
void DrawGlobe(Canvas& c, const Canvas& map, int cx, int cy, int r) {
    c.FillCircle(cx, cy, r + 2, Rgb{4, 6, 12});
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
            if (x * x + y * y > r * r) continue;
            // Squeeze the map towards the rim like a sphere, with integers:
            // u = x * (1 + (x^2 + y^2) / (2 r^2)) / 1.5 roughly.
            const int q = x * x + y * y;
            const int sx = 160 + x * (2 * r * r + q) * 130 / (3 * r * r * r);
            const int sy = 105 + y * (2 * r * r + q) * 95 / (3 * r * r * r);
            Rgb p = map.Get(sx, sy);
            // Light from the upper left.
            const int shade = (x + y) * 60 / r + q * 40 / (r * r);
            p = shade > 0 ? Darker(p, shade > 90 ? 90 : shade) : Lighter(p, -shade / 2);
            c.Set(cx + x, cy + y, p);
        }
}

Canvas Splash(const Canvas& map) {
    Canvas c = Backdrop(Rgb{0, 0, 0}, 0);
    DrawGlobe(c, map, 160, 118, 62);
    DrawTitle(c, 160, 14, 5);
    DrawTextCentred(c, "World Conquest", 160, 196, TextStyle{UI_INK, 2, true, Rgb{4, 6, 12}});
    // Only these buttons pass the splash; the d-pad and the screen do not.
    DrawTextCentred(c, "Press X, Start, Select, L or R", 160, 222, TextStyle{UI_GOLD, 1, true, Rgb{4, 6, 12}});
    return c;
}

Canvas InputChoice() {
    Canvas c = Backdrop(Rgb{0, 0, 0}, 0);
    DrawTextCentred(c, "How do you want to play?", 160, 18, TextStyle{UI_GOLD, 1, true, Rgb{4, 6, 12}});
    // Touch: a hand tapping the screen.
    DrawPanel(c, 14, 40, 140, 170, 6, UI_FACE, UI_RIM);
    DrawTextCentred(c, "Touchscreen", 84, 52, INK);
    c.FillRoundRect(44, 76, 80, 60, 4, Rgb{12, 14, 22});
    c.FillRect(48, 80, 72, 52, Rgb{40, 78, 124});
    c.FillCircle(84, 106, 6, UI_GOLD);
    c.FillCircle(84, 106, 10, Rgb{40, 78, 124});
    c.FillCircle(84, 106, 4, UI_GOLD);
    c.FillRoundRect(80, 108, 9, 34, 4, Rgb{236, 200, 164});
    c.FillRoundRect(78, 128, 20, 26, 6, Rgb{236, 200, 164});
    DrawTextCentred(c, "Tap the screen", 84, 166, INK);
    DrawTextCentred(c, "to play by touch", 84, 180, INK);
    // D-pad: the cross and the X button.
    DrawPanel(c, 166, 40, 140, 170, 6, UI_FACE, UI_RIM);
    DrawTextCentred(c, "D-pad", 236, 52, INK);
    c.FillRoundRect(196, 96, 36, 12, 2, Rgb{150, 160, 190});
    c.FillRoundRect(208, 84, 12, 36, 2, Rgb{150, 160, 190});
    c.FillCircle(214, 102, 2, Rgb{60, 66, 90});
    c.FillCircle(264, 102, 11, Rgb{12, 14, 22});
    c.FillCircle(264, 102, 10, Rgb{70, 120, 200});
    DrawTextCentred(c, "X", 264, 99, INK);
    DrawTextCentred(c, "Press X to choose", 236, 166, INK);
    DrawTextCentred(c, "D-pad: move pointer", 236, 180, INK);
    DrawTextCentred(c, "X: click", 236, 192, INK);
    return c;
}

// The start menu: the game draws the headings, option buttons, labels, the
// sound button and the player-count picture; the picture holds the title,
// the panels behind the options and the quit and new-game buttons.
Canvas Options() {
    Canvas c = Backdrop(Rgb{0, 0, 0}, 0);
    DrawTitle(c, 78, 16, 5);
    DrawTextCentred(c, "World Conquest", 78, 62, TextStyle{UI_INK, 1, true, Rgb{4, 6, 12}});
    DrawTextCentred(c, "Choose the rules,", 78, 84, TextStyle{Rgb{170, 180, 210}, 1, true, Rgb{4, 6, 12}});
    DrawTextCentred(c, "then press Play", 78, 96, TextStyle{Rgb{170, 180, 210}, 1, true, Rgb{4, 6, 12}});
    DrawPanel(c, 158, 8, 94, 108, 6, UI_FACE, UI_RIM);
    DrawPanel(c, 4, 126, 86, 90, 6, UI_FACE, UI_RIM);
    DrawPanel(c, 96, 126, 88, 90, 6, UI_FACE, UI_RIM);
    DrawPanel(c, 188, 126, 66, 90, 6, UI_FACE, UI_RIM);
    BoxButton(c, 10, 37, 221, 233, UI_CANCEL, "Quit");
    DrawText(c, "Sound", 74, 226, INK);
    BoxButton(c, 214, 252, 221, 233, UI_OK, "Play");
    // A rule between the two rows of each option, so that a label the game
    // prints on two lines ("4/6/" over "8/10") reads as the lower row's.
    for (int x : {10, 102, 194}) c.FillRect(x, 175, x == 194 ? 54 : 76, 1, Darker(UI_RIM, 45));
    return c;
}

// The hand-over screen's way back to the start menu: a button on exactly its
// box, 23 x 13, labelled "Menu" inside it. The common glyphs would fill the
// face from edge to edge, so the small letters are three pixels wide here.
void MenuButton(Canvas& c, int x, int y) {
    static const char* const LETTERS[4][7] = {
        {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},
        {"...", "...", "###", "#.#", "###", "#..", "###"},
        {"...", "...", "##.", "#.#", "#.#", "#.#", "#.#"},
        {"...", "...", "#.#", "#.#", "#.#", "#.#", ".##"},
    };
    DrawButton(c, x, y, 23, 13, UI_BUTTON);
    for (int pass = 0; pass < 2; ++pass) {
        const int off = pass == 0 ? 1 : 0;
        const Rgb colour = pass == 0 ? Rgb{10, 10, 16} : UI_INK;
        int left = x + 3;
        for (const auto& letter : LETTERS) {
            const int width = static_cast<int>(std::string(letter[0]).size());
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < width; ++col)
                    if (letter[row][col] == '#') c.Set(left + col + off, y + 3 + row + off, colour);
            left += width + 1;
        }
    }
}

// The hand-over screen of player p: start button 197..254 x 153..198, back
// button 7..29 x 222..234.
Canvas HandOver(int p) {
    const Rgb colour = PlayerColour(p);
    Canvas c = Backdrop(colour, 22);
    const std::string name = "Player " + std::to_string(p + 1);
    DrawTextCentred(c, name, 160, 16, TextStyle{colour, 3, true, Rgb{4, 6, 12}});
    DrawTextCentred(c, "Your turn! Take the console.", 160, 52, INK);
    Canvas portrait = Portrait(p, 96);
    c.FillRoundRect(42, 80, 104, 104, 6, UI_RIM);
    c.Paste(portrait, 46, 84, SPRITE_KEY);
    DrawButton(c, 197, 153, 58, 46, UI_OK);
    c.FillTriangle(218, 160, 218, 180, 234, 170, UI_INK);
    DrawTextCentred(c, "Start", 226, 185, INK);
    const char* const steps[3] = {"1 Place troops", "2 Attack", "3 Move"};
    for (int k = 0; k < 3; ++k) DrawText(c, steps[k], 168, 98 + 12 * k, TextStyle{UI_GOLD, 1, true, Rgb{6, 8, 14}});
    MenuButton(c, 7, 222);
    return c;
}

// The winner screen of player p: back button 10..37 x 221..233.
Canvas Winner(int p) {
    const Rgb colour = PlayerColour(p);
    Canvas c = Backdrop(colour, 30);
    // Rays of gold from behind the portrait.
    for (int k = 0; k < 24; k += 2)
        for (int r = 30; r < 200; ++r) {
            static const int DX[24] = {100, 97, 87, 71, 50, 26, 0, -26, -50, -71, -87, -97,
                                       -100, -97, -87, -71, -50, -26, 0, 26, 50, 71, 87, 97};
            const int dx = DX[k], dy = DX[(k + 18) % 24];
            for (int w = -1; w <= 1; ++w) c.Blend(160 + dx * r / 100 + w, 120 + dy * r / 100, UI_GOLD, 40);
        }
    c.FillRoundRect(110, 64, 100, 100, 8, UI_GOLD);
    c.Paste(Portrait(p, 92), 114, 68, SPRITE_KEY);
    // A crown over the portrait.
    c.FillRect(134, 50, 52, 12, UI_GOLD);
    c.FillTriangle(134, 50, 140, 34, 146, 50, UI_GOLD);
    c.FillTriangle(152, 50, 160, 30, 168, 50, UI_GOLD);
    c.FillTriangle(174, 50, 180, 34, 186, 50, UI_GOLD);
    c.FillCircle(160, 56, 3, Rgb{200, 40, 50});
    c.FillCircle(142, 56, 2, Rgb{60, 150, 230});
    c.FillCircle(178, 56, 2, Rgb{60, 150, 230});
    const std::string name = "Player " + std::to_string(p + 1);
    DrawTextCentred(c, name, 160, 176, TextStyle{colour, 3, true, Rgb{4, 6, 12}});
    DrawTextCentred(c, "conquers the world!", 160, 204, TextStyle{UI_INK, 1, true, Rgb{4, 6, 12}});
    BoxButton(c, 10, 37, 221, 233, UI_BUTTON, "Menu");
    return c;
}

// A flat plate for a header the game prints on the map, rim inclusive.
void HeaderPlate(Canvas& c, int x1, int x2, int y1, int y2) {
    c.FillRect(x1, y1, x2 - x1 + 1, y2 - y1 + 1, Darker(UI_RIM, 45));
    c.FillRect(x1 + 1, y1 + 1, x2 - x1 - 1, y2 - y1 - 1, UI_FACE);
}

// The tray of the five goods slots the game fills: 16 x 16 at (6, 201),
// (24, 201), (6, 219), (24, 219) and (42, 219).
void GoodsTray(Canvas& c) {
    HeaderPlate(c, 3, 61, 198, 237);
    const int slots[5][2] = {{6, 201}, {24, 201}, {6, 219}, {24, 219}, {42, 219}};
    for (const auto& s : slots) c.FillRoundRect(s[0], s[1], 16, 16, 3, Mix(UI_FACE, UI_RIM, 1, 6));
}

// The help button at 0..10 x 35..45, dark like the dialogs so that the "?"
// the game prints at (2, 36) in the player's ink reads, with a narrow bevel:
// the "?" reaches down to the button's last rows.
void HelpButton(Canvas& c) {
    c.FillRect(0, 35, 11, 11, UI_FACE);
    c.FillRect(0, 35, 11, 1, UI_RIM);
    c.FillRect(0, 35, 1, 11, UI_RIM);
    c.FillRect(0, 45, 11, 1, Darker(UI_RIM, 65));
    c.FillRect(10, 35, 1, 11, Darker(UI_RIM, 65));
}

// The map screen's background: the map, the help button, the plates of the
// player header ("Player" and the number, 40..83 x 2..9) and of the phase
// header (the actions left, the phase's words: 245..310 x 3..21), and the
// goods tray.
Canvas World(const Canvas& map) {
    Canvas c = map;
    c.FillRect(0, 0, 37, 37, Rgb{8, 10, 18});
    HelpButton(c);
    HeaderPlate(c, 37, 87, 1, 11);
    HeaderPlate(c, 240, 317, 1, 24);
    GoodsTray(c);
    return c;
}

}  // namespace

bool WriteScreens(const std::string& dir) {
    const std::string img = dir + "/img/";
    const Canvas map = MakeWorldMap();
    bool ok = Splash(MakeWorldMap(true)).Save(img + "splash.png");
    ok = InputChoice().Save(img + "touch.bmp") && ok;
    ok = Options().Save(img + "options.bmp") && ok;
    ok = World(map).Save(img + "world.bmp") && ok;
    for (int p = 0; p < 6; ++p) {
        ok = HandOver(p).Save(img + "player" + std::to_string(p) + ".bmp") && ok;
        ok = Winner(p).Save(img + "player" + std::to_string(p) + "win.bmp") && ok;
    }
    return ok;
}
