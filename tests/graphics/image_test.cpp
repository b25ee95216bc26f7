#include "graphics_fixture.h"
#include "platform/desktop/emu_control.h"
#include "support/captured_output.h"

#include <cmath>
#include <string>

namespace {

using ImageTest = ScreenTest;

// A w x h picture whose pixel (x, y) is opaque RGB565 Numbered(x, y),
// except the listed transparent pixels.
void NumberedPicture(RgbaBuffer* b, int w, int h, std::initializer_list<std::pair<int, int>> holes = {}) {
    FillRgba(b, w, h, [&](int x, int y) -> std::vector<uint8_t> {
        for (auto [hx, hy] : holes)
            if (hx == x && hy == y) return {0, 0, 0, 0};
        return {0, static_cast<uint8_t>((y + 1) << 2), static_cast<uint8_t>((x + 1) << 3), 255};
    });
}
uint16_t Numbered(int x, int y) { return static_cast<uint16_t>((((y + 1) & 63) << 5) | ((x + 1) & 31)); }

bool LastOpWas(uint32_t op) {
    for (int i = EmuRegisterLogCount() - 1; i >= 0; --i) {
        const EmuRegisterWrite& w = EmuRegisterLog()[i];
        if (w.block == EMU_BLITTER_PHYSICAL && w.offset == 0x30 && w.value != 0x7AA) return w.value == op;
    }
    return false;
}

TEST(ImageColor, ConvertsBbggrrToRgb565) {
    EXPECT_EQ(ColorToRgb565(0x8000FF), 0xF810);
    EXPECT_EQ(ColorToRgb565(0xFFFFFF), 0xFFFF);
    EXPECT_EQ(ColorToRgb565(0x00FF00), 0x07E0);
    EXPECT_EQ(ColorToRgb565(0x070307), 0x0000);
}

TEST_F(ImageTest, PictureFromRgbaFlagsOnlyRowsWithTransparency) {
    RgbaBuffer rgba;
    NumberedPicture(&rgba, 4, 3);
    ImageRecord img;
    MakeImageFromRgba(&img, rgba, 0xFF00FF);
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(img.height, 3);
    EXPECT_EQ(img.key, NO_COLOR_KEY);
    EXPECT_EQ(img.keyEnabled, 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(img.rowFlags[y], 0);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(img.pixels[y * 4 + x], Numbered(x, y));
    }
    NumberedPicture(&rgba, 4, 3, {{2, 1}});
    MakeImageFromRgba(&img, rgba, 0xFF00FF);  // rebuilt in place
    EXPECT_EQ(img.key, 0xF81F);
    EXPECT_EQ(img.keyEnabled, 1);
    EXPECT_EQ(img.pixels[1 * 4 + 2], 0xF81F);
    EXPECT_EQ(img.rowFlags[0], 0);
    EXPECT_EQ(img.rowFlags[1], 1);
    EXPECT_EQ(img.rowFlags[2], 0);
    FreeImageRecord(&img);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
}

TEST_F(ImageTest, RectangleIsClampedToThePicture) {
    RgbaBuffer rgba;
    NumberedPicture(&rgba, 5, 4);
    ImageRecord img;
    ImageRect r{3, 99, 2, 2};
    MakeImageFromRgba(&img, rgba, -1, &r);
    EXPECT_EQ(r.x2, 4);  // the caller's rectangle is changed
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 1);
    EXPECT_EQ(img.pixels[0], Numbered(3, 2));
    EXPECT_EQ(img.pixels[1], Numbered(4, 2));

    ImageRect before{-3, 1, -1, 0};  // starts before the picture: no read before the pixels
    MakeImageFromRgba(&img, rgba, -1, &before);
    EXPECT_EQ(before.x1, 0);
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.pixels[0], Numbered(0, 0));

    ImageRect past{7, 9, 0, 0};  // wholly past the right edge: empty
    MakeImageFromRgba(&img, rgba, -1, &past);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
    FreeImageRecord(&img);
}

