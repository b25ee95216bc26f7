// Triangle, span and line drawers: exact coverage, depth and values.
#include <random>

#include "raster_fixture.h"

using Pixels = std::vector<std::pair<int, int>>;

class Triangle : public RasterTest {
protected:
    void Draw(ClipVertex a, ClipVertex b, ClipVertex c) { r.SubmitTriangle(&a, &b, &c); }
};

TEST_F(Triangle, HalvesOfASquareCoverItExactlyOnce) {
    r.SetFragmentShader<FragShaderNone>();
    Draw(V(0, 0), V(0, 64), V(64, 0));
    EXPECT_EQ(Written(), (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {0, 3}}));
    Clear();
    Draw(V(64, 0), V(0, 64), V(64, 64));
    EXPECT_EQ(Written(), (Pixels{{3, 1}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(Triangle, RejectsClockwiseTinyAndEdgeOnlyTriangles) {
    r.SetFragmentShader<FragShaderNone>();
    Draw(V(0, 0), V(64, 0), V(0, 64));  // clockwise: A = -4096
    Draw(V(0, 0), V(0, 3), V(5, 0));    // A = 15
    Draw(V(8, 8), V(8, 24), V(24, 8));  // only sample (16,16) lies on its right edge
    EXPECT_EQ(CountWritten(), 0);
    Draw(V(0, 0), V(0, 4), V(4, 0));  // A = 16: the top-left vertex's pixel
    EXPECT_EQ(Written(), (Pixels{{0, 0}}));
}

TEST_F(Triangle, ClippedTriangleKeepsUnclippedValues) {
    r.SetFragmentShader<FragShaderD>();
    r.SetClipRect(1, 1, W - 1, H - 1);
    Draw(V(0, 0, 0), V(0, 64, 0), V(64, 0, 0x40000));
    EXPECT_EQ(Written(), (Pixels{{1, 1}, {2, 1}, {1, 2}}));
    EXPECT_EQ(Depth(1, 1), 1);
    EXPECT_EQ(Depth(2, 1), 2);
    EXPECT_EQ(Depth(1, 2), 1);
}

TEST_F(Triangle, DepthGradientRoundsDown) {
    r.SetFragmentShader<FragShaderD>();
    Draw(V(0, 0, 0), V(0, 48, 0x30000), V(48, 0, 0));
    // dy for z is 0xFFFF: column 0 gets 0, 0xFFFF, 0x1FFFE.
    EXPECT_EQ(Depth(0, 0), 0);
    EXPECT_EQ(Depth(0, 1), 0);
    EXPECT_EQ(Depth(0, 2), 1);
}

TEST_F(Triangle, DepthTestAgainstEarlierTriangle) {
    r.SetFragmentShader<FragShaderD>();
    Draw(V(0, 0, 0x20000000), V(0, 160, 0x20000000), V(160, 0, 0x20000000));
    Pixel(2, 2) = 0;
    std::fill(color.begin(), color.end(), 0);
    Draw(V(0, 0, 0x30000000), V(0, 160, 0x30000000), V(160, 0, 0x30000000));  // behind
    EXPECT_EQ(CountWritten(), 0);
    Draw(V(0, 0, 0x10000000), V(0, 160, 0x10000000), V(160, 0, 0x10000000));  // in front
    EXPECT_EQ(CountWritten(), 55);
    EXPECT_EQ(Depth(2, 2), 0x1000);
}

TEST_F(Triangle, TexturedTriangleSamplesTexelsAffinely) {
    // 4x4 texture, texel value = 1 + column + 4 * stored row.
    std::vector<uint16_t> tex(16);
    for (int i = 0; i < 16; ++i) tex[i] = (uint16_t)(i + 1);
    RenderBindTexture(tex.data(), 4, 4);
    r.SetFragmentShader<FragShaderT>();
    // u runs 0..1 over 64 pixels left to right, v is 0 everywhere.
    Draw(V(0, 0, 0, 0x10000, {0, 0}), V(0, 64 * 16, 0, 0x10000, {0, 0}), V(64 * 16, 0, 0, 0x10000, {0x10000, 0}));
    // Column = (u * 3) >> 16 with u = X * 1024 (exact gradient for A = 2^20).
    for (int x = 0; x < 60; x += 7) EXPECT_EQ(Pixel(x, 0), 13 + ((x * 1024 * 3) >> 16)) << x;
}

// Coordinates that wrap again and again along a row, rising and falling, with
// v fixed and with v wrapping too: every pixel reads the texel that the
// fetch formula gives for its exact u and v.
TEST_F(Triangle, WrappingCoordinatesReadTheTexelOfEveryPixel) {
    const int tw = 37, th = 11;
    std::vector<uint16_t> tex(tw * th);
    for (int i = 0; i < tw * th; ++i) tex[i] = (uint16_t)(i + 1);
    RenderBindTexture(tex.data(), tw, th);
    r.SetFragmentShader<FragShaderT>();
    struct Case {
        int32_t u0, uSpan, v0, vSpan;  // at the left corners, and the change over 256 pixels
    };
    const Case cases[] = {{-0x28000, 0x50000, 0x4000, 0},
                          {0x31234, -0x63000, 0x4000, 0},
                          {-0x28000, 0x50000, -0x1C000, 0x37000},
                          {0x7FF0, 0x1000, 0x8000, -0x25000}};
    for (const Case& k : cases) {
        Clear();
        // A = 2^20: the gradients are exact, u = u0 + X * uSpan / 256 on row 0.
        Draw(V(0, 0, 0, 0x10000, {k.u0, k.v0}), V(0, 16 * 16, 0, 0x10000, {k.u0, k.v0}),
             V(256 * 16, 0, 0, 0x10000, {k.u0 + k.uSpan, k.v0 + k.vSpan}));
        for (int x = 0; x < 256; ++x) {
            uint32_t u = (uint32_t)(k.u0 + x * (k.uSpan / 256)), v = (uint32_t)(k.v0 + x * (k.vSpan / 256));
            uint32_t column = ((u & 0xFFFF) * (tw - 1)) >> 16;
            uint32_t row = th - 1 - (((v & 0xFFFF) * (th - 1)) >> 16);
            ASSERT_EQ(Pixel(x, 0), tex[row * tw + column]) << "case " << (&k - cases) << " x " << x;
        }
    }
}

// Narrow triangles (rows of a few dozen pixels) with coordinates that wrap
// along and across their rows, a fixed texture row per row or not, over
// textures of every shape, one too wide for stepped addresses among them:
// every pixel reads the texel of the fetch formula.
TEST_F(Triangle, NarrowTrianglesReadTheTexelOfEveryPixel) {
    struct Case {
        int tw, th;
        int32_t u0, uPerX, uPerY, v0, vPerX, vPerY;
    };
    const Case cases[] = {
        {37, 11, -0x28000, 0x9000, 0x1234, 0x4000, 0, 0x2100},      // u wraps rising, one texture row per row
        {37, 11, 0x31234, -0x7300, 0, -0x1C000, 0, -0x3300},        // falling, negative v
        {37, 11, 0x7FF0, 0x1000, -0x800, 0x8000, -0x2500, 0x1111},  // v changes along the rows
        {64, 64, 0, 0x10000 / 32, 0, 0, 0, 0x10000 / 16},          // one repeat over the triangle
        {1, 7, -0x5000, 0x6000, 0x300, 0x1000, 0x700, 0x900},
        {5, 1, 0x12345, -0x4321, 0x777, 0x2000, 0x4000, 0},
        {40000, 1, 0x1000, 0x7777, 0x4000, 0, 0, 0},  // too wide for stepped addresses
    };
    r.SetFragmentShader<FragShaderT>();
    for (const Case& k : cases) {
        std::vector<uint16_t> tex((size_t)k.tw * k.th);
        for (size_t i = 0; i < tex.size(); ++i) tex[i] = (uint16_t)(i * 2654435761u >> 9) | 1;
        RenderBindTexture(tex.data(), k.tw, k.th);
        Clear();
        // 32 pixels wide, 16 rows, A = 2^17: the gradients are exact and the
        // value at pixel (X, Y) is the start value plus X and Y steps.
        Draw(V(0, 0, 0, 0x10000, {k.u0, k.v0}), V(0, 16 * 16, 0, 0x10000, {k.u0 + 16 * k.uPerY, k.v0 + 16 * k.vPerY}),
             V(32 * 16, 0, 0, 0x10000, {k.u0 + 32 * k.uPerX, k.v0 + 32 * k.vPerX}));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32 - 2 * y; ++x) {
                uint32_t u = (uint32_t)(k.u0 + x * k.uPerX + y * k.uPerY);
                uint32_t v = (uint32_t)(k.v0 + x * k.vPerX + y * k.vPerY);
                uint32_t column = ((u & 0xFFFF) * (uint32_t)(k.tw - 1)) >> 16;
                uint32_t row = (uint32_t)k.th - 1 - (((v & 0xFFFF) * (uint32_t)(k.th - 1)) >> 16);
                ASSERT_EQ(Pixel(x, y), tex[row * k.tw + column])
                    << "case " << (&k - cases) << " pixel " << x << "," << y;
            }
    }
}

// Narrow triangles clipped by rectangles that lie on their bounding box's
// rounded edges (nothing to clip), cut one pixel into it, or cut one side:
// inside the rectangle every pixel and depth is that of the unclipped
// drawing, outside nothing is written.
TEST_F(Triangle, ClippedNarrowTrianglesKeepTheUnclippedPixels) {
    std::vector<uint16_t> tex(37 * 11);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = (uint16_t)(i * 2654435761u >> 7) | 1;
    RenderBindTexture(tex.data(), 37, 11);
    r.SetFragmentShader<FragShaderTCD>();
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int32_t> place(0, 240 * 16), size(-40 * 16, 40 * 16), val(0, 0x3FFFFFFF);
    auto up = [](int32_t v) { return (v + 15) >> 4; };
    for (int iter = 0; iter < 300; ++iter) {
        int32_t cx = place(rng) + 40 * 16, cy = place(rng) % (150 * 16) + 40 * 16;
        ClipVertex v[3];
        for (ClipVertex& p : v)
            p = V(cx + size(rng), cy + size(rng), val(rng), 0x10000,
                  {val(rng) >> 10, val(rng) >> 12, val(rng) >> 14, val(rng) >> 14, val(rng) >> 14});
        if (DoubledArea(v[0], v[1], v[2]) < 0) std::swap(v[1], v[2]);
        Clear();
        r.SetClipRect(0, 0, W, H);
        r.SubmitTriangle(&v[0], &v[1], &v[2]);
        std::vector<uint16_t> full = color, fullDepth = depth;
        int32_t x0 = up(std::min({v[0].x, v[1].x, v[2].x})), x1 = up(std::max({v[0].x, v[1].x, v[2].x}));
        int32_t y0 = up(std::min({v[0].y, v[1].y, v[2].y})), y1 = up(std::max({v[0].y, v[1].y, v[2].y}));
        const int32_t clips[][4] = {{x0, y0, x1 - x0, y1 - y0},              // on the rounded edges
                                    {x0 + 1, y0, x1 - x0 - 1, y1 - y0},      // each side cut alone
                                    {x0, y0, x1 - x0 - 1, y1 - y0},          //
                                    {x0, y0 + 1, x1 - x0, y1 - y0 - 1},      //
                                    {x0, y0, x1 - x0, y1 - y0 - 1},          //
                                    {x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2}};
        for (const auto& k : clips) {
            Clear();
            r.SetClipRect(k[0], k[1], k[2], k[3]);
            r.SubmitTriangle(&v[0], &v[1], &v[2]);
            for (int y = y0 - 1; y <= y1; ++y)
                for (int x = x0 - 1; x <= x1; ++x) {
                    bool inside = x >= k[0] && x < k[0] + k[2] && y >= k[1] && y < k[1] + k[3];
                    ASSERT_EQ(Pixel(x, y), inside ? full[y * W + x] : 0) << iter << " " << x << "," << y;
                    ASSERT_EQ(Depth(x, y), inside ? fullDepth[y * W + x] : 0xFFFF) << iter << " " << x << "," << y;
                }
        }
    }
}

// The reciprocal of the last area is kept for the next triangle of the same
// area: triangles of other areas drawn in turn each get their own gradients
// (z of the first grows one per column, the second's rounds down to 0xFFFF
// per row).
TEST_F(Triangle, TrianglesOfOtherAreasInTurnKeepTheirGradients) {
    r.SetFragmentShader<FragShaderD>();
    for (int turn = 0; turn < 2; ++turn) {
        Clear();
        Draw(V(0, 0, 0), V(0, 64, 0), V(64, 0, 0x40000));  // A = 4096
        EXPECT_EQ(Depth(3, 0), 3);
        Clear();
        Draw(V(0, 0, 0), V(0, 48, 0x30000), V(48, 0, 0));  // A = 2304
        EXPECT_EQ(Depth(0, 1), 0);
        EXPECT_EQ(Depth(0, 2), 1);
    }
}

TEST_F(Triangle, RowSkipStillStepsSkippedRows) {
    r.SetFragmentShader<FragShaderNone>();
    Draw(V(5, 3), V(40, 170), V(130, 20));
    std::vector<uint16_t> full = color;
    Clear();
    r.rowSkipMask = 1;
    Draw(V(5, 3), V(40, 170), V(130, 20));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(Pixel(x, y), y % 2 == 0 ? full[y * W + x] : 0) << x << "," << y;
}

TEST_F(Triangle, VertexFarAboveTheClipRectangle) {
    r.SetFragmentShader<FragShaderNone>();
    r.SetClipRect(0, 0, 64, 64);
    Draw(V(0, -16 * 5000), V(0, 64 * 16), V(64 * 16, 64 * 16));
    std::vector<uint16_t> got = color;
    // Reference: the same triangle walked from a first row inside.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Inside when x * 16 < the left edge x at 16y... left edge is x = 0;
            // the right edge runs from (0,-80000) to (1024,1024).
            int64_t num = (int64_t)(16 * y + 80000) * 1024;  // edge x * 81024 at 16y
            bool covered = (int64_t)16 * x * 81024 < num;
            EXPECT_EQ(got[y * W + x] != 0, covered) << x << "," << y;
        }
    }
}

