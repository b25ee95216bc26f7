/*
 * Draws the motifs shared by the game's pictures onto a Canvas: a tinted backdrop with globe-like
 * grid lines, a helmeted soldier built from 1/32-of-size measures, a portrait that sets that
 * soldier on a shaded square, a bevelled button with a centred label, and a gold title. Portrait
 * calls DrawSoldier, and LabelledButton draws its face with DrawButton before printing the text.
 */
#include "tools/assetgen/art.h"

#include "tools/assetgen/glyphs.h"

// PLAYER_INK has six entries and p is not range-checked, so callers must pass 0..5.
Rgb PlayerColour(int p) { return PLAYER_INK[p]; }

Canvas Backdrop(Rgb tint, int tintPercent) {
    Canvas c(320, 240);
    // With tintPercent 0 the backdrop keeps its own blues; with 100 it runs from tint at the top
    // to tint darkened 40% at the bottom.
    c.Gradient(0, 0, 320, 240, Mix(Rgb{16, 30, 64}, tint, tintPercent, 100),
               Mix(Rgb{6, 10, 24}, Darker(tint, 40), tintPercent, 100));
    // Lines of longitude bow outwards like those of a globe seen from afar.
    for (int k = -4; k <= 4; ++k)
        for (int y = 0; y < 240; ++y) {
            const int d = (y - 120) * (y - 120);
            // At y 0 and 239 the bulge k*(14400-d)/1200 is almost zero, so x stays near 160+40k;
            // at the middle row (y 120) it is k*12. For k=4 that gives x 368, which lies off the
            // canvas, and Set drops it.
            const int x = 160 + k * 40 + k * (14400 - d) / 1200;
            // An alpha of 28/256 makes each grid pixel about 11% line colour.
            c.Blend(x, y, Rgb{120, 150, 210}, 28);
        }
    // There are six latitude rows (20, 60, ..., 220). Where they cross a longitude line, the pixel
    // is blended twice and looks brighter.
    for (int y = 20; y < 240; y += 40)
        for (int x = 0; x < 320; ++x) c.Blend(x, y, Rgb{120, 150, 210}, 28);
    return c;
}

void DrawSoldier(Canvas& c, int x, int y, int size, Rgb colour) {
    const Rgb dark = Darker(colour, 45), light = Lighter(colour, 35);
    const int u = size;  // all measures in 1/32 of the size
    // For example, with size 64, X(16) is x+32; with size 32, one unit is one pixel.
    auto X = [&](int v) { return x + v * u / 32; };
    auto Y = [&](int v) { return y + v * u / 32; };
    // Shoulders and body.
    c.FillRoundRect(X(5), Y(20), X(27) - X(5), Y(32) - Y(20), u / 6, dark);
    c.FillRoundRect(X(6), Y(21), X(26) - X(6), Y(32) - Y(21), u / 7, colour);
    // Head.
    c.FillCircle(X(16), Y(14), u * 5 / 32, Rgb{236, 200, 164});
    // Eyes are 2 pixels square from size 64 up, 1 pixel from 24, and left out below 24.
    const int eye = u >= 64 ? 2 : 1;
    if (u >= 24) {
        c.FillRect(X(13), Y(14), eye, eye, Rgb{40, 30, 30});
        // Subtracting eye-1 keeps the right eye's right edge on X(19), which mirrors the left eye
        // that starts at X(13).
        c.FillRect(X(19) - eye + 1, Y(14), eye, eye, Rgb{40, 30, 30});
    }
    // Helmet: a dome over the head with a brim.
    for (int j = Y(5); j <= Y(12); ++j)
        for (int i = X(9); i <= X(23); ++i) {
            // Both offsets are scaled by 32, so the test runs in 1/32 units. The dome's half-width
            // is 7 units, and its height is 7/√2 units because dy counts twice. Since j stops at
            // Y(12), the centre row, only the upper half is drawn.
            const int dx = (i - X(16)) * 32, dy = (j - Y(12)) * 32;
            if (dx * dx + dy * dy * 2 <= (7 * u) * (7 * u)) c.Set(i, j, j < Y(8) ? light : colour);
        }
    c.FillRect(X(7), Y(11), X(25) - X(7), u >= 32 ? 2 : 1, dark);
    // A strap across the chest.
    c.ThickLine(X(9), Y(22), X(22), Y(31), u >= 48 ? 1 : 0, Lighter(colour, 60));
}

Canvas Portrait(int player, int size) {
    const Rgb colour = PlayerColour(player);
    Canvas c(size, size);
    c.Gradient(0, 0, size, size, Mix(Rgb{40, 50, 80}, colour, 25, 100), Rgb{12, 14, 24});
    // The box starts at (1, 2) with size-2, so Y(32) equals size and the body reaches the
    // portrait's bottom edge.
    DrawSoldier(c, 1, 2, size - 2, colour);
    return c;
}

void LabelledButton(Canvas& c, int x, int y, int w, int h, Rgb face, const std::string& label) {
    DrawButton(c, x, y, w, h, face);
    // A label with a descender rises a row, so that it keeps off the edge.
    bool descends = false;
    for (char ch : label)
        for (int col = 0; col < GLYPH_W; ++col) descends = descends || GlyphBit(ch, col, 7);
    // (h-7)/2 centres the 7-row body; for h 15 the text starts 4 rows down, or 3 when the label
    // has a descender.
    DrawTextCentred(c, label, x + w / 2, y + (h - 7) / 2 - (descends ? 1 : 0),
                    TextStyle{UI_INK, 1, true, Rgb{10, 10, 16}});
}

void DrawTitle(Canvas& c, int centreX, int y, int scale) {
    DrawTextCentred(c, "QOR", centreX, y, TextStyle{Darker(UI_GOLD, 55), scale, true, Rgb{4, 6, 12}});
    // A second, shadowless copy one pixel up and left over the darker one makes the letters look
    // raised.
    DrawTextCentred(c, "QOR", centreX - 1, y - 1, TextStyle{UI_GOLD, scale, false, Rgb{}});
}