TEST_F(ImageTest, GrabCopiesTheBackBufferAndKeysTheOutsidePart) {
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) SetBack(x, y, static_cast<uint16_t>(x + y * 320));
    ImageRecord img;
    GrabImage(&img, 12, 7, 10, 4, 0xFFFFFF);  // corner (12, 7) whichever is named second
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 3);
    EXPECT_EQ(img.pixels[0], 12 + 7 * 320);
    EXPECT_EQ(img.pixels[5], 13 + 9 * 320);
    EXPECT_EQ(img.keyEnabled, 0);
    EXPECT_EQ(img.key, NO_COLOR_KEY);

    screenSurface.clipX = 100;
    screenSurface.clipY = 100;
    screenSurface.clipWidth = 50;
    screenSurface.clipHeight = 50;
    GrabImage(&img, 45, -2, 55, 2, 0x0000FF);  // half outside the clip rectangle
    ASSERT_EQ(img.width, 10);
    ASSERT_EQ(img.height, 4);
    EXPECT_EQ(img.keyEnabled, 1);
    EXPECT_EQ(img.key, 0xF800);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(img.rowFlags[y], 1);
    EXPECT_EQ(img.pixels[0], 0xF800);                             // above the clip rectangle
    EXPECT_EQ(img.pixels[2 * 10 + 0], 145 + 100 * 320);           // inside
    EXPECT_EQ(img.pixels[2 * 10 + 5], 0xF800);                    // right of it
    FreeImageRecord(&img);
}

TEST_F(ImageTest, GrabWithNoPixelsIsEmpty) {
    ImageRecord img;
    CapturedOutput captured;
    GrabImage(&img, 5, 5, 5, 9, 0);
    EXPECT_EQ(captured.Take(), "UpperMalloc out of mem!Out of memory\n");
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
    GrabImage(&img, 400, 10, 420, 20, 0);  // wholly outside
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 0);
}

TEST_F(ImageTest, RegionIsClippedAndUsesTheKeyedBlitterOnlyWhenKeyed) {
    RgbaBuffer rgba;
    NumberedPicture(&rgba, 10, 4);
    ImageRecord img;
    MakeImageFromRgba(&img, rgba, -1);
    EmuClearRegisterLog();
    DrawImageRegion(&img, -5, 1, 0, 0, 10, 4);
    EXPECT_TRUE(LastOpWas(0x7CC));
    EXPECT_EQ(Back(0, 1), Numbered(5, 0));
    EXPECT_EQ(Back(4, 4), Numbered(9, 3));
    EXPECT_EQ(LitPixels(), 5 * 4);

    NumberedPicture(&rgba, 10, 4, {{6, 0}});
    MakeImageFromRgba(&img, rgba, 0x8000FF);
    ResetScreen();
    DrawImageRegion(&img, 0, 0, 5, 0, 8, 2);  // region [5, 8) x [0, 2)
    EXPECT_TRUE(LastOpWas((0xF810u << 16) | 0xFCC));
    EXPECT_EQ(Back(0, 0), Numbered(5, 0));
    EXPECT_EQ(Back(1, 0), 0);  // the transparent pixel
    EXPECT_EQ(Back(2, 1), Numbered(7, 1));
    EXPECT_EQ(LitPixels(), 5);

    ResetScreen();
    DrawImageRegion(&img, 10, 10, -3, -2, 30, 30);  // a region reaching outside the picture
    EXPECT_EQ(Back(13, 12), Numbered(0, 0));
    EXPECT_EQ(LitPixels(), 39);
    EXPECT_EQ(EmuBlitterFaults(), 0);

    ResetScreen();
    screenSurface.clipX = 300;
    screenSurface.clipWidth = 20;
    DrawImageRegion(&img, 15, 0, 0, 0, 10, 1);  // cut at the clip rectangle's right edge
    EXPECT_EQ(Back(319, 0), Numbered(4, 0));
    EXPECT_EQ(LitPixels(), 5);
    FreeImageRecord(&img);
}

