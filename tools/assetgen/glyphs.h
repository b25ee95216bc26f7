// The generator's own glyph set: ASCII 32..126, each 5 pixels wide with a
// cap height of 7 and descenders two rows deeper, so that it fits the game's
// 6 x 12 font cells and can be scaled up for titles.
#pragma once

#include "tools/assetgen/canvas.h"

#include <string>

constexpr int GLYPH_W = 5;
constexpr int GLYPH_H = 9;  // rows 0..6 body, 7..8 descenders
constexpr int GLYPH_ADVANCE = 6;

// Whether pixel (col, row) of character ch is set; false outside 32..126.
bool GlyphBit(char ch, int col, int row);

struct TextStyle {
    Rgb colour{255, 255, 255};
    int scale = 1;
    bool shadow = true;
    Rgb shadowColour{16, 16, 16};
};

// Draws text with its top-left corner (body row 0) at (x, y).
void DrawText(Canvas& c, const std::string& text, int x, int y, const TextStyle& style);
// Width in pixels of the text's ink without the shadow.
int TextWidth(const std::string& text, int scale);
// Draws the text centred on x.
void DrawTextCentred(Canvas& c, const std::string& text, int centreX, int y, const TextStyle& style);