// Independent coverage reference: sample (16X, 16Y) is covered when, on its
// row, it lies in [left x, right x) with the two edges whose half-open y
// ranges [upper y, lower y) contain the row.
static bool Covered(const ClipVertex* p[3], int X, int Y) {
    int64_t sy = 16 * (int64_t)Y, sx = 16 * (int64_t)X;
    int64_t xs[2][2];  // numerator, denominator
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        const ClipVertex* a = p[i];
        const ClipVertex* b = p[(i + 1) % 3];
        if (a->y > b->y) std::swap(a, b);
        if (a->y == b->y || sy < a->y || sy >= b->y) continue;
        if (found == 2) return false;
        int64_t den = b->y - a->y;
        xs[found][0] = (int64_t)a->x * den + (sy - a->y) * (b->x - a->x);
        xs[found][1] = den;
        ++found;
    }
    if (found != 2) return false;
    auto cmpLE = [](int64_t n, int64_t d, int64_t v) { return n <= v * d; };  // n/d <= v
    auto cmpGT = [](int64_t n, int64_t d, int64_t v) { return n > v * d; };   // n/d > v
    // The smaller intersection is the left edge.
    bool firstLeft = xs[0][0] * xs[1][1] <= xs[1][0] * xs[0][1];
    int l = firstLeft ? 0 : 1, rr = 1 - l;
    return cmpLE(xs[l][0], xs[l][1], sx) && cmpGT(xs[rr][0], xs[rr][1], sx);
}