TEST_F(ImageTest, BlendedRegionSkipsKeyPixelsOnlyInFlaggedRows) {
    RgbaBuffer rgba;
    FillRgba(&rgba, 2, 2, [](int x, int y) -> std::vector<uint8_t> {
        if (x == 0 && y == 0) return {0, 0, 0, 0};
        return {0, 0, 8, 255};  // RGB565 0x0001
    });
    ImageRecord img;
    MakeImageFromRgba(&img, rgba, 0x080000);  // the key equals the opaque colour
    ASSERT_EQ(img.key, 0x0001);
    FillScreenRect(&screenSurface, 0, 0, 2, 2, 0x0002);
    SetScreenAlphaMode(&screenSurface, -255);  // drawing 0x0001 over 0x0002 gives 0
    DrawImageRegion(&img, 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(Back(0, 0), 0x0002);  // flagged row: key pixels skipped
    EXPECT_EQ(Back(1, 0), 0x0002);
    EXPECT_EQ(Back(0, 1), 0x0000);  // unflagged row: drawn without looking at the key
    EXPECT_EQ(Back(1, 1), 0x0000);
    FreeImageRecord(&img);
}

TEST_F(ImageTest, StretchingPicksTheNearestPixel) {
    RgbaBuffer rgba;
    NumberedPicture(&rgba, 10, 10);
    ImageRecord img;
    MakeImageFromRgba(&img, rgba, -1);
    for (auto corners : {std::make_pair(std::make_pair(0, 0), std::make_pair(20, 20)),
                         std::make_pair(std::make_pair(20, 20), std::make_pair(0, 0))}) {
        ResetScreen();
        DrawImageStretched(&img, corners.first.first, corners.first.second, corners.second.first,
                           corners.second.second);
        // Steps of 65536 / 20 (truncated) give each column and row of 10:
        const int source[20] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9};
        int wrong = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) wrong += Back(x, y) != Numbered(source[x], source[y]);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(LitPixels(), 400);
    }
    ResetScreen();
    DrawImageStretched(&img, 5, 5, 5, 50);  // zero width
    DrawImageStretched(&img, 5, 5, 50, 5);  // zero height
    EXPECT_EQ(LitPixels(), 0);
    DrawImageStretched(&img, -10, 0, 10, 3);  // left half clipped, still the right half of the picture
    EXPECT_EQ(Back(0, 0), Numbered(4, 0));
    EXPECT_EQ(Back(9, 0), Numbered(9, 0));
    EXPECT_EQ(Back(10, 0), 0);
    ResetScreen();
    DrawImageStretched(&img, 0, 0, 1000, 1);  // wider than the screen: cut at its edge
    EXPECT_EQ(Back(319, 0), Numbered(3, 0));  // (319 * 10 * (65536 / 1000)) >> 16
    EXPECT_EQ(LitPixels(), 320);
    FreeImageRecord(&img);
}

TEST_F(ImageTest, BackgroundCopiesAtMostTheScreen) {
    RgbaBuffer rgba;
    FillRgba(&rgba, 400, 300, [](int x, int y) -> std::vector<uint8_t> {
        return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255};
    });
    ImageRecord img;
    MakeImageFromRgba(&img, rgba, -1);
    screenSurface.clipX = 50;  // the background ignores the clip rectangle
    BlitBackgroundImage(&img);
    EXPECT_EQ(Back(0, 0), Rgb565(0, 0, 0));
    EXPECT_EQ(Back(319, 239), Rgb565(319 & 255, 239, 0));
    EXPECT_EQ(EmuBlitterFaults(), 0);
    FreeImageRecord(&img);
}

TEST_F(ImageTest, RotationBuildsASquareWithKeyedCorners) {
    RgbaBuffer rgba;
    NumberedPicture(&rgba, 100, 50);
    ImageRecord src, dst;
    MakeImageFromRgba(&src, rgba, -1);
    RotateImage(&src, 0.0f, &dst);
    ASSERT_EQ(dst.width, 142);
    ASSERT_EQ(dst.height, 142);
    EXPECT_EQ(dst.key, src.key);
    EXPECT_EQ(dst.pixels[0], src.key);
    EXPECT_EQ(dst.pixels[142 * 142 - 1], src.key);
    EXPECT_EQ(dst.keyEnabled, 1);
    // Unturned, destination (x, y) shows source (x - 71 + 50, y - 71 + 25).
    int wrong = 0;
    for (int y = 46; y < 96; ++y)
        for (int x = 21; x < 121; ++x) wrong += dst.pixels[y * 142 + x] != Numbered(x - 21, y - 46);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(dst.rowFlags[70], 1);  // rows with keyed margins

    RotateImage(&src, 90.0f, &dst);  // a quarter turn: the picture stands up
    EXPECT_NE(dst.pixels[71 * 142 + 71], src.key);
    EXPECT_EQ(dst.pixels[71 * 142 + 5], src.key);
    EXPECT_NE(dst.pixels[25 * 142 + 71], src.key);

    for (float angle : {1e30f, -1e30f, INFINITY, NAN}) RotateImage(&src, angle, &dst);  // ends
    ImageRecord empty;
    RotateImage(&empty, 30.0f, &dst);
    EXPECT_EQ(dst.pixels, nullptr);
    FreeImageRecord(&src);
    FreeImageRecord(&dst);
}

