#include "tools/assetgen/assetgen.h"

#include "tools/assetgen/glyphs.h"

#include "game/board.h"
#include "game/game_state.h"

namespace {

// The font cell puts the glyph's body on rows 2..8, so that a troop count at
// (x, y) sits inside the box the game highlights (y + 2 .. y + 11) and its
// drop shadow stays inside the 6 x 12 cell.
constexpr int GLYPH_TOP = 2;

// Neutral text: a warm white that reads on every dialog and on the map.
constexpr Rgb NEUTRAL_INK{240, 236, 224};

bool SaveFont(const std::string& path, Rgb colour) { return MakeFontPicture(colour).Save(path); }

}  // namespace

Canvas MakeFontPicture(Rgb colour) {
    Canvas pic(16 * FONT_CELL_W, 8 * FONT_CELL_H, FONT_KEY);
    // The shadow is a near-black that is not the key: black would vanish.
    const TextStyle style{colour, 1, true, Rgb{16, 16, 16}};
    for (int ch = 33; ch < 127; ++ch)
        DrawText(pic, std::string(1, static_cast<char>(ch)), (ch % 16) * FONT_CELL_W,
                 (ch / 16) * FONT_CELL_H + GLYPH_TOP, style);
    return pic;
}

bool WriteFonts(const std::string& dir) {
    bool ok = SaveFont(dir + "/font/map0.bmp", NEUTRAL_INK);
    InitGameTables();
    for (int p = 0; p < 6; ++p) {
        const Rgb c = FromBgr(static_cast<uint32_t>(NumberAt(playerColors, p)));
        ok = SaveFont(dir + "/font/map" + std::to_string(p + 1) + ".bmp", c) && ok;
    }
    // The engine's own font, loaded before the game starts.
    ok = SaveFont(dir + "/smalfont.bmp", Rgb{255, 255, 255}) && ok;
    return ok;
}
