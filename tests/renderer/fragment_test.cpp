// Fragment operations through the point drawers, and the rasterizer's
// arithmetic helpers.
#include "raster_fixture.h"
#include "renderer/fragment.h"

using Fragment = RasterTest;

TEST(RasterArithmetic, Reciprocals) {
    // Unlike FixedReciprocal, a zero divisor saturates to INT32_MAX rather than giving 0.
    EXPECT_EQ(swr::RasterReciprocal(0), 0x7FFFFFFF);
    EXPECT_EQ(swr::RasterReciprocal(0x20000), 0x8000);
    EXPECT_EQ(swr::RasterReciprocal(-0x20000), -0x8000);
    EXPECT_EQ(swr::RasterReciprocal(0x10000), 0x10000);
    EXPECT_EQ(swr::RasterReciprocal24(0), 0x7FFFFFFF);
    EXPECT_EQ(swr::RasterReciprocal24(4096), 0x100000);  // 2^32 / 4096 exactly
    // For other divisors the 24-bit version may fall short by up to 0.1 percent but never exceeds
    // 2^32 / a by more than one.
    for (int32_t a : {17, 100, 2304, 5000, 70000}) {
        double expect = 4294967296.0 / a;
        EXPECT_LE(swr::RasterReciprocal24(a), expect + 1) << a;
        EXPECT_GT(swr::RasterReciprocal24(a), expect * 0.999) << a;
    }
}

TEST(RasterArithmetic, FloorDivMod) {
    struct Case { int32_t n, d, q, r; };
    // Quotients round toward minus infinity with remainders in [0, d): -7 / 2 is -4 remainder 1,
    // and INT32_MIN / 3 is -715827883 remainder 1, since -715827883 * 3 is one below INT32_MIN.
    const Case cases[] = {{-7, 2, -4, 1}, {7, 2, 3, 1}, {-8, 2, -4, 0}, {0, 5, 0, 0},
                          {INT32_MIN, 3, -715827883, 1}, {INT32_MAX, 16, 134217727, 15}};
    for (const Case& c : cases) {
        int32_t q, r;
        swr::FloorDivMod(c.n, c.d, &q, &r);
        EXPECT_EQ(q, c.q) << c.n << "/" << c.d;
        EXPECT_EQ(r, c.r) << c.n << "/" << c.d;
    }
}

TEST_F(Fragment, ClipRectFollowsViewportRules) {
    // Arguments are origin and size: the right and bottom edges are -10 + 100 = 90 and -20 + 50 =
    // 30, while the negative origin clamps to 0.
    r.SetClipRect(-10, -20, 100, 50);
    EXPECT_EQ(r.clipX0, 0);
    EXPECT_EQ(r.clipY0, 0);
    EXPECT_EQ(r.clipX1, 90);
    EXPECT_EQ(r.clipY1, 30);
    // A negative width keeps x0 at 10 and clamps x1 to 0, an empty range with x1 below x0.
    r.SetClipRect(10, 10, -30, 5);
    EXPECT_EQ(r.clipX0, 10);
    EXPECT_EQ(r.clipX1, 0);
}

TEST_F(Fragment, ClipRectNeverLeavesTheBuffers) {
    r.SetClipRect(-1000, -1000, 100000, 100000);
    EXPECT_EQ(r.clipX1, W);
    EXPECT_EQ(r.clipY1, H);
    // Origin plus size passes INT32_MAX here, yet both edges still land on the buffer width.
    r.SetClipRect(0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFFF);
    EXPECT_EQ(r.clipX0, W);
    EXPECT_EQ(r.clipX1, W);
    RenderAttachFrame(color.data(), depth.data(), 100, 50);
    EXPECT_EQ(r.clipX1, 100);  // re-applied to the new buffer size
    EXPECT_EQ(r.clipY1, 50);
}

TEST_F(Fragment, VaryingCountAndEmptyDrawers) {
    // A freshly built rasterizer has no fragment shader, so points, lines and triangles all write
    // nothing; installing a shader sets the varying count of that combination.
    swr::RasterizerSubdivAffine fresh;
    ClipVertex p = V(16, 16);
    fresh.SetClipRect(0, 0, W, H);
    fresh.SubmitPoint(&p);
    fresh.SubmitLine(&p, &p);
    fresh.SubmitTriangle(&p, &p, &p);
    EXPECT_EQ(CountWritten(), 0);
    fresh.SetFragmentShader<FragShaderTC>();
    EXPECT_EQ(fresh.GetVaryingCount(), 5);
    fresh.SetFragmentShader<FragShaderTL>();
    EXPECT_EQ(fresh.GetVaryingCount(), 3);
    fresh.SetFragmentShader<FragShaderTCLD>();
    EXPECT_EQ(fresh.GetVaryingCount(), 6);
}

