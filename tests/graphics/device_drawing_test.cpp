// The 2D commands drawing sprites, shapes and text into the back buffer,
// compared pixel by pixel.
#include <cmath>
#include <limits>

#include "device2d_fixture.h"
#include "graphics/font.h"
#include "graphics/rgba_buffer.h"
#include "support/captured_output.h"

namespace {

const uint16_t BLUE = Rgb(0, 0, 255);
const uint16_t GREEN = Rgb(0, 255, 0);
const uint16_t GREY = Rgb(128, 128, 128);

// 8 x 6: blue with a transparent 2 x 2 hole at (3, 2).
std::string KeyedSprite() {
    return Device2D::WritePng("keyed.png", 8, 6, [](int x, int y) -> std::vector<uint8_t> {
        const bool hole = x >= 3 && x < 5 && y >= 2 && y < 4;
        return {0, 0, 255, static_cast<uint8_t>(hole ? 0 : 255)};
    });
}

// 64 x 32 sheet of 16 x 16 frames; frame f is filled with red = 10 * (f + 1).
std::string FrameSheet() {
    return Device2D::WritePng("frames.png", 64, 32, [](int x, int y) -> std::vector<uint8_t> {
        const int f = (y / 16) * 4 + x / 16;
        return {static_cast<uint8_t>(10 * (f + 1)), 0, 0, 255};
    });
}

using Commands2D = Device2D;

TEST_F(Commands2D, ColourKeyedSpriteOpaqueAndTranslucent) {
    ASSERT_EQ(Load(KeyedSprite(), 7), 1.0);
    double w = 0, h = 0;
    GetSpriteSize(7, w, h);
    EXPECT_EQ(w, 8.0);
    EXPECT_EQ(h, 6.0);
    FillBack(GREY);
    DrawSprite(7, 100.9, 50.2);  // truncated to (100, 50)
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool hole = x >= 3 && x < 5 && y >= 2 && y < 4;
            ASSERT_EQ(Back(100 + x, 50 + y), hole ? GREY : BLUE) << x << "," << y;
        }
    EXPECT_EQ(CountNot(GREY), 8 * 6 - 4);

    // Half-translucent: each field is src * 127 / 256 + dst * 129 / 256.
    FillBack(GREY);
    SetAlphaMode(-0.5);
    EXPECT_EQ(screenSurface.alpha, -127);
    DrawSprite(7, 0, 0);
    const uint16_t mixed = static_cast<uint16_t>((((0x001F * 127) >> 8) + (((GREY & 0x001F) * 129) >> 8)) |
                                                 ((((GREY & 0x07E0) * 129) >> 8) & 0x07E0) |
                                                 ((((GREY & 0xF800) * 129) >> 8) & 0xF800));
    EXPECT_EQ(Back(0, 0), mixed);
    EXPECT_EQ(Back(3, 2), GREY);  // key pixels are skipped while blending too
    EXPECT_EQ(Back(8, 0), GREY);
}

TEST_F(Commands2D, ViewportPlacesAndClipsDrawing) {
    ASSERT_EQ(Load(KeyedSprite(), 1), 1.0);
    SetViewport(10, 20, 5, 4);
    DrawSprite(1, -2, -1);
    DrawRect(-100, -100, 1000, 1000, 0x00FF00);
    // Only the 5 x 4 clip rectangle at (10, 20) was drawn.
    EXPECT_EQ(CountNot(0), 5 * 4);
    for (int y = 20; y < 24; ++y)
        for (int x = 10; x < 15; ++x) EXPECT_EQ(Back(x, y), GREEN);
    SetViewport(0, 0, 0, 0);
    ClearBackground();
    SetViewport(10, 20, 5, 4);
    DrawSprite(1, -2, -1);
    // Sprite pixel (2, 1) lands on the viewport's corner.
    EXPECT_EQ(Back(10, 20), BLUE);
    EXPECT_EQ(Back(11, 21), 0);  // sprite pixel (3, 2) is the hole
    EXPECT_EQ(Back(9, 20), 0);
    // SetPixel is bounded by the surface only, GetPixel reads relative too.
    SetPixel(-1, 0, 0xFFFFFF);
    EXPECT_EQ(Back(9, 20), 0xFFFF);
    EXPECT_EQ(GetPixel(-1, 0), static_cast<double>(0xF8FCF8));
    EXPECT_EQ(GetPixel(-100, 0), 0.0);
}