TEST_F(Triangle, TopLeftRuleMatchesBruteForceOnRandomTriangles) {
    r.SetFragmentShader<FragShaderNone>();
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> coord(-40, 40 * 16);
    int drawn = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        ClipVertex a = V(coord(rng), coord(rng)), b = V(coord(rng), coord(rng)), c = V(coord(rng), coord(rng));
        // Snap some vertices to whole pixels and shared rows to hit the ties.
        if (iter % 3 == 0) {
            a.x &= ~15;
            b.y = a.y;
        }
        if (iter % 5 == 0) {
            c.x = a.x;
        }
        int64_t area = DoubledArea(a, b, c);
        if (area < 0) std::swap(b, c);
        area = area < 0 ? -area : area;
        Clear();
        r.SubmitTriangle(&a, &b, &c);
        const ClipVertex* p[3] = {&a, &b, &c};
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                bool expect = area > 15 && Covered(p, x, y);
                ASSERT_EQ(Pixel(x, y) != 0, expect) << "triangle " << iter << " pixel " << x << "," << y;
            }
        }
        drawn += area > 15;
    }
    EXPECT_GT(drawn, 2500);
}

TEST_F(Triangle, SharedEdgesOfAMeshAreDrawnOnce) {
    r.SetFragmentShader<FragShaderNone>();
    std::mt19937 rng(99);
    std::uniform_int_distribution<int32_t> jitter(-60, 60);
    const int N = 8, CELL = 24 * 16;
    ClipVertex grid[N + 1][N + 1];
    for (int j = 0; j <= N; ++j)
        for (int i = 0; i <= N; ++i) {
            bool inner = i > 0 && i < N && j > 0 && j < N;
            grid[j][i] = V(16 + i * CELL + (inner ? jitter(rng) : 0), 16 + j * CELL + (inner ? jitter(rng) : 0));
        }
    std::vector<int> count(W * H, 0);
    auto drawCounted = [&](const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
        Clear();
        // Submit counter-clockwise on the screen.
        if (DoubledArea(a, b, c) > 0)
            r.SubmitTriangle(&a, &b, &c);
        else
            r.SubmitTriangle(&a, &c, &b);
        for (int k = 0; k < W * H; ++k) count[k] += color[k] != 0;
    };
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            drawCounted(grid[j][i], grid[j + 1][i], grid[j][i + 1]);
            drawCounted(grid[j][i + 1], grid[j + 1][i], grid[j + 1][i + 1]);
        }
    int lo = 1, hi = 1 + N * CELL / 16;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool inside = x >= lo && x < hi && y >= lo && y < hi;
            ASSERT_EQ(count[y * W + x], inside ? 1 : 0) << x << "," << y;
        }
}

