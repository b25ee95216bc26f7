#include "graphics/font.h"
#include "graphics/picture_files.h"
#include "graphics_fixture.h"
#include "support/captured_output.h"

#include <string>

#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

using FontTest = ScreenTest;

constexpr uint16_t WHITE = 0xFFFF;
constexpr uint16_t OUTLINE = 0x0841;

TEST_F(FontTest, PictureShapeDecidesGlyphCountAndCellSize) {
    struct Case {
        int w, h, glyphs, cellW, cellH;
    };
    const Case cases[] = {{128, 64, 128, 8, 8}, {256, 256, 128, 16, 32}, {128, 256, 256, 8, 16}, {40, 24, 128, 2, 3}};
    for (const Case& c : cases) {
        RgbaBuffer picture;
        FillRgba(&picture, c.w, c.h, [](int x, int y) -> std::vector<uint8_t> {
            return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255};
        });
        FontRecord font;
        ASSERT_EQ(CutFontGlyphs(&font, picture), 1);
        EXPECT_EQ(font.glyphCount, c.glyphs);
        EXPECT_EQ(font.cellWidth, c.cellW);
        EXPECT_EQ(font.cellHeight, c.cellH);
        const ImageRecord& last = font.glyphs[c.glyphs - 1];
        EXPECT_EQ(last.width, c.cellW);
        EXPECT_EQ(last.height, c.cellH);
        // The last glyph is the cell in column 15 of its row.
        EXPECT_EQ(last.pixels[0], Rgb565(15 * c.cellW, (c.glyphs / 16 - 1) * c.cellH, 0));
    }
}

TEST_F(FontTest, PictureTooSmallForACellIsAFailedCut) {
    for (auto [w, h] : {std::make_pair(15, 64), std::make_pair(64, 7), std::make_pair(8, 300)}) {
        RgbaBuffer picture;
        FillRgba(&picture, w, h, [](int, int) -> std::vector<uint8_t> { return {1, 1, 1, 255}; });
        FontRecord font;
        ASSERT_EQ(LoadBuiltInFont(&font), 1);
        EXPECT_EQ(CutFontGlyphs(&font, picture), 0) << w << "x" << h;
        EXPECT_EQ(font.cellWidth, 0);
        EXPECT_EQ(font.glyphs[65].pixels, nullptr);
        DrawFontText(&font, "AB", 0, 0);  // an empty font draws nothing
    }
    EXPECT_EQ(LitPixels(), 0);
}

TEST_F(FontTest, BuiltInFontDrawsWhiteLettersWithAnOutline) {
    FontRecord font;
    ASSERT_EQ(LoadBuiltInFont(&font), 1);
    EXPECT_EQ(font.glyphCount, 128);
    EXPECT_EQ(font.cellWidth, 8);
    EXPECT_EQ(font.cellHeight, 8);
    DrawFontText(&font, "H", 0, 0);
    // H: .#.#. / .#.#. / .###. / .#.#. / .#.#. / ..... at cell columns 1..5, rows 1..6.
    const char* rows[6] = {".#.#.", ".#.#.", ".###.", ".#.#.", ".#.#.", "....."};
    for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(Back(k + 1, j + 1) == WHITE, rows[j][k] == '#') << k << "," << j;
    EXPECT_EQ(Back(1, 1), OUTLINE);  // left of the first stroke
    EXPECT_EQ(Back(3, 1), OUTLINE);  // between the strokes
    EXPECT_EQ(Back(2, 0), OUTLINE);  // above
    EXPECT_EQ(Back(2, 6), OUTLINE);  // below the last row of the stroke
    EXPECT_EQ(Back(0, 0), 0);        // transparent corner
    EXPECT_EQ(Back(1, 6 + 1), 0);
    int lit = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) lit += Back(x, y) != 0;
    EXPECT_EQ(lit, LitPixels());  // nothing outside the cell
    for (int y = 0; y < 8; ++y) EXPECT_EQ(Back(7, y), 0);  // column 7 stays clear
}

TEST_F(FontTest, CharactersAdvanceByTheCellWidth) {
    FontRecord font;
    ASSERT_EQ(LoadBuiltInFont(&font), 1);
    DrawFontText(&font, "HH", 10, 0);
    EXPECT_EQ(Back(12, 1), WHITE);
    EXPECT_EQ(Back(20, 1), WHITE);  // the second glyph at x = 18
    const int both = LitPixels();
    ResetScreen();
    DrawFontText(&font, " H", 10, 0);  // space: fully transparent, 8 pixels on
    EXPECT_EQ(Back(12, 1), 0);
    EXPECT_EQ(Back(20, 1), WHITE);
    EXPECT_EQ(LitPixels() * 2, both);
    ResetScreen();
    DrawFontText(&font, "\xC8", 0, 0);  // 200 draws glyph 72 ('H') with 128 glyphs
    EXPECT_EQ(Back(2, 1), WHITE);
}