TEST_F(Commands2D, RectanglesLinesAndColours) {
    struct Case {
        double x, w;
        int first, last;  // filled columns, last < first: none
    } cases[] = {{10, -5, 6, 10}, {10, 0, 1, 0}, {10, 3, 10, 12}, {0, -1, 0, 0}};
    for (const Case& c : cases) {
        ClearBackground();
        DrawRect(c.x, 5, c.w, 1, 16777215);
        int lit = 0;
        for (int x = 0; x < 320; ++x) {
            const bool inside = x >= c.first && x <= c.last;
            EXPECT_EQ(Back(x, 5), inside ? 0xFFFF : 0) << c.x << " " << c.w << " at " << x;
            lit += inside;
        }
        EXPECT_EQ(CountNot(0), lit);
    }
    struct Colour {
        double value;
        uint16_t rgb565;
    } colours[] = {{255, 0xF800}, {16777215, 0xFFFF}, {0xFF0000, 0x001F}, {-5, 0}, {1e12, 0xFFFF}};
    for (const Colour& c : colours) {
        DrawRect(0, 0, 1, 1, c.value);
        EXPECT_EQ(Back(0, 0), c.rgb565) << c.value;
    }
    ClearBackground();
    DrawLine(2, 3, 6, 3, 255);
    for (int x = 2; x <= 6; ++x) EXPECT_EQ(Back(x, 3), 0xF800);
    EXPECT_EQ(CountNot(0), 5);
    // Lines keep to the viewport; far-out ends are cut, not walked.
    ClearBackground();
    SetViewport(10, 10, 20, 20);
    DrawLine(-1e12, 15, 1e12, 15, 255);
    DrawLine(5, -3e9, 5, 3e9, 255);
    DrawLine(std::nan(""), 0, 1e30, 1e30, 255);
    SetViewport(0, 0, 0, 0);
    for (int x = 10; x < 30; ++x) EXPECT_EQ(Back(x, 25), 0xF800);
    for (int y = 10; y < 30; ++y) EXPECT_EQ(Back(15, y), 0xF800);
    EXPECT_EQ(CountNot(0), 20 + 19 + 18);  // the diagonal runs from the corner
}

TEST_F(Commands2D, AnimationFramesAndTheirFaults) {
    ASSERT_EQ(Load(FrameSheet(), 3), 1.0);
    device->SetAnimFrameSize(3, 16, 16);
    DrawAnimFrame(3, 5, 0, 0);  // cut from (16, 16)
    EXPECT_EQ(Back(0, 0), Rgb(60, 0, 0));
    EXPECT_EQ(Back(15, 15), Rgb(60, 0, 0));
    EXPECT_EQ(Back(16, 0), 0);
    EXPECT_EQ(CountNot(0), 256);

    ClearBackground();
    // No frame: a size of 0, a frame wider than the picture, negative frames.
    struct Case {
        int fw, fh, frame;
    } cases[] = {{0, 0, 0}, {16, 0, 0}, {65, 16, 0}, {16, 16, -1}, {16, 16, -5}, {-16, 16, 1}};
    for (const Case& c : cases) {
        device->SetAnimFrameSize(3, c.fw, c.fh);
        DrawAnimFrame(3, c.frame, 0, 0);
        DrawStretchedAnimFrame(3, c.frame, 0, 0, 32, 32);
        DrawRotoZoomAnimFrame(3, c.frame, 0, 0, 30, 2);
        EXPECT_EQ(CountNot(0), 0) << c.fw << " " << c.frame;
        EXPECT_EQ(AnimFrameCollision(3, c.frame, 0, 0, 3, c.frame, 0, 0), c.fw == 0 ? 1.0 : 0.0) << c.fw;
    }
    // An emptied slot keeps its frame size but has nothing to cut from.
    device->SetAnimFrameSize(3, 16, 16);
    device->FreeSprite(3);
    EXPECT_EQ(device->imageInfo[3].frameWidth, 16);
    DrawAnimFrame(3, 0, 0, 0);
    EXPECT_EQ(AnimFrameCollision(3, 0, 0, 0, 3, 0, 0, 0), 0.0);
    EXPECT_EQ(CountNot(0), 0);
}