TEST_F(Triangle, SubdividedPathCoversTheSamePixels) {
    std::vector<uint16_t> tex(64 * 64);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = (uint16_t)(i | 1);
    RenderBindTexture(tex.data(), 64, 64);
    RenderSetColorKey(0, 0);
    r.SetFragmentShader<FragShaderTD>();
    ClipVertex a = V(100, 50, 0x100000, 0x10000, {0, 0}), b = V(300, 2000, 0x200000, 0x10000, {0, 0x10000}),
               c = V(3000, 400, 0x300000, 0x10000, {0x10000, 0});
    r.SubmitTriangle(&a, &b, &c);
    std::vector<uint16_t> affine = color, affineDepth = depth;
    Clear();
    r.subdivisionEnabled = 1;
    r.areaThreshold = 0;
    r.SubmitTriangle(&a, &b, &c);
    int differing = 0;
    for (int k = 0; k < W * H; ++k) {
        ASSERT_EQ(color[k] != 0, affine[k] != 0) << k;
        // With w = 1 everywhere both paths interpolate the same plane.
        differing += color[k] != affine[k];
        ASSERT_NEAR(depth[k], affineDepth[k], 1) << k;
    }
    EXPECT_LT(differing, CountWritten() / 20);
    // A threshold above the area sends the triangle to the affine fill.
    Clear();
    r.areaThreshold = 0x7FFFFFFF;
    r.SubmitTriangle(&a, &b, &c);
    EXPECT_EQ(color, affine);
}