TEST_F(Fragment, PointPixelAndClipping) {
    r.SetFragmentShader<FragShaderNone>();
    // Screen coordinates are in sixteenths of a pixel: 0x7F lands in pixel 7 and 0x20 in row 2,
    // while x = -1 lies left of the buffer and is dropped.
    ClipVertex a = V(0x7F, 0x20), b = V(-1, 0x30);
    r.SubmitPoint(&a);
    r.SubmitPoint(&b);
    EXPECT_EQ(Written(), (std::vector<std::pair<int, int>>{{7, 2}}));
    EXPECT_EQ(Pixel(7, 2), 0xFFFF);
    Clear();
    // With the top edge moved to row 5, a point in row 4 (0x40 / 16) is clipped away.
    r.SetClipRect(0, 5, W, H);
    ClipVertex c = V(0x50, 0x40);
    r.SubmitPoint(&c);
    EXPECT_EQ(CountWritten(), 0);
}

TEST_F(Fragment, RowSkipping) {
    r.SetFragmentShader<FragShaderNone>();
    // Mask 1 draws every other row and the offset picks which: row y survives when y + offset is
    // even.
    r.rowSkipMask = 1;
    for (int offset = 0; offset < 2; ++offset) {
        Clear();
        r.rowSkipOffset = offset;
        for (int y = 0; y < 4; ++y) {
            ClipVertex p = V(16, y * 16);
            r.SubmitPoint(&p);
        }
        for (int y = 0; y < 4; ++y) EXPECT_EQ(Pixel(1, y) != 0, (y + offset) % 2 == 0) << y;
    }
}

TEST_F(Fragment, DepthTestPassesOnEqualAndWritesFirst) {
    r.SetFragmentShader<FragShaderD>();
    Depth(3, 3) = 0x8000;
    // Depth compares the top 16 bits of z with the stored value: 0x8000 equals the buffer and
    // passes, drawing white and leaving depth 0x8000, while 0x8001 is farther and is rejected.
    ClipVertex equal = V(0x30, 0x30, (int32_t)0x80000000u);
    r.SubmitPoint(&equal);
    EXPECT_EQ(Pixel(3, 3), 0xFFFF);
    EXPECT_EQ(Depth(3, 3), 0x8000);
    Pixel(3, 3) = 0;
    ClipVertex farther = V(0x30, 0x30, (int32_t)0x80010000u);
    r.SubmitPoint(&farther);
    EXPECT_EQ(Pixel(3, 3), 0);
    EXPECT_EQ(Depth(3, 3), 0x8000);
}

TEST_F(Fragment, TextureAddressingAndColorKey) {
    // 64 x 32 texture whose texel encodes its own position.
    std::vector<uint16_t> tex(64 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) tex[y * 64 + x] = (uint16_t)(y * 64 + x + 1);
    RenderBindTexture(tex.data(), 64, 32);
    r.SetFragmentShader<FragShaderT>();
    struct Case { int32_t u, v; int col, row; };
    // u and v are 16.16 and wrap: u = 0 reads column 0, u just under 1.0 column 62, and u = 1.0
    // wraps back to 0; v = 0 reads the last stored row and v just under 1.0 reads row 1.
    const Case cases[] = {{0, 0, 0, 31}, {0xFFFF, 0, 62, 31}, {0x10000, 0, 0, 31},
                          {0, 0xFFFF, 0, 1}, {-0x8000, 0x8000, 31, 16}};
    for (const Case& c : cases) {
        ClipVertex p = V(0, 0, 0, 0x10000, {c.u, c.v});
        r.SubmitPoint(&p);
        EXPECT_EQ(Pixel(0, 0), c.row * 64 + c.col + 1) << c.u << "," << c.v;
    }
    // Keyed texel: depth written (TD), colour kept; with the key off it is drawn.
    tex[31 * 64] = 0xF810;
    r.SetFragmentShader<FragShaderTD>();
    Pixel(0, 0) = 0x1234;
    ClipVertex p = V(0, 0, 0x12340000, 0x10000, {0, 0});
    r.SubmitPoint(&p);
    EXPECT_EQ(Pixel(0, 0), 0x1234);
    EXPECT_EQ(Depth(0, 0), 0x1234);
    RenderSetColorKey(0xF810, 0);
    r.SubmitPoint(&p);
    EXPECT_EQ(Pixel(0, 0), 0xF810);
}