TEST_F(Commands2D, CollisionsArePixelExact) {
    ASSERT_EQ(Load(KeyedSprite(), 1), 1.0);
    ASSERT_EQ(Load(FrameSheet(), 2), 1.0);
    EXPECT_EQ(SpriteCollision(1, 0, 0, 1, 7, 5), 1.0);
    EXPECT_EQ(SpriteCollision(1, 0, 0, 1, 8, 0), 0.0);
    // A one-pixel sprite inside the hole touches nothing visible.
    WritePng("dot.png", 1, 1, [](int, int) -> std::vector<uint8_t> { return {255, 255, 255, 255}; });
    ASSERT_EQ(Load(testing::TempDir() + "dot.png", 4), 1.0);
    EXPECT_EQ(SpriteCollision(1, 0, 0, 4, 3, 2), 0.0);
    EXPECT_EQ(SpriteCollision(1, 0, 0, 4, 2, 2), 1.0);
    // Frames: frame 1 of the sheet spans x 16..31 of the sheet; placed at
    // x = 0 it covers 0..15.
    device->SetAnimFrameSize(2, 16, 16);
    EXPECT_EQ(AnimFrameCollision(2, 1, 0, 0, 4, 0, 15, 15), 1.0);
    EXPECT_EQ(AnimFrameCollision(2, 1, 0, 0, 4, 0, 16, 0), 0.0);
    // Slot 4 has no frame size: its whole picture is tested.
    EXPECT_EQ(AnimFrameCollision(4, 9, 5, 5, 4, 3, 5, 5), 1.0);
    // Slots out of range collide with nothing.
    EXPECT_EQ(SpriteCollision(-1, 0, 0, 1, 0, 0), 0.0);
    EXPECT_EQ(SpriteCollision(70000, 0, 0, 1, 0, 0), 0.0);
}