TEST_F(Triangle, PerspectivePathDividesByW) {
    // u goes 0 -> 1 from left to right while w goes 1 -> 3: at the screen
    // midpoint the perspective-correct u is 1/4, the affine one 1/2.
    std::vector<uint16_t> tex(65);
    for (int i = 0; i < 65; ++i) tex[i] = (uint16_t)(i + 1);
    RenderBindTexture(tex.data(), 65, 1);
    r.SetFragmentShader<FragShaderT>();
    r.subdivisionEnabled = 1;
    ClipVertex a = V(0, 0, 0, 0x10000, {0, 0}), b = V(0, 64 * 16, 0, 0x10000, {0, 0}),
               c = V(128 * 16, 0, 0, 0x30000, {0xFFFF, 0});
    r.SubmitTriangle(&a, &b, &c);
    int mid = Pixel(64, 0) - 1;  // column = u * 64
    EXPECT_NEAR(mid, 16, 1);
}

// --- spans ------------------------------------------------------------------

class Span : public RasterTest {
protected:
    swr::TriangleGradients g = {};
    swr::TriangleEdge left = {}, right = {};
    void SetUp() override {
        RasterTest::SetUp();
        left.gradients = &g;
        right.gradients = &g;
    }
};

TEST_F(Span, DepthStepsOfBlocksAndLastBlock) {
    g.dx[1] = 0x10000;
    struct Case {
        int n;
        std::vector<uint16_t> depths;
    };
    const Case cases[] = {
        {3, {0, 0, 1}},
        {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {19, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 17}},
    };
    for (const Case& c : cases) {
        Clear();
        right.x = c.n;
        swr::RasterizeSpan<FragShaderD>(left, right, 0, W);
        for (int x = 0; x < c.n; ++x) EXPECT_EQ(Depth(x, 0), c.depths[x]) << c.n << " @" << x;
        EXPECT_EQ(Depth(c.n, 0), 0xFFFF);
    }
}