TEST_F(Fragment, OneTexelTextureAlwaysReadsIndexZero) {
    uint16_t texel = 0x0F0F;
    RenderBindTexture(&texel, 1, 1);
    r.SetFragmentShader<FragShaderT>();
    // Negative and far out-of-range coordinates still land on the only texel.
    for (int32_t uv : {0, 0x7FFF, -1, 0x12345678}) {
        Pixel(0, 0) = 0;
        ClipVertex p = V(0, 0, 0, 0x10000, {uv, uv});
        r.SubmitPoint(&p);
        EXPECT_EQ(Pixel(0, 0), 0x0F0F);
    }
}

TEST_F(Fragment, ColorFormation) {
    uint16_t texel = 0xA5F3;
    RenderBindTexture(&texel, 1, 1);
    // Keying is off, so only the combination decides each result.
    RenderSetColorKey(0, 0);
    struct Case { int k; std::initializer_list<int32_t> vary; uint16_t expect; };
    // Each case gives a combination index, the varyings it reads (u and v first where textured)
    // and the expected 565 pixel; 300 saturates to white and -1.0 to black.
    const Case cases[] = {
        {4, {0x10000, 0x10000, 0x10000}, 0xFFFF},
        {4, {0x8000, 0x8000, 0x8000}, 0x7BEF},
        {2, {255 << 16}, 0xFFFF},
        {2, {300 << 16}, 0xFFFF},
        {2, {-0x10000}, 0x0000},
        {2, {31 << 16}, (3 << 11) | (7 << 5) | 3},
        {6, {0x10000, 0x10000, 0x10000, 255 << 16}, (31 << 11) | (63 << 5) | 31},
        {8, {0, 0}, 0xA5F3},
        {10, {0, 0, 7 << 16}, 0xA5F3},
        {12, {0, 0, 0x10000, 0x10000, 0x10000}, 0xA5F3},
        {12, {0, 0, 0x8000, 0, 0x10000}, (uint16_t)(((0xA5F3 >> 11) / 2) << 11 | (0xA5F3 & 31))},
        {14, {0, 0, 0x10000, 0x10000, 0x10000, 255 << 16}, 0},  // computed below
    };
    for (const Case& c : cases) {
        r.SetFragmentShaderIndex(c.k);
        Pixel(0, 0) = 0x1111;
        ClipVertex p = V(0, 0, 0, 0x10000, c.vary);
        r.SubmitPoint(&p);
        uint16_t expect = c.expect;
        if (c.k == 14) {
            // Combination 14 widens the texel's 5-6-5 fields to 8 bits, scales them by colour 1.0
            // and then by 255 before narrowing. Red 20 becomes 160, and 255 * 160 >> 11 = 19, so
            // each field ends one below the texel's: (19, 46, 18).
            uint32_t e = 255, tr = 0xA5F3 >> 11, tg = (0xA5F3 >> 5) & 63, tb = 0xA5F3 & 31;
            uint32_t r8 = (0x10000 * (tr << 3)) >> 16, g8 = (0x10000 * (tg << 2)) >> 16,
                     b8 = (0x10000 * (tb << 3)) >> 16;
            expect = (uint16_t)((((e * r8) >> 11) << 11) + (((e * g8) >> 10) << 5) + ((e * b8) >> 11));
        }
        EXPECT_EQ(Pixel(0, 0), expect) << "combination " << c.k;
    }
}

TEST_F(Fragment, ChannelsAboveOneCarryIntoTheNextField) {
    r.SetFragmentShader<FragShaderC>();
    // Blue 2.0 gives (255 * 0x20000) >> 19 = 63: it carries into green.
    ClipVertex p = V(0, 0, 0, 0x10000, {0, 0, 0x20000});
    r.SubmitPoint(&p);
    EXPECT_EQ(Pixel(0, 0), 63);
}