TEST_F(Commands2D, StretchedZoomedAndRotatedSprites) {
    ASSERT_EQ(Load(KeyedSprite(), 1), 1.0);
    DrawStretchedSprite(1, 0, 0, 16, 16);
    // Columns halve; rows map y to y * 6 / 16: the hole covers 6..9 x 6..10.
    EXPECT_EQ(Back(0, 0), BLUE);
    EXPECT_EQ(Back(6, 6), 0);
    EXPECT_EQ(Back(9, 10), 0);
    EXPECT_EQ(Back(5, 6), BLUE);
    EXPECT_EQ(Back(6, 11), BLUE);
    EXPECT_EQ(CountNot(0), 16 * 16 - 20);

    // Zoom 1 covers exactly the sprite's own rectangle; zoom 2 stays centred
    // on the same centre.
    ClearBackground();
    DrawZoomedSprite(1, 20, 20, 1, 1);
    int outside = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            outside += Back(x, y) != 0 && (x < 20 || x >= 28 || y < 20 || y >= 26);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(Back(20, 20), BLUE);
    EXPECT_EQ(Back(27, 25), BLUE);
    ClearBackground();
    DrawZoomedSprite(1, 20, 20, 2, 2);  // 16 x 12 from (16, 17)
    EXPECT_EQ(Back(16, 17), BLUE);
    EXPECT_EQ(Back(15, 17), 0);
    EXPECT_EQ(Back(31, 28), BLUE);
    EXPECT_EQ(Back(32, 28), 0);

    // Angle 0, scale 1: the picture inside its 11 x 11 square (8 * 142 / 100),
    // centred on the sprite's own centre; the square's rest is transparent.
    ClearBackground();
    DrawRotatedSprite(1, 40, 40, 0);
    int lit = 0, minX = 320, minY = 240;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (Back(x, y)) {
                ++lit;
                minX = std::min(minX, x);
                minY = std::min(minY, y);
            }
    EXPECT_EQ(lit, 8 * 6 - 4);
    EXPECT_EQ(minX, 40);
    EXPECT_EQ(minY, 40);
    // A quarter turn swaps width and height.
    ClearBackground();
    DrawRotoZoomSprite(1, 40, 40, 90, 1);
    int maxX = 0, maxY = 0;
    minX = 320;
    minY = 240;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (Back(x, y)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_EQ(maxX - minX + 1, 6);
    EXPECT_EQ(maxY - minY + 1, 8);
}

TEST_F(Commands2D, TextInTheBuiltInAndALoadedFont) {
    // The built-in font: each glyph cell as its picture.
    PrintText(EngineString("Hi"), 4, 2);
    const FontRecord& builtIn = device->fonts[0];
    for (int i = 0; i < 2; ++i) {
        const ImageRecord& glyph = builtIn.glyphs[static_cast<unsigned char>("Hi"[i])];
        for (int y = 0; y < glyph.height; ++y)
            for (int x = 0; x < glyph.width; ++x) {
                const uint16_t p = glyph.pixels[y * glyph.width + x];
                const uint16_t want = glyph.keyEnabled && p == glyph.key ? 0 : p;
                ASSERT_EQ(Back(4 + i * builtIn.cellWidth + x, 2 + y), want);
            }
    }
    const std::vector<uint16_t> hi = Snapshot();
    EXPECT_GT(CountNot(0), 10);

    // A loaded font: a 16 x 8 grid of 4 x 3 cells; cell c is coloured c.
    const std::string path = WritePng("font4x3.png", 64, 24, [](int x, int y) -> std::vector<uint8_t> {
        const int c = (y / 3) * 16 + x / 4;
        if (x % 4 == 3) return {0, 0, 0, 255};  // the key colour 0 of fonts
        return {static_cast<uint8_t>(c * 2), 255, 0, 255};
    });
    EngineString name(path.c_str());
    {
        CapturedOutput quiet;
        LoadFont(name, 2);
    }
    EXPECT_EQ(currentFont, 2);
    double fw = 0, fh = 0;
    GetFontSize(fw, fh);
    EXPECT_EQ(fw, 4.0);
    EXPECT_EQ(fh, 3.0);
    ClearBackground();
    PrintNumber(101, 0, 0);  // "101": cells '1', '0', '1'
    for (int i = 0; i < 3; ++i) {
        const int c = "101"[i];
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) EXPECT_EQ(Back(i * 4 + x, y), Rgb(c * 2, 255, 0)) << i;
            EXPECT_EQ(Back(i * 4 + 3, y), 0);  // keyed column
        }
    }
    EXPECT_EQ(CountNot(0), 3 * 9);

    // An empty text draws nothing; SelectFont clamps.
    ClearBackground();
    PrintText(EngineString(""), 0, 0);
    EXPECT_EQ(CountNot(0), 0);
    struct Case {
        double in;
        int out;
    } cases[] = {{40, 31}, {-3, 0}, {2.9, 2}, {std::nan(""), 0}, {1e300, 31}};
    for (const Case& c : cases) {
        SelectFont(c.in);
        EXPECT_EQ(currentFont, c.out) << c.in;
    }
    SelectFont(0);
    PrintText(EngineString("Hi"), 4, 2);
    EXPECT_EQ(Snapshot(), hi);
}

TEST_F(Commands2D, AlphaModeConversion) {
    struct Case {
        double a;
        int mode;
        float factor;
    } cases[] = {
        {0.5, 127, 0.5f},     {-0.5, -127, 0.5f}, {0.001, 1, 0.001f}, {-0.001, -1, 0.001f},
        {2, 255, 1.0f},       {-2, -255, 1.0f},   {0, 0, 1.0f},       {1e6, 255, 1.0f},
        {-1e6, -255, 1.0f},   {1e300, 255, 1.0f}, {std::numeric_limits<double>::quiet_NaN(), 0, 1.0f},
    };
    for (const Case& c : cases) {
        device->alphaFactor = 7.0f;
        SetAlphaMode(c.a);
        EXPECT_EQ(screenSurface.alpha, c.mode) << c.a;
        EXPECT_FLOAT_EQ(device->alphaFactor, c.factor) << c.a;
    }
    SetAlphaMode(0);
}