TEST_F(Span, EmptyAndFullyClippedRows) {
    left.x = 10;
    right.x = 10;
    swr::RasterizeSpan<FragShaderNone>(left, right, 0, W);
    right.x = 5;
    swr::RasterizeSpan<FragShaderNone>(left, right, 0, W);
    right.x = 20;
    swr::RasterizeSpan<FragShaderNone>(left, right, 30, W);
    swr::RasterizeSpan<FragShaderNone>(left, right, 0, 10);
    EXPECT_EQ(CountWritten(), 0);
    swr::RasterizeSpan<FragShaderNone>(left, right, 12, 15);
    EXPECT_EQ(Written(), (Pixels{{12, 0}, {13, 0}, {14, 0}}));
}

TEST_F(Span, ClippedStartTakesExactValuesAtTheClipEdge) {
    // q = 1.0 constant, u * q rising 0x100 per pixel, a 256-texel-wide texture.
    std::vector<uint16_t> tex(256);
    for (int i = 0; i < 256; ++i) tex[i] = (uint16_t)(i + 1);
    RenderBindTexture(tex.data(), 256, 1);
    left.values[0] = 0x10000;
    left.values[2] = 0;
    g.dx[2] = 0x100;
    right.x = 40;
    swr::RasterizeSpan<FragShaderT>(left, right, 7, W);
    EXPECT_EQ(Pixel(6, 0), 0);
    for (int x = 7; x < 40; ++x) EXPECT_EQ(Pixel(x, 0), ((x * 0x100 * 255) >> 16) + 1) << x;
}

// --- lines ------------------------------------------------------------------

using Line = Triangle;

