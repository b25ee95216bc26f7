// Bitmap fonts: one picture of 16 character cells per row, cut into one
// ImageRecord per character; and the built-in 5 x 6 font (white with a dark
// outline) so that text can be drawn when no font file is there.
#pragma once

#include "graphics/image.h"

#include <cstdint>

struct RgbaBuffer;

struct FontRecord {
    int16_t cellWidth = 0;  // 0 when no font is loaded
    int16_t cellHeight = 0;
    ImageRecord glyphs[256];
    int glyphCount = 128;  // 128 or 256

    FontRecord() = default;
    ~FontRecord();  // frees every glyph, last first
    FontRecord(const FontRecord&) = delete;
    FontRecord& operator=(const FontRecord&) = delete;
};

// Replaces the glyphs by the cells of the picture: 128 characters in 8 rows
// when it is at least as wide as tall, else 256 in 16 rows. 1, or 0 (font
// left empty) when the picture is too small for one cell.
int CutFontGlyphs(FontRecord* font, const RgbaBuffer& picture);
// Reads a BMP (else PNG) font picture and cuts it; 0 leaves the font empty.
int LoadFontFile(FontRecord* font, const char* fileName, int keyColour);
// Draws each byte's glyph, advancing x by the cell width.
void DrawFontText(const FontRecord* font, const char* text, int x, int y);

// The built-in font's 128 x 64 picture, and the font cut from it.
int MakeBuiltInFontPicture(RgbaBuffer* picture);
int LoadBuiltInFont(FontRecord* font);