TEST_F(Commands2D, TransparentColourReadBackLeavesTheProbePixel) {
    SetViewport(10, 10, 50, 50);
    screenSurface.back[14 * 320 + 14] = 0x1234;
    EXPECT_EQ(static_cast<uint32_t>(device->ReadBackTransparentColor()), 0xF8008000u);
    EXPECT_EQ(Back(14, 14), 0x1234);
    // Under blending the read-back is blended, and the probe still comes
    // back exactly as it was.
    SetAlphaMode(-0.5);
    device->ReadBackTransparentColor();
    EXPECT_EQ(Back(14, 14), 0x1234);
    SetAlphaMode(0.5);
    device->ReadBackTransparentColor();
    EXPECT_EQ(Back(14, 14), 0x1234);
    SetAlphaMode(0);
    SetTransparentColor(-1);  // negative colours are 0
    EXPECT_EQ(device->transparentColor, 0);
    EXPECT_EQ(device->fontKeyColor, 0);
    EXPECT_EQ(device->ReadBackTransparentColor(), 0);
}

TEST_F(Commands2D, SlotNumbersOutOfRangeAreIgnored) {
    ASSERT_EQ(Load(KeyedSprite(), 0), 1.0);
    for (double slot : {-1.0, 65536.0, 1e12, -1e12}) {
        DrawSprite(slot, 0, 0);
        DrawAnimFrame(slot, 0, 0, 0);
        DrawStretchedSprite(slot, 0, 0, 10, 10);
        DrawZoomedSprite(slot, 0, 0, 2, 2);
        DrawRotoZoomSprite(slot, 0, 0, 10, 2);
        GrabSprite(slot, 0, 0, 4, 4);
        double w = 1, h = 1;
        GetSpriteSize(slot, w, h);
        EXPECT_EQ(w, 0.0);
        EXPECT_EQ(Load(testing::TempDir() + "keyed.png", static_cast<int>(std::max(-1e9, std::min(slot, 1e9)))),
                  0.0);
        EXPECT_EQ(GetSpriteTextureWord(static_cast<int>(std::max(-1e9, std::min(slot, 1e9)))), 0);
    }
    EXPECT_EQ(device->LoadOffscreenScreen(16, "x"), 0);
    EXPECT_EQ(device->LoadOffscreenScreen(-1, "x"), 0);
    device->GrabScreen(16);
    device->DrawOffscreenScreen(-1);
    device->PrintText(32, "A", 0, 0);
    EXPECT_EQ(device->LoadFont(-1, "x"), 0);
    EXPECT_EQ(CountNot(0), 0);
    double w = 0, h = 0;
    GetSpriteSize(0, w, h);
    EXPECT_EQ(w, 8.0);  // slot 0 untouched
}

// A picture whose every pixel differs from its neighbours, so that a copy
// that starts one pixel early or late shows: red counts the column, green
// the row, blue the column's second 32. Where `holes` says so (every seventh
// pixel) it is transparent, and the picture is drawn with its key colour.
struct TellTale {
    int w, h;
    bool holes;
    bool Hole(int x, int y) const { return holes && (x * 3 + y) % 7 == 0; }
    uint16_t At(int x, int y) const { return static_cast<uint16_t>((x % 32) << 11 | y << 5 | x / 32); }
    std::string Write(const std::string& name) const {
        const TellTale self = *this;
        return Device2D::WritePng(name, w, h, [self](int x, int y) -> std::vector<uint8_t> {
            return {static_cast<uint8_t>((x % 32) << 3), static_cast<uint8_t>(y << 2),
                    static_cast<uint8_t>((x / 32) << 3), static_cast<uint8_t>(self.Hole(x, y) ? 0 : 255)};
        });
    }
    // Back-buffer pixels that are not the picture's part from (sx, sy), sw x sh,
    // drawn with its corner at (dx, dy) over `ground`.
    int Wrong(int sx, int sy, int sw, int sh, int dx, int dy, uint16_t ground) const {
        int wrong = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const int px = x - dx, py = y - dy;
                const bool inside = px >= 0 && px < sw && py >= 0 && py < sh;
                const bool shown = inside && !Hole(sx + px, sy + py);
                wrong += Device2D::Back(x, y) != (shown ? At(sx + px, sy + py) : ground);
            }
        return wrong;
    }
};