TEST_F(Line, EndpointsAndDirection) {
    r.SetFragmentShader<FragShaderNone>();
    ClipVertex a = V(0x10, 0x20), b = V(0x1F, 0x2F);
    r.SubmitLine(&a, &b);
    EXPECT_EQ(CountWritten(), 0);
    ClipVertex p = V(2 * 16, 5 * 16), q = V(6 * 16, 5 * 16);
    r.SubmitLine(&p, &q);
    EXPECT_EQ(Written(), (Pixels{{3, 5}, {4, 5}, {5, 5}, {6, 5}}));
    Clear();
    r.SubmitLine(&q, &p);
    EXPECT_EQ(Written(), (Pixels{{2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    Clear();
    ClipVertex o = V(0, 0), d = V(48, 48);
    r.SubmitLine(&o, &d);
    EXPECT_EQ(Written(), (Pixels{{1, 1}, {2, 2}, {3, 3}}));
}

TEST_F(Line, MinorCoordinateRoundsDown) {
    r.SetFragmentShader<FragShaderNone>();
    ClipVertex a = V(0, 100 * 16), b = V(10 * 16, 103 * 16), c = V(10 * 16, 97 * 16);
    r.SubmitLine(&a, &b);
    const int rows[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3};
    for (int i = 0; i < 10; ++i) EXPECT_NE(Pixel(i + 1, 100 + rows[i]), 0) << i;
    EXPECT_EQ(CountWritten(), 10);
    Clear();
    r.SubmitLine(&a, &c);
    const int down[] = {-1, -1, -1, -2, -2, -2, -3, -3, -3, -3};
    for (int i = 0; i < 10; ++i) EXPECT_NE(Pixel(i + 1, 100 + down[i]), 0) << i;
}

TEST_F(Line, DepthStepsExactly) {
    r.SetFragmentShader<FragShaderD>();
    ClipVertex a = V(4 * 16, 0, 0x10000000), b = V(4 * 16, 4 * 16, 0x50000000);
    r.SubmitLine(&a, &b);
    EXPECT_EQ(Depth(4, 0), 0xFFFF);
    EXPECT_EQ(Depth(4, 1), 0x2000);
    EXPECT_EQ(Depth(4, 2), 0x3000);
    EXPECT_EQ(Depth(4, 3), 0x4000);
    EXPECT_EQ(Depth(4, 4), 0x5000);
}

TEST_F(Line, ClipsPixelByPixelAndSkipsRows) {
    r.SetFragmentShader<FragShaderNone>();
    r.SetClipRect(2, 2, 3, 100);
    ClipVertex a = V(0, 3 * 16), b = V(10 * 16, 3 * 16);
    r.SubmitLine(&a, &b);
    EXPECT_EQ(Written(), (Pixels{{2, 3}, {3, 3}, {4, 3}}));
    Clear();
    ClipVertex c = V(-100 * 16, 16), d = V(100 * 16, 16);  // above clipY0
    r.SubmitLine(&c, &d);
    EXPECT_EQ(CountWritten(), 0);
    r.SetClipRect(0, 0, W, H);
    r.rowSkipMask = 1;
    ClipVertex e = V(16, 0), f = V(32, 8 * 16);
    r.SubmitLine(&e, &f);
    for (auto px : Written()) EXPECT_EQ(px.second % 2, 0);
    EXPECT_EQ(CountWritten(), 4);
}

TEST_F(Line, ColorsReachTheEndValue) {
    r.SetFragmentShader<FragShaderC>();
    ClipVertex a = V(0, 0, 0, 0x10000, {0, 0, 0}), b = V(7 * 16, 0, 0, 0x10000, {0x10000, 0x10000, 0x10000});
    r.SubmitLine(&a, &b);
    EXPECT_EQ(Pixel(7, 0), 0xFFFF);
}

TEST_F(Triangle, EdgeStartValuesFollowThePlaneOnFlatEdges) {
    // A long flat left edge: its start pixel lies 281 pixels from its upper
    // vertex, and 281 pixels of a steep depth slope overflow 32 bits.
    r.SetFragmentShader<FragShaderD>();
    ClipVertex a = V(4800, 1, 0x12C00000), b = V(0, 17, 0), c = V(4800, 17, 0x12C00000);
    if (DoubledArea(a, b, c) < 0) std::swap(b, c);
    r.SubmitTriangle(&a, &b, &c);
    int written = 0;
    for (int x = 0; x < 300; ++x) {
        if (Pixel(x, 1) == 0) continue;
        ++written;
        EXPECT_NEAR(Depth(x, 1), 16 * x, 1) << x;  // z = X * 0x100000
    }
    EXPECT_GT(written, 250);
}

TEST_F(Triangle, RowsAboveTheClipRectangleAreSkippedExactly) {
    // The rows below clipY0 must come out exactly as in an unclipped draw.
    std::vector<uint16_t> tex(64 * 64);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = (uint16_t)(i * 2654435761u >> 7);
    RenderBindTexture(tex.data(), 64, 64);
    RenderSetColorKey(0, 0);
    r.SetFragmentShader<FragShaderTCD>();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> coord(-2000, 3000), val(0, 0x3FFFFFFF);
    for (int iter = 0; iter < 200; ++iter) {
        ClipVertex v[3];
        for (ClipVertex& p : v)
            p = V(coord(rng), coord(rng), val(rng), 0x10000,
                  {val(rng) >> 8, val(rng) >> 8, val(rng) >> 14, val(rng) >> 14, val(rng) >> 14});
        if (DoubledArea(v[0], v[1], v[2]) < 0) std::swap(v[1], v[2]);
        Clear();
        r.SetClipRect(0, 0, W, H);
        r.SubmitTriangle(&v[0], &v[1], &v[2]);
        std::vector<uint16_t> full = color, fullDepth = depth;
        Clear();
        r.SetClipRect(0, 57, W, H);
        r.SubmitTriangle(&v[0], &v[1], &v[2]);
        for (int y = 57; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                ASSERT_EQ(Pixel(x, y), full[y * W + x]) << iter << " " << x << "," << y;
                ASSERT_EQ(Depth(x, y), fullDepth[y * W + x]) << iter << " " << x << "," << y;
            }
    }
}
