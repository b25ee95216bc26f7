#include "graphics/font.h"

#include <cstdint>

#include "graphics/rgba_buffer.h"

FontRecord::~FontRecord() {
    for (int i = 255; i >= 0; --i) FreeImageRecord(&glyphs[i]);
}

namespace {

void FreeGlyphs(FontRecord* font, int count) {
    for (int i = 0; i < count; ++i) FreeImageRecord(&font->glyphs[i]);
}

}  // namespace

int CutFontGlyphs(FontRecord* font, const RgbaBuffer& picture) {
    FreeGlyphs(font, font->glyphCount);
    const bool tall = picture.width < picture.height;
    const int cellWidth = picture.width / 16;
    const int cellHeight = tall ? picture.height / 16 : picture.height / 8;
    // A picture too small for one cell (or too large for the cell fields)
    // cuts into nothing; the caller then falls back to the built-in font.
    if (!picture.pixels || cellWidth <= 0 || cellHeight <= 0 || cellWidth > INT16_MAX || cellHeight > INT16_MAX) {
        font->cellWidth = 0;
        font->cellHeight = 0;
        return 0;
    }
    font->glyphCount = tall ? 256 : 128;
    font->cellWidth = static_cast<int16_t>(cellWidth);
    font->cellHeight = static_cast<int16_t>(cellHeight);
    for (int i = 0; i < font->glyphCount; ++i) {
        ImageRect cell;
        cell.x1 = (i % 16) * cellWidth;
        cell.x2 = cell.x1 + cellWidth - 1;
        cell.y1 = (i / 16) * cellHeight;
        cell.y2 = cell.y1 + cellHeight - 1;
        // Key colour 0: transparent pixels become black, and black in a row
        // with transparent pixels is transparent when drawn.
        MakeImageFromRgba(&font->glyphs[i], picture, 0, &cell);
    }
    return 1;
}

int LoadFontFile(FontRecord* font, const char* fileName, int keyColour) {
    FreeGlyphs(font, 256);
    font->cellWidth = 0;
    font->cellHeight = 0;
    RgbaBuffer picture;
    if (!picture.LoadBmp(fileName, keyColour) && !picture.LoadPng(fileName, keyColour)) return 0;
    return CutFontGlyphs(font, picture);
}

void DrawFontText(const FontRecord* font, const char* text, int x, int y) {
    if (!text || font->cellWidth == 0) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const ImageRecord& glyph = font->glyphs[*p % font->glyphCount];
        DrawImageRegion(&glyph, x, y, 0, 0, glyph.width, glyph.height);
        // Text that runs past the largest position is never visible; stop
        // before the position wraps round to the left.
        if (x > INT32_MAX - font->cellWidth) break;
        x += font->cellWidth;
    }
}
