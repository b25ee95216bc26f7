#include "tools/assetgen/assetgen.h"

#include "tools/assetgen/art.h"
#include "tools/assetgen/glyphs.h"

namespace {

// The glyph's body sits on rows 2..8 and columns 2..6 of its cell: a troop
// count printed at (x, y) then stands in the middle of the territory's plate
// and of the box the game highlights (x .. x + 15, y + 1 .. y + 12), and the
// drop shadow stays inside the cell.
constexpr int GLYPH_TOP = 2;
constexpr int GLYPH_LEFT = 2;

// Neutral text: a warm white that reads on every dialog and on the map.
constexpr Rgb NEUTRAL_INK{240, 236, 224};

// Where a character's glyph starts in its cell. The game labels its minus and
// plus buttons with "- +" from x 252; the minus button spans 253..262 and the
// plus button 268..284, so the minus moves one column right (and is drawn
// four wide, below) and the plus as far right as its cell allows.
int GlyphLeft(char ch) {
    if (ch == '-') return GLYPH_LEFT + 1;
    if (ch == '+') return GLYPH_LEFT + 1;
    return GLYPH_LEFT;
}

Canvas GlyphCell(char ch, const TextStyle& style) {
    Canvas cell(FONT_CELL_W, FONT_CELL_H, FONT_KEY);
    if (ch == '-') {
        cell.FillRect(GlyphLeft(ch) + 1, GLYPH_TOP + 4, 4, 1, style.shadowColour);
        cell.FillRect(GlyphLeft(ch), GLYPH_TOP + 3, 4, 1, style.colour);
    } else {
        DrawText(cell, std::string(1, ch), GlyphLeft(ch), GLYPH_TOP, style);
    }
    return cell;
}

bool SaveFont(const std::string& path, Rgb colour) { return MakeFontPicture(colour).Save(path); }

}  // namespace

Canvas MakeFontPicture(Rgb colour) {
    Canvas pic(16 * FONT_CELL_W, 8 * FONT_CELL_H, FONT_KEY);
    // The shadow is a near-black that is not the key: black would vanish.
    const TextStyle style{colour, 1, true, Rgb{16, 16, 16}};
    for (int ch = 33; ch < 127; ++ch)
        pic.Paste(GlyphCell(static_cast<char>(ch), style), (ch % 16) * FONT_CELL_W, (ch / 16) * FONT_CELL_H,
                  FONT_KEY);
    return pic;
}

bool WriteFonts(const std::string& dir) {
    bool ok = SaveFont(dir + "/font/map0.bmp", NEUTRAL_INK);
    for (int p = 0; p < 6; ++p) ok = SaveFont(dir + "/font/map" + std::to_string(p + 1) + ".bmp", PlayerColour(p)) && ok;
    // The engine's own font, loaded before the game starts.
    ok = SaveFont(dir + "/smalfont.bmp", Rgb{255, 255, 255}) && ok;
    return ok;
}
