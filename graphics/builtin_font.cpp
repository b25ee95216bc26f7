// The built-in font: 96 characters (32..127) of 5 x 6 pixels, one 32-bit
// word each (bit row * 5 + column, top-left first), drawn white with an
// outline into 8 x 8 cells of a 128 x 64 picture.
#include "graphics/font.h"

#include "graphics/rgba_buffer.h"

#include <cstring>

namespace {

// Indexed by character code minus 32. GlyphPixel only tests bits 0..29 (row 5, column 4 is bit
// 29), so bits 30 and 31 of a word are never read.
constexpr uint32_t GLYPH_WORDS[96] = {
    0x00000000, 0x08021080, 0x00002940, 0x15F57D40, 0x08E619C4, 0x14222140, 0x0ED114E0, 0x00001080,
    0x08210880, 0x04421040, 0x09575480, 0x08471080, 0x04400000, 0x00070000, 0x08000000, 0x04222100,
    0x00E5294E, 0x004210C4, 0x00E1390E, 0x00E4390E, 0x0084394A, 0x00E4384E, 0x00E5384E, 0x0042210E,
    0x00E5394E, 0x00E4394E, 0x00020080, 0x00220080, 0x00820888, 0x000701C0, 0x00222082, 0x0040310E,
    0x00E0B526, 0x00A5394E, 0x00E5194E, 0x00E5094E, 0x00E52946, 0x00E1384E, 0x0021384E, 0x00E5284E,
    0x00A5394A, 0x00E2108E, 0x00E5210C, 0x00A5194A, 0x00E10842, 0x015AD6BF, 0x00A5294E, 0x00E5294E,
    0x0021394E, 0x00F294A7, 0x00A5194E, 0x00E4384E, 0x0042108E, 0x00E5294A, 0x0045294A, 0x01FAD6B5,
    0x00A5114A, 0x0042394A, 0x00E1110E, 0x00610846, 0x01041041, 0x00621086, 0x00000144, 0x00E00000,
    0x00000082, 0x00E53000, 0x00E53842, 0x00E13800, 0x00E53908, 0x08273800, 0x00423888, 0x08873800,
    0x00A51842, 0x00421004, 0x04421004, 0x00A32842, 0x00421084, 0x015ABC00, 0x00A51800, 0x00E53800,
    0x04E51800, 0x10E53000, 0x00253800, 0x00E409C0, 0x00C23884, 0x00C52800, 0x00452800, 0x00EAD400,
    0x00A22800, 0x1C872800, 0x00E121C0, 0x00821888, 0x00421084, 0x00223082, 0x0002A800, 0x3F18C63F,
};

constexpr int CELL = 8;
// Outline pixels are grey 8 with alpha 255. Pixels that are neither glyph nor outline keep the
// zeros Resize wrote, which are fully transparent.
constexpr uint8_t OUTLINE = 8;

// Whether cell pixel (k, j) is a set glyph pixel (the glyph sits at 1..5 x 1..6).
bool GlyphPixel(uint32_t word, int k, int j) {
    // The glyph fills cell columns 1..5 and rows 1..6. That leaves columns 0 and 6 and rows 0 and
    // 7 for a one-pixel outline on every side.
    if (k < 1 || k > 5 || j < 1 || j > 6) return false;
    return (word >> ((j - 1) * 5 + (k - 1))) & 1;
}

void SetPixel(RgbaBuffer* p, int x, int y, uint8_t grey) {
    uint8_t* px = p->pixels + (static_cast<size_t>(y) * p->width + x) * 4;
    px[0] = px[1] = px[2] = grey;
    px[3] = 255;
}

}  // namespace

int MakeBuiltInFontPicture(RgbaBuffer* picture) {
    // Resize zeroes the whole picture, so cells for codes 0..31 and every undrawn pixel stay
    // transparent.
    if (!picture->Resize(128, 64)) return 0;
    for (int c = 32; c < 128; ++c) {
        const uint32_t word = GLYPH_WORDS[c - 32];
        // Code 32 starts in cell row 2, so a character's cell is simply (code % 16, code / 16) on
        // the 16 by 8 grid. For example, 'A' (65) lands in cell (1, 4), at pixel (8, 32).
        const int cellX = ((c - 32) % 16) * CELL, cellY = ((c - 32) / 16 + 2) * CELL;
        for (int j = 0; j < CELL; ++j)
            for (int k = 0; k < CELL - 1; ++k) {  // column 7 stays clear
                // A set pixel is drawn white. Otherwise, a pixel with a set neighbour left, right,
                // above or below becomes outline.
                if (GlyphPixel(word, k, j))
                    SetPixel(picture, cellX + k, cellY + j, 255);
                else if (GlyphPixel(word, k - 1, j) || GlyphPixel(word, k + 1, j) ||
                         GlyphPixel(word, k, j - 1) || GlyphPixel(word, k, j + 1))
                    SetPixel(picture, cellX + k, cellY + j, OUTLINE);
            }
    }
    return 1;
}

int LoadBuiltInFont(FontRecord* font) {
    RgbaBuffer picture;
    if (!MakeBuiltInFontPicture(&picture)) return 0;
    // Returns CutFontGlyphs' result, or 0 if the picture could not be sized.
    return CutFontGlyphs(font, picture);
}