// Rows of an odd-width picture start alternately on the lower and the upper
// half of a 32-bit word; the blitter must be told which from the address,
// whatever the column, or every row is off by one pixel.
TEST_F(Commands2D, PicturesOfAnyWidthDrawFromAnyRowAndColumn) {
    struct Case {
        int w, h, x, y;
    } cases[] = {{35, 35, 0, -7}, {35, 35, -1, -1}, {35, 35, 5, -7}, {35, 35, -2, -3}, {35, 35, 0, 0},
                 {35, 35, -1, 0}, {35, 35, -9, 5},  {36, 35, 0, -7}, {36, 35, -1, -1}, {11, 16, 300, 231},
                 {17, 17, -3, 0}, {105, 47, 1, -1}};
    for (const Case& c : cases)
        for (bool holes : {false, true}) {
            const TellTale picture{c.w, c.h, holes};
            ASSERT_EQ(Load(picture.Write("telltale.png"), 4), 1.0);
            FillBack(GREY);
            DrawSprite(4, c.x, c.y);
            EXPECT_EQ(picture.Wrong(0, 0, c.w, c.h, c.x, c.y, GREY), 0)
                << c.w << " x " << c.h << " at (" << c.x << ", " << c.y << ")" << (holes ? " keyed" : "");
        }
}

TEST_F(Commands2D, AnimationFramesOfAnOddWidthSheetAreTheirOwnPixels) {
    for (bool holes : {false, true}) {
        const TellTale sheet{45, 45, holes};  // 3 x 3 frames of 15 x 15
        ASSERT_EQ(Load(sheet.Write("sheet.png"), 3), 1.0);
        device->SetAnimFrameSize(3, 15, 15);
        for (int frame = 0; frame < 9; ++frame) {
            FillBack(GREY);
            DrawAnimFrame(3, frame, 40, 20);
            EXPECT_EQ(sheet.Wrong(frame % 3 * 15, frame / 3 * 15, 15, 15, 40, 20, GREY), 0)
                << "frame " << frame << (holes ? " keyed" : "");
        }
    }
}

// The rotating command copies even an unturned picture through a square of odd side
// (35 * 142 / 100 = 49): cut at the top edge, its copy starts on an odd row.
TEST_F(Commands2D, AnUnturnedRotatedSpriteCutAtTheTopIsThePicture) {
    const TellTale picture{35, 35, false};
    ASSERT_EQ(Load(picture.Write("turned.png"), 5), 1.0);
    for (int y : {-7, -8, 0}) {
        FillBack(GREY);
        DrawRotatedSprite(5, 20, y, 0);
        EXPECT_EQ(picture.Wrong(0, 0, 35, 35, 20, y, GREY), 0) << "at y " << y;
    }
}

TEST_F(Commands2D, ExtremeNumbersDrawNothingAndStaySafe) {
    ASSERT_EQ(Load(KeyedSprite(), 1), 1.0);
    device->SetAnimFrameSize(1, 4, 3);
    const double far[] = {1e300, -1e300, 2147483647.0, -2147483648.0, std::nan("")};
    {
        CapturedOutput quiet;
        for (double v : far) {
            PrintText(EngineString("WIDE TEXT"), v, 0);
            PrintNumber(123, v, v);
            DrawRotatedSprite(1, v, v, 45);
            DrawRotoZoomSprite(1, v, 0, 45, 3);
            DrawAnimFrame(1, v, 0, 0);
            DrawStretchedAnimFrame(1, 1, v, v, v, v);
            DrawRotoZoomAnimFrame(1, 1, v, v, v, v);
            GrabSprite(2, v, v, v, v);  // too large for memory: the slot stays empty
        }
        GrabSprite(2, 0, 0, 2147483647.0, 2147483647.0);
    }
    EXPECT_EQ(device->images[2].pixels, nullptr);
    ClearBackground();  // the far quads may well have covered the screen
    // Frames past the picture's last row: nothing, and no collision.
    DrawAnimFrame(1, 4, 0, 0);  // 2 per row, 2 rows: frame 4 would start at row 6
    EXPECT_EQ(AnimFrameCollision(1, 4, 0, 0, 1, 0, 0, 0), 0.0);
    EXPECT_EQ(CountNot(0), 0);
    DrawAnimFrame(1, 3, 0, 0);  // the last whole frame
    EXPECT_EQ(CountNot(0), 4 * 3 - 1);  // (4, 3) of the picture is in the hole
}

}  // namespace
