/*
 * Checks the video opening, the blitter and processor drawing paths, the pixel writers, buffer
 * flips, line drawing and the software renderer against the emulated device. Blitter tests clear
 * the emulator's register log, make one call, and then read the log back through BlitterWrites.
 * The expected sequence is either compared whole, with SETTLE appended by Then, or probed with
 * FirstWrite. Pixel results are checked on the back buffer, and blended expectations are built by
 * calling the surface's own pixel writer. The fixture's helpers and the shared screenSurface carry
 * state from one call to the next inside each test.
 */
#include "graphics_fixture.h"
#include "platform/desktop/emu_control.h"
#include "platform/device_io.h"
#include "renderer/render.h"
#include "support/captured_output.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;  // blitter (offset, value)

// Keeps only the logged writes to the blitter block, in log order, so a comparison checks both the
// order and the values of the register writes.
Writes BlitterWrites() {
    Writes w;
    for (int i = 0; i < EmuRegisterLogCount(); ++i)
        if (EmuRegisterLog()[i].block == EMU_BLITTER_PHYSICAL)
            w.emplace_back(EmuRegisterLog()[i].offset, EmuRegisterLog()[i].value);
    return w;
}

// Ten writes that the clear and fill expectations require after each operation's own writes; Then
// appends them.
const Writes SETTLE = {{0x00, 0x60}, {0x04, 0x3101000}, {0x08, 4}, {0x0C, 0x120}, {0x20, 0x30},
                       {0x24, 0xFFFFFFFF}, {0x28, 0xFFFFFFFF}, {0x2C, 0x10020}, {0x30, 0x7AA}, {0x34, 1}};