TEST_F(FontTest, BlackInRowsWithTransparencyIsNotDrawn) {
    // A 16 x 8 picture: one glyph per pixel. A 32 x 16 one has 2 x 2 cells.
    RgbaBuffer picture;
    FillRgba(&picture, 32, 16, [](int x, int y) -> std::vector<uint8_t> {
        if (x == 1 && y == 0) return {0, 0, 0, 0};   // glyph 0: transparent pixel in row 0
        if (x < 2 && y < 2) return {0, 0, 0, 255};  // and opaque black elsewhere
        return {200, 200, 200, 255};
    });
    FontRecord font;
    ASSERT_EQ(CutFontGlyphs(&font, picture), 1);
    ASSERT_EQ(font.glyphs[0].key, 0x0000);
    FillScreenRect(&screenSurface, 0, 0, 10, 10, 0x1234);
    DrawFontText(&font, "\x01", 0, 0);  // glyph 1 is plain grey: nothing is keyed
    DrawFontText(&font, std::string(1, '\0').c_str(), 0, 0);  // empty text: nothing
    const ImageRecord& g0 = font.glyphs[0];
    DrawImageRegion(&g0, 4, 4, 0, 0, 2, 2);
    EXPECT_EQ(Back(4, 4), 0x1234);  // opaque black in the flagged row vanishes
    EXPECT_EQ(Back(5, 4), 0x1234);
    EXPECT_EQ(Back(4, 5), 0x1234);  // the blitter skips the key in every row of a keyed glyph
    EXPECT_EQ(Back(0, 0), Rgb565(200, 200, 200));
}

TEST_F(FontTest, FontFilesLoadThroughTheBmpOrPngReader) {
    RgbaBuffer picture;
    ASSERT_EQ(MakeBuiltInFontPicture(&picture), 1);
    // Save it as B, G, R with the transparent pixels magenta. The BMP keeps
    // them magenta (no pixel is in the screen's key colour 0) and loads with
    // magenta as key; the PNG makes them transparent (magenta as the key).
    std::vector<uint8_t> bgr(128 * 64 * 3);
    for (int i = 0; i < 128 * 64; ++i) {
        const uint8_t* p = picture.pixels + i * 4;
        const bool clear = p[3] == 0;
        bgr[i * 3 + 0] = clear ? 255 : p[2];
        bgr[i * 3 + 1] = clear ? 0 : p[1];
        bgr[i * 3 + 2] = clear ? 255 : p[0];
    }
    CapturedOutput captured;
    for (const char* name : {"qor_font.bmp", "qor_font.png"}) {
        const std::string path = testing::TempDir() + name;
        const uint32_t readBack = name[9] == 'p' ? 0xFF00FF00u : 0u;
        ASSERT_EQ(SaveImageFile(path.c_str(), bgr.data(), 128, 64, 128, 64, readBack), 1);
        FontRecord loaded, builtIn;
        ASSERT_EQ(LoadFontFile(&loaded, path.c_str(), 0xFF00FF), 1) << name;
        ASSERT_EQ(LoadBuiltInFont(&builtIn), 1);
        for (int c = 0; c < 128; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(loaded.glyphs[c].pixels[i], builtIn.glyphs[c].pixels[i]) << name << " glyph " << c;
    }
    captured.Take();
    FontRecord missing;
    ASSERT_EQ(LoadBuiltInFont(&missing), 1);
    EXPECT_EQ(LoadFontFile(&missing, (testing::TempDir() + "no-font.bmp").c_str(), -1), 0);
    EXPECT_EQ(missing.cellWidth, 0);
    EXPECT_EQ(missing.glyphs[65].pixels, nullptr);

    const std::string odd = NewTestFolder("odd_font") + "/odd.bmp";
    for (special_files::Kind kind : {special_files::FIFO, special_files::DEV_ZERO}) {
        ASSERT_TRUE(special_files::Make(kind, odd));
        FontRecord font;
        {
            CapturedOutput quiet;
            EXPECT_EQ(LoadFontFile(&font, odd.c_str(), -1), 0) << special_files::KindName(kind);
        }
        EXPECT_EQ(font.cellWidth, 0);
        special_files::Remove(odd);
    }
}

}  // namespace