TEST_F(ImageTest, RotationFreesWhatItTookWhenMemoryRunsOut) {
    RgbaBuffer rgba;
    NumberedPicture(&rgba, 1000, 1000);
    ImageRecord src, dst;
    MakeImageFromRgba(&src, rgba, -1);
    // 1420 x 1420 x 2 bytes fit, but fill memory so the row flags do not.
    std::vector<void*> taken;
    void* p;
    {
        CapturedOutput quiet;
        while ((p = UpperMalloc(1420 * 1420 * 2)) != nullptr) taken.push_back(p);
        ASSERT_FALSE(taken.empty());
        UpperFree(taken.back());
        taken.pop_back();
        // Exactly one pixel block's room: the flags (one more block) cannot come.
        while ((p = UpperMalloc(1024)) != nullptr) {
            void* probe = UpperMalloc(1420 * 1420 * 2);
            if (!probe) {
                UpperFree(p);
                break;
            }
            UpperFree(probe);
            taken.push_back(p);
        }
        RotateImage(&src, 10.0f, &dst);
    }
    EXPECT_EQ(dst.pixels, nullptr);
    EXPECT_EQ(dst.width, 0);
    void* again = UpperMalloc(1420 * 1420 * 2);  // the pixel block went back
    EXPECT_NE(again, nullptr);
    for (void* t : taken) UpperFree(t);
    FreeImageRecord(&src);
}

TEST_F(ImageTest, CollisionNeedsAVisiblePixelInTheOverlap) {
    RgbaBuffer rgba;
    NumberedPicture(&rgba, 8, 8);
    ImageRecord opaque, ring;
    MakeImageFromRgba(&opaque, rgba, -1);
    // A ring: only the border pixels are visible.
    FillRgba(&rgba, 8, 8, [](int x, int y) -> std::vector<uint8_t> {
        const bool border = x == 0 || y == 0 || x == 7 || y == 7;
        return {255, 255, 255, static_cast<uint8_t>(border ? 255 : 0)};
    });
    MakeImageFromRgba(&ring, rgba, 0xFF00FF);

    EXPECT_EQ(ImagesCollide(&opaque, 0, 0, &opaque, 8, 0), 0);  // edges only touch
    EXPECT_EQ(ImagesCollide(&opaque, 0, 0, &opaque, 7, 0), 1);  // one column overlaps
    EXPECT_EQ(ImagesCollide(&ring, 0, 0, &opaque, 2, 2), 1);
    EXPECT_EQ(ImagesCollide(&opaque, 2, 2, &ring, 0, 0), 1);
    ImageRecord dot;
    FillRgba(&rgba, 2, 2, [](int, int) -> std::vector<uint8_t> { return {1, 2, 3, 255}; });
    MakeImageFromRgba(&dot, rgba, -1);
    EXPECT_EQ(ImagesCollide(&ring, 0, 0, &dot, 3, 3), 0);  // inside the hole
    EXPECT_EQ(ImagesCollide(&dot, 3, 3, &ring, 0, 0), 0);
    EXPECT_EQ(ImagesCollide(&dot, 6, 3, &ring, 0, 0), 1);  // on the border
    // Frames: the ring's frame (4, 4, 4, 4) placed at (10, 10); its screen
    // pixel (13, 13) is the ring's corner (7, 7), the rest near it is hole.
    EXPECT_EQ(ImageRegionsCollide(&ring, 10, 10, 4, 4, 4, 4, &dot, 10, 10, 0, 0, 2, 2), 0);
    EXPECT_EQ(ImageRegionsCollide(&ring, 10, 10, 4, 4, 4, 4, &dot, 12, 12, 0, 0, 2, 2), 1);
    // A frame reaching past the picture has no pixels there.
    EXPECT_EQ(ImageRegionsCollide(&opaque, 0, 0, 6, 6, 20, 20, &dot, 5, 5, 0, 0, 2, 2), 0);
    EXPECT_EQ(ImageRegionsCollide(&opaque, 0, 0, -10, -10, 20, 20, &dot, 0, 0, 0, 0, 2, 2), 0);
    ImageRecord empty;
    EXPECT_EQ(ImagesCollide(&empty, 0, 0, &opaque, 0, 0), 0);
    FreeImageRecord(&opaque);
    FreeImageRecord(&ring);
    FreeImageRecord(&dot);
}

}  // namespace