// Takes a by value, so braced lists can be passed straight in; the result is a followed by b.
Writes Then(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Right after opening, the first buffer is on screen and the second is the back buffer. Each
// buffer maps 153600 bytes, which is 320 x 240 pixels of 2 bytes and equals the 150 KB that
// GetUpperSize reports.
TEST_F(ScreenTest, OpeningProgramsTheVideoRegistersAndShowsTheFirstBuffer) {
    EXPECT_EQ(DeviceRead16(videoRegisters, 0x0910), 0x5904);  // the window other code reads
    EXPECT_EQ(EmuVideoRegister(0x0910), 0x5904);
    EXPECT_EQ(EmuVideoRegister(0x090A), 0xFFFF);
    EXPECT_TRUE(EmuVideoRegister(0x0904) & 0x0400);
    EXPECT_EQ(EmuVideoRegister(0x290E), 0x1000);
    EXPECT_EQ(EmuVideoRegister(0x2910), 0x0310);
    EXPECT_EQ(EmuPresentedAddress(), FRAME_BUFFER_A);
    EXPECT_EQ(backPhysical, FRAME_BUFFER_B);
    EXPECT_EQ(screenSurface.back, EmuPhysicalToHost(FRAME_BUFFER_B, 153600));
    EXPECT_EQ(screenSurface.front, EmuPhysicalToHost(FRAME_BUFFER_A, 153600));
    EXPECT_EQ(GetUpperSize(screenSurface.depth), 150 * 1024);
    EXPECT_EQ(screenSurface.clipWidth, 320);
    EXPECT_EQ(screenSurface.clipHeight, 240);
}

TEST_F(ScreenTest, ClearAndFillFollowTheBlitterProtocol) {
    EmuClearRegisterLog();
    ClearBackBuffer(&screenSurface);
    // The stride 640 is 320 pixels of 2 bytes. The size word 0xF00140 holds height 240 in its
    // upper half and width 320 in its lower half, the same layout as 4 | 5 << 16 below.
    EXPECT_EQ(BlitterWrites(), Then({{0x00, 0x20}, {0x04, FRAME_BUFFER_B}, {0x08, 640}, {0x20, 0x30},
                                     {0x24, 0}, {0x28, 0}, {0x2C, 0xF00140}, {0x30, 0x3F0}, {0x34, 1}},
                                    SETTLE));
    EmuClearRegisterLog();
    FillScreenRect(&screenSurface, 3, 2, 4, 5, 0x1234);  // odd x: control 0x30, address rounded down
    // Row 2 starts 1280 bytes in and x 3 adds 6 bytes, so the fill starts at byte 1286; masking
    // with ~3 rounds that down to 1284.
    EXPECT_EQ(BlitterWrites(),
              Then({{0x00, 0x30}, {0x04, (FRAME_BUFFER_B + 2 * 640 + 6) & ~3u}, {0x08, 640}, {0x0C, 0},
                    {0x20, 0x30}, {0x24, 0x1234}, {0x28, 0x1234}, {0x2C, 4 | 5 << 16}, {0x30, 0x7F0}, {0x34, 1}},
                   SETTLE));
    // A 4 by 5 fill at 3, 2 covers x 3 to 6 and y 2 to 6, which is 20 pixels; these probes sit
    // just inside and just outside each edge.
    EXPECT_EQ(Back(2, 2), 0);
    EXPECT_EQ(Back(3, 2), 0x1234);
    EXPECT_EQ(Back(6, 6), 0x1234);
    EXPECT_EQ(Back(7, 6), 0);
    EXPECT_EQ(Back(3, 7), 0);
    EXPECT_EQ(LitPixels(), 20);
}

// The value of the first write to a blitter register, or ~0 when none.
uint32_t FirstWrite(const Writes& writes, uint32_t offset) {
    // Returns on the first match, so a later write to the same register does not change the
    // result; the ~0 sentinel fails any comparison with a real value.
    for (const auto& w : writes)
        if (w.first == offset) return w.second;
    return ~0u;
}

// The half-word flag follows the pixel's byte address: for even strides that
// is the column's parity, as before; rows of an odd number of pixels move
// every other row's start into the upper half of a word.
TEST_F(ScreenTest, CopiesMarkTheHalfWordTheirFirstPixelsStartIn) {
    // Stride is in bytes and a pixel takes 2. For example, sx 1, sy 2 and stride 70 give byte 142,
    // which rounds down to 140; bit 1 of 142 is set, so the control is 0x1B0 rather than 0x1A0.
    struct Case {
        int sx, sy, stride;
        uint32_t offset, control;  // source address from the block, source control
    } cases[] = {
        {3, 5, 64, 5 * 64 + 4, 0x1B0}, {2, 5, 64, 5 * 64 + 4, 0x1A0}, {0, 0, 70, 0, 0x1A0},
        {0, 1, 70, 68, 0x1B0},         {1, 1, 70, 72, 0x1A0},         {1, 2, 70, 140, 0x1B0},
    };
    // The source has to live in upper memory so that UpperToPhysical can give the blitter a
    // physical address.
    void* block = UpperMalloc(4096);
    ASSERT_NE(block, nullptr);
    const uint32_t source = UpperToPhysical(block);
    for (const Case& c : cases) {
        EmuClearRegisterLog();
        BlitImage(source, c.sx, c.sy, c.stride, 5, 3, 2, 2);
        const Writes writes = BlitterWrites();
        EXPECT_EQ(FirstWrite(writes, 0x10), source + c.offset) << c.sx << ", " << c.sy << " / " << c.stride;
        EXPECT_EQ(FirstWrite(writes, 0x0C), c.control) << c.sx << ", " << c.sy << " / " << c.stride;
        EXPECT_EQ(FirstWrite(writes, 0x00), 0x30u);
        // The destination 5, 3 gives byte 3 * 640 + 10 of the back buffer, rounded down to a word.
        EXPECT_EQ(FirstWrite(writes, 0x04), (FRAME_BUFFER_B + 3 * 640 + 10) & ~3u);
    }
    UpperFree(block);
}

// Fill coordinates are relative to the clip origin and a negative size extends left or up. For
// example, a clip at -20, -10 moves a fill at 5, 5 of size 30 to -15 to 15 by -5 to 25, which the
// screen cuts to 0 to 15 by 0 to 25.
TEST_F(ScreenTest, FillIsClippedToTheClipRectangle) {
    struct Case {
        const char* what;
        int clipX, clipY, clipW, clipH;
        int x, y, w, h;
        int left, top, right, bottom;  // expected filled screen pixels, right/bottom exclusive
    };
    const Case cases[] = {
        {"negative width goes left", 0, 0, 320, 240, 50, 10, -10, 2, 40, 10, 50, 12},
        {"negative height goes up", 0, 0, 320, 240, 5, 20, 3, -4, 5, 16, 8, 20},
        {"left part cut", 0, 0, 320, 240, -5, 0, 10, 1, 0, 0, 5, 1},
        {"relative to clip origin", 100, 50, 20, 10, 2, 3, 4, 4, 102, 53, 106, 57},
        {"stops at clip right and bottom", 100, 50, 20, 10, 15, 8, 10, 10, 115, 58, 120, 60},
        {"wholly left of the clip origin", 100, 50, 20, 10, -30, 0, 10, 5, 0, 0, 0, 0},
        {"past the screen edge", 0, 0, 320, 240, 310, 235, 50, 50, 310, 235, 320, 240},
        {"clip rectangle reaching past the screen", -20, -10, 400, 300, 5, 5, 30, 30, 0, 0, 15, 25},
    };
    for (const Case& c : cases) {
        ResetScreen();
        screenSurface.clipX = c.clipX;
        screenSurface.clipY = c.clipY;
        screenSurface.clipWidth = c.clipW;
        screenSurface.clipHeight = c.clipH;
        // Each case fills twice, once with alpha 0 and once additively. Adding 0xFFFF saturates,
        // so both paths light the same pixels and any clipping difference shows up.
        SetScreenAlphaMode(&screenSurface, 0);
        FillScreenRect(&screenSurface, c.x, c.y, c.w, c.h, 0xFFFF);
        SetScreenAlphaMode(&screenSurface, 255);  // the processor path clips alike
        FillScreenRect(&screenSurface, c.x, c.y, c.w, c.h, 0xFFFF);
        // Counts the pixels whose lit state disagrees with the expected rectangle, so that one
        // message covers a whole case.
        int wrong = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                wrong += (Back(x, y) != 0) != inside;
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

TEST_F(ScreenTest, AlphaModeClampsAndChoosesTheWriter) {
    // The mode is clamped to -255 through 255. Zero picks the plain writer, a negative value the
    // translucent one, and a positive value the additive one.
    const std::pair<int, int> cases[] = {{-300, -255}, {-256, -255}, {-255, -255}, {-1, -1}, {0, 0},
                                         {254, 254}, {255, 255}, {1000, 255}};
    for (auto [given, stored] : cases) {
        SetScreenAlphaMode(&screenSurface, static_cast<int16_t>(given));
        EXPECT_EQ(screenSurface.alpha, stored);
        EXPECT_EQ(screenSurface.pixelWriter,
                  stored == 0 ? WritePixelPlain : stored < 0 ? WritePixelTranslucent : WritePixelAdditive);
    }
}

// Pixels are 5-6-5 fields mixed separately. For example, with alpha 255, adding 255/256 of 0x8410
// (red 16, green 32, blue 16) truncates to 15, 31, 15; on top of 0x7BEF this gives 30, 62, 30,
// which is 0xF7DE.
TEST_F(ScreenTest, PixelWritersMixAndSaturateFieldByField) {
    struct Case {
        int alpha;
        uint16_t dst, src, expected;
    };
    const Case cases[] = {
        {255, 0x0841, 0xFFFF, 0xFFFF},   // every field saturates
        {-128, 0x0000, 0xF800, 0x7800},  // half of the red
        {-128, 0xF800, 0x001F, 0x780F},  // half and half
        {-255, 0x0000, 0xFFFF, 0xF7DE},  // almost the source
        {128, 0x0000, 0x0020, 0x0000},   // green's lowest bit halved stays out of blue
        {128, 0x0000, 0x0800, 0x0000},   // red's lowest bit halved stays out of green
        {255, 0x7BEF, 0x8410, 0xF7DE},   // 255/256 of the source, each field masked
        {64, 0x1082, 0x4208, 0x2104},
    };
    for (const Case& c : cases) {
        SetScreenAlphaMode(&screenSurface, static_cast<int16_t>(c.alpha));
        uint16_t p = c.dst;
        screenSurface.pixelWriter(&p, c.src);
        EXPECT_EQ(p, c.expected) << "alpha " << c.alpha << " src " << c.src << " dst " << c.dst;
    }
}

// 0x0841 is red 1, green 2, blue 1. Taking 255/256 of it leaves only green 1, that is 0x0020,
// which the additive fill adds to pixels 1 and 2.
TEST_F(ScreenTest, BlendedFillGoesThroughThePixelWriter) {
    FillScreenRect(&screenSurface, 0, 0, 2, 1, 0x0841);
    SetScreenAlphaMode(&screenSurface, 255);
    FillScreenRect(&screenSurface, 1, 0, 2, 1, 0x0841);
    EXPECT_EQ(Back(0, 0), 0x0841);
    EXPECT_EQ(Back(1, 0), 0x0861);  // 255/256 of the source added, fields masked
    EXPECT_EQ(Back(2, 0), 0x0020);
}

// A flip presents the drawn buffer, swaps the two, and resets the alpha mode to 0 with the plain
// writer; a second flip brings the first buffer back.
TEST_F(ScreenTest, FlipShowsTheBackBufferAndResetsTheWriter) {
    FillScreenRect(&screenSurface, 0, 0, 320, 240, 0x001F);
    SetScreenAlphaMode(&screenSurface, -100);
    uint16_t* drawn = screenSurface.back;
    FlipBuffers(&screenSurface);
    EXPECT_EQ(EmuPresentedAddress(), FRAME_BUFFER_B);
    EXPECT_EQ(EmuPresentedFrame()[320 * 120 + 160], 0x001F);
    EXPECT_EQ(screenSurface.front, drawn);
    EXPECT_EQ(backPhysical, FRAME_BUFFER_A);
    EXPECT_EQ(screenSurface.alpha, 0);
    EXPECT_EQ(screenSurface.pixelWriter, WritePixelPlain);
    FlipBuffers(&screenSurface);
    EXPECT_EQ(EmuPresentedAddress(), FRAME_BUFFER_A);
    EXPECT_EQ(screenSurface.back, drawn);
}

// The line from 0, 0 to 4, 2 lights one point per x step, five in all.
TEST_F(ScreenTest, LinesPlotEveryPointInsideTheSurface) {
    DrawScreenLine(&screenSurface, 0, 0, 4, 2, 0xFFFF);
    const std::pair<int, int> expected[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}};
    for (auto [x, y] : expected) EXPECT_EQ(Back(x, y), 0xFFFF) << x << "," << y;
    EXPECT_EQ(LitPixels(), 5);

    ResetScreen();
    DrawScreenLine(&screenSurface, 7, 7, 7, 7, 0x1111);  // a zero-length line is one point
    EXPECT_EQ(Back(7, 7), 0x1111);
    EXPECT_EQ(LitPixels(), 1);

    ResetScreen();
    screenSurface.clipX = 300;
    screenSurface.clipY = 10;
    // The clip origin 300, 10 moves both lines. The upright one runs from y -10 to 15, and the
    // surface keeps 16 of its points. The level one runs from x 310 to 340, and 10 of its points
    // remain.
    screenSurface.clipWidth = 5;  // the clip extent does not limit lines, the surface does
    DrawScreenLine(&screenSurface, 0, 5, 0, -20, 0x2222);
    DrawScreenLine(&screenSurface, 10, 0, 40, 0, 0x2222);
    EXPECT_EQ(Back(300, 15), 0x2222);
    EXPECT_EQ(Back(300, 0), 0x2222);
    EXPECT_EQ(Back(319, 10), 0x2222);
    EXPECT_EQ(LitPixels(), 16 + 10);
}

// Level and upright lines against their points written one by one: every
// point of the segment, moved by the clip origin, that lies in the bounds
// gets the writer once, whatever the direction, bounds and alpha mode.
TEST_F(ScreenTest, StraightLinesWriteEachVisiblePointOnce) {
    // The lines include segments that run off every edge, lie wholly outside, or are single
    // points, in both directions.
    struct Line {
        int x0, y0, x1, y1;
    } lines[] = {{0, 0, 319, 0},   {319, 239, 0, 239}, {0, 0, 0, 239},    {5, 230, 5, 3},
                 {-40, 7, 400, 7}, {12, -9, 12, 900},  {-30, 50, -1, 50}, {100, 240, 100, 300},
                 {320, 4, 330, 4}, {9, 9, 9, 9},       {-5, -5, -5, -5},  {318, 17, 360, 17}};
    struct Frame {
        int clipX, clipY, clipWidth, clipHeight;
        bool clipped;  // DrawClippedScreenLine, else DrawScreenLine
        int16_t alpha;
    } frames[] = {{0, 0, 320, 240, false, 0},    {0, 0, 320, 240, true, 0}, {30, 20, 100, 50, true, 0},
                  {-10, -20, 200, 300, true, 0}, {300, 10, 5, 5, false, 0}, {30, 20, 100, 50, true, -100},
                  {0, 0, 320, 240, false, 77}};
    for (const Frame& f : frames) {
        for (const Line& l : lines) {
            ResetScreen();
            // A varied background makes blended writes differ from pixel to pixel, so any stray or
            // doubled write changes the result.
            for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) screenSurface.back[i] = uint16_t(i * 40503u);
            screenSurface.clipX = f.clipX;
            screenSurface.clipY = f.clipY;
            screenSurface.clipWidth = f.clipWidth;
            screenSurface.clipHeight = f.clipHeight;
            SetScreenAlphaMode(&screenSurface, f.alpha);
            std::vector<uint16_t> expected(screenSurface.back, screenSurface.back + SCREEN_WIDTH * SCREEN_HEIGHT);
            // Clipped drawing is bounded by the clip rectangle cut to the screen, while unclipped
            // drawing is bounded only by the surface.
            const int left = f.clipped ? std::max(f.clipX, 0) : 0, top = f.clipped ? std::max(f.clipY, 0) : 0;
            const int right = f.clipped ? std::min(f.clipX + f.clipWidth, SCREEN_WIDTH) : SCREEN_WIDTH;
            const int bottom = f.clipped ? std::min(f.clipY + f.clipHeight, SCREEN_HEIGHT) : SCREEN_HEIGHT;
            // The lines are level or upright, so this rectangle loop yields exactly the segment's
            // points, each passed once through the same writer.
            for (int x = std::min(l.x0, l.x1); x <= std::max(l.x0, l.x1); ++x)
                for (int y = std::min(l.y0, l.y1); y <= std::max(l.y0, l.y1); ++y) {
                    const int sx = x + f.clipX, sy = y + f.clipY;
                    if (sx >= left && sx < right && sy >= top && sy < bottom)
                        screenSurface.pixelWriter(&expected[size_t(sy * SCREEN_WIDTH + sx)], 0x5A5A);
                }
            if (f.clipped)
                DrawClippedScreenLine(&screenSurface, l.x0, l.y0, l.x1, l.y1, 0x5A5A);
            else
                DrawScreenLine(&screenSurface, l.x0, l.y0, l.x1, l.y1, 0x5A5A);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), screenSurface.back))
                << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1 << " in frame at " << f.clipX << "," << f.clipY
                << " alpha " << f.alpha;
        }
    }
}

// Each listed mapping fails in turn, and each opening must then return 0. A 640 x 480 request is
// refused too, and a plain opening then succeeds.
TEST(Screen, FailedMappingsFailTheOpening) {
    {
        CapturedOutput quiet;
        for (uint32_t physical : {EMU_VIDEO_PHYSICAL, EMU_BLITTER_PHYSICAL, FRAME_BUFFER_A, UPPER_PHYSICAL_BASE}) {
            ShutdownUpperMemory();
            EmuFailNextMap(physical);
            EXPECT_EQ(InitVideo(&screenSurface, 320, 240), 0) << std::hex << physical;
        }
        EXPECT_EQ(InitVideo(&screenSurface, 640, 480), 0);  // the frame buffers are 320 x 240
        EXPECT_EQ(InitVideo(&screenSurface, 320, 240), 1);
    }
}

// Only checks that a process which opens the video and exits ends with code 0; the empty pattern
// accepts any error output.
TEST(Screen, CleanUpAtExitRestoresTheClock) {
    EXPECT_EXIT(
        {
            InitVideo(&screenSurface, 320, 240);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The software renderer draws into whichever buffer is the back buffer.
TEST_F(ScreenTest, RendererFollowsTheBackBufferAcrossFlips) {
    // On the first pass the front buffer has not been drawn on yet; on the second pass it holds
    // the quad drawn on the first pass.
    for (int flip = 0; flip < 2; ++flip) {
        FlipBuffers(&screenSurface);
        ClearBackBuffer(&screenSurface);
        RenderViewport(0, 0, 320, 240);
        RenderOrtho(0, 320, 240, 0, -1.0f, 1.0f);
        RenderLoadIdentity();
        RenderBindTexture(nullptr, 0, 0);
        RenderCullFace(0);
        // Four vertices of four floats each; only x and y are set, making a square from 10 to 40.
        const float quad[] = {10, 10, 0, 0, 40, 10, 0, 0, 40, 40, 0, 0, 10, 40, 0, 0};
        RenderDrawPrimitives(6, 4, quad, 0, 0, 0, 0, 0);
        EXPECT_EQ(Back(25, 25), 0xFFFF) << "flip " << flip;  // untextured white
        EXPECT_EQ(screenSurface.front[25 * 320 + 25], flip == 0 ? 0 : 0xFFFF) << "flip " << flip;
    }
}

}  // namespace
