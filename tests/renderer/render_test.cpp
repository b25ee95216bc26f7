// Render front end: state setters, matrix stack, projections, primitive
// lists, render objects, and whole draws from floats to pixels.
#include "raster_fixture.h"
#include "renderer/fixed_math.h"

using Front = RasterTest;
using Pixels = std::vector<std::pair<int, int>>;

// Compares all sixteen entries with IdentityMatrix exactly.
static bool IsIdentity(const FixedMatrix& m) {
    FixedMatrix id = IdentityMatrix();
    for (int i = 0; i < 16; ++i)
        if (m.m[i] != id.m[i]) return false;
    return true;
}

TEST_F(Front, AttachResetsState) {
    // Builds up state that attaching must clear: depth test, an object table with a current
    // object, a custom key and subdivision.
    RenderEnableDepthTest(5);
    EXPECT_EQ(renderState.depthTestEnabled, 1);
    RenderAllocObjects(2);
    RenderBeginObject(1);
    RenderSetColorKey(0x1234, 0);
    renderState.rasterizer.subdivisionEnabled = 1;
    // The three-argument attach resets all of it, including subdivision, which InitRenderStatics
    // leaves on.
    RenderAttachFrame(color.data(), depth.data(), W);
    EXPECT_EQ(renderState.depthTestEnabled, 0);
    EXPECT_EQ(renderState.currentObject, -1);
    EXPECT_EQ(renderState.objects.count, 0);
    EXPECT_EQ(renderState.objects.data, nullptr);
    EXPECT_EQ(renderState.colorKey, 0xF810);
    EXPECT_EQ(renderState.colorKeyEnabled, 1);
    EXPECT_EQ(renderState.rasterizer.subdivisionEnabled, 0);
    uint16_t other[4];
    // RenderSetTargets only swaps the buffers: the stride set by the attach stays W.
    RenderSetTargets(other, other + 2);
    EXPECT_EQ(renderState.colorBuffer, other);
    EXPECT_EQ(renderState.stride, W);
}

TEST(FrontStart, NoObjectIsCurrentBeforeAttach) {
    InitRenderStatics();
    EXPECT_EQ(renderState.currentObject, -1);
    EXPECT_EQ(renderState.rasterizer.subdivisionEnabled, 1);
    // The object table's first reservation is 512 records, growing by 128.
    EXPECT_EQ(renderState.objects.initialCapacity, 512);
    EXPECT_EQ(renderState.objects.growthStep, 128);
}

TEST_F(Front, CullFaceAndViewport) {
    // 0x404 and 0x405 are the GL front and back face values and select modes 2 and 1; 0 and 0x408
    // give mode 0, which keeps both windings.
    const std::pair<int, int> modes[] = {{0x404, 2}, {0x405, 1}, {0, 0}, {0x408, 0}};
    for (auto m : modes) {
        RenderCullFace(m.first);
        EXPECT_EQ(renderState.geometry.cullMode, m.second);
    }
    // RenderViewport sets both the rasterizer's clamped clip rectangle and the geometry's
    // unclamped centre: -10 + 50 = 40 and -20 + 25 = 5.
    RenderViewport(-10, -20, 100, 50);
    EXPECT_EQ(r.clipX0, 0);
    EXPECT_EQ(r.clipY0, 0);
    EXPECT_EQ(r.clipX1, 90);
    EXPECT_EQ(r.clipY1, 30);
    EXPECT_EQ(renderState.geometry.centerX, 40 << 16);
    EXPECT_EQ(renderState.geometry.centerY, 5 << 16);
    EXPECT_EQ(renderState.geometry.halfWidth, 50);
    EXPECT_EQ(renderState.geometry.halfHeight, 25);
}

TEST_F(Front, TextureBinding) {
    uint16_t tex[4] = {};
    RenderBindTexture(tex, 2, 2);
    EXPECT_EQ(renderState.texture, tex);
    // A zero or negative dimension leaves nothing to sample, so the binding is dropped.
    for (auto size : {std::pair<int, int>{0, 2}, {2, 0}, {-1, 5}}) {
        RenderBindTexture(tex, size.first, size.second);
        EXPECT_EQ(renderState.texture, nullptr);  // nothing to sample: unbound
    }
    RenderBindTexture(nullptr, 0, 0);
    EXPECT_EQ(renderState.texture, nullptr);
}

TEST_F(Front, MatrixStack) {
    RenderLoadIdentity();
    // Popping at the bottom stays at 0, and pushing past the last level stops at 15, a depth of
    // sixteen.
    RenderPopMatrix();
    EXPECT_EQ(renderState.matrixTop, 0);
    for (int i = 0; i < 16; ++i) RenderPushMatrix();
    EXPECT_EQ(renderState.matrixTop, 15);
    while (renderState.matrixTop > 0) RenderPopMatrix();
    // Push copies the top, MultMatrix changes only the new top, and Pop restores the earlier
    // matrix byte for byte.
    FixedMatrix before = renderState.modelview[0];
    RenderPushMatrix();
    const float scale[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    RenderMultMatrix(scale);
    EXPECT_EQ(renderState.modelview[1].m[0], 3 << 16);
    RenderPopMatrix();
    EXPECT_EQ(0, memcmp(&before, &renderState.modelview[0], sizeof before));
}

TEST_F(Front, MultMatrixIsColumnMajorOnTheRight) {
    RenderLoadIdentity();
    // Float arrays are column-major while m is row-major, so floats 12 to 14 become the
    // translation in m[3], m[7] and m[11].
    const float rot[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};  // 90 degrees, then translate
    RenderMultMatrix(rot);
    FixedMatrix t = renderState.modelview[0];
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    // Multiplying a translation on the right leaves columns 0 to 2 alone and adds row times (1, 2,
    // 3) to column 3, computed here in 64 bits.
    RenderMultMatrix(move);
    const FixedMatrix& m = renderState.modelview[0];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[4 * r + c], t.m[4 * r + c]);
        int64_t col3 = (int64_t)t.m[4 * r + 3] + t.m[4 * r] * 1LL + t.m[4 * r + 1] * 2LL + t.m[4 * r + 2] * 3LL;
        EXPECT_EQ(m.m[4 * r + 3], col3) << r;
    }
    EXPECT_EQ(t.m[1], -0x10000);  // element (0, 1) is float number 4
    EXPECT_EQ(t.m[3], 5 << 16);
}

TEST_F(Front, Projections) {
    // Degenerate inputs leave the projection at identity: equal near and far, a zero angle, a zero
    // aspect, equal left and right, or equal near and far in a frustum.
    RenderPerspective(60, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(IsIdentity(renderState.projection));
    RenderPerspective(0, 1.0f, 1.0f, 10.0f);
    EXPECT_TRUE(IsIdentity(renderState.projection));
    RenderPerspective(60, 0.0f, 1.0f, 10.0f);
    EXPECT_TRUE(IsIdentity(renderState.projection));
    RenderOrtho(5, 5, 0, 240, -1, 1);
    EXPECT_TRUE(IsIdentity(renderState.projection));
    RenderFrustum(-1, 1, -1, 1, 2, 2);
    EXPECT_TRUE(IsIdentity(renderState.projection));

    RenderPerspective(90, 1.333f, 1, 100);
    // Half angle 45.0 -> a = (2949120 * 1143) >> 16 = 51435.
    int32_t a = (int32_t)(((int64_t)2949120 * 1143) >> 16);
    EXPECT_EQ(a, 51435);
    // The cotangent is cos / sin of the half angle in 16.16; m[0] divides it further by the
    // aspect.
    int32_t cot = (int32_t)((int64_t)FixedCos(a) * 65536 / FixedSin(a));
    const FixedMatrix& p = renderState.projection;
    EXPECT_EQ(p.m[5], cot);
    EXPECT_EQ(p.m[0], (int32_t)((int64_t)cot * 65536 / FloatToFixed(1.333f)));
    // m[10] is -(far + near) / (far - near) = -101 / 99 and m[11] is -2 * far * near / (far -
    // near); m[14] = -1 copies -z into w and m[15] drops the input w.
    EXPECT_EQ(p.m[10], (int32_t)((int64_t)-(101 << 16) * 65536 / (99 << 16)));
    EXPECT_EQ(p.m[11], (int32_t)((int64_t)FixedMul(-2 * 65536, 100 << 16) * 65536 / (99 << 16)));
    EXPECT_EQ(p.m[14], -0x10000);
    EXPECT_EQ(p.m[15], 0);

    RenderOrtho(0, 320, 240, 0, -1, 1);
    // For left 0, right 320, bottom 240, top 0: 2 / 320 is 409.6, truncated to 409, and 2 / -240
    // is -546.13, truncated toward zero; the offsets -(r + l) / (r - l) and -(t + b) / (t - b)
    // give -1 and +1.
    EXPECT_EQ(renderState.projection.m[0], 409);   // 2/320 truncated
    EXPECT_EQ(renderState.projection.m[5], -546);  // 2/-240 towards zero
    EXPECT_EQ(renderState.projection.m[3], -0x10000);
    EXPECT_EQ(renderState.projection.m[7], 0x10000);
    EXPECT_EQ(renderState.projection.m[10], -0x10000);
}

TEST_F(Front, LookAt) {
    // The eye at the origin looking down -z with y up gives identity, replacing whatever was
    // there.
    renderState.modelview[0].m[0] = 12345;
    RenderLookAt(0, 0, 0, 0, 0, -1, 0, 1, 0);
    EXPECT_TRUE(IsIdentity(renderState.modelview[0]));
    // Far centres used to overflow the squared length; the direction is the same.
    for (float far : {-1000.0f, -30000.0f}) {
        RenderLookAt(0, 0, 0, 0, 0, far, 0, 1, 0);
        FixedMatrix id = IdentityMatrix();
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(renderState.modelview[0].m[i], id.m[i], 4) << far << " @" << i;
    }
    // Looking down -x from (2, 0, 0): the eye's translation is folded in.
    RenderLookAt(2, 0, 0, 1, 0, 0, 0, 1, 0);
    const FixedMatrix& m = renderState.modelview[0];
    EXPECT_NEAR(m.m[2], -0x10000, 64);   // s = f x up = (0, 0, -1)
    EXPECT_NEAR(m.m[5], 0x10000, 64);    // u = (0, 1, 0)
    EXPECT_NEAR(m.m[8], 0x10000, 64);    // -f = (1, 0, 0)
    EXPECT_NEAR(m.m[11], -0x20000, 64);  // -f . eye
}

TEST_F(Front, ObjectAllocationGrowth) {
    // The first allocation reserves initialCapacity and returns the first new record's number, 0.
    EXPECT_EQ(RenderAllocObjects(3), 0);
    EXPECT_EQ(renderState.objects.capacity, 512);
    // 603 records no longer fit in 512, so capacity grows by one step to 640, and the call returns
    // the previous count, 3.
    EXPECT_EQ(RenderAllocObjects(600), 3);
    EXPECT_EQ(renderState.objects.capacity, 640);
    EXPECT_EQ(renderState.objects.count, 603);
    // A negative count allocates nothing and returns the current count.
    EXPECT_EQ(RenderAllocObjects(-5), 603);
    EXPECT_EQ(renderState.objects.count, 603);
}

namespace {
std::vector<int32_t> StoredIndices(int type, int count) {
    // Records one draw of count vertices, four zero floats each, into a new object instead of
    // drawing it, then returns the indices stored for it.
    int n = RenderAllocObjects(1);
    std::vector<float> data(count * 4, 0.0f);
    RenderBeginObject(n);
    RenderDrawPrimitives(type, count, data.data(), 0, 0, 0, 0, 0);
    RenderEndObject();
    const RenderObject& o = renderState.objects[n];
    EXPECT_EQ(o.vertexList.count, count);
    return std::vector<int32_t>(o.indexList.data, o.indexList.data + o.indexList.count);
}
}  // namespace

TEST_F(Front, PrimitiveTypesFormTriangles) {
    // Type 6 fans from vertex 0, type 4 takes whole triples and drops leftovers, type 5 swaps the
    // order of every other triangle, and type 7 stores no indices; a two-vertex fan stores none
    // either.
    EXPECT_EQ(StoredIndices(6, 4), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(StoredIndices(6, 2), (std::vector<int32_t>{}));
    EXPECT_EQ(StoredIndices(4, 7), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(StoredIndices(5, 5), (std::vector<int32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4}));
    EXPECT_EQ(StoredIndices(7, 5), (std::vector<int32_t>{}));
    EXPECT_EQ(CountWritten(), 0);  // stored, never drawn
}

TEST_F(Front, VertexLayouts) {
    int n = RenderAllocObjects(1);
    RenderBeginObject(n);
    // 2D polygon: x, y, u, v, r, g, b, a.
    const float poly[8] = {1, 2, 0.25f, 0.5f, 0.5f, 0.75f, 1, 9};
    // Flags (0, 0, 1, 1, 1) read eight floats per vertex; z stays 0.
    RenderDrawPrimitives(6, 1, poly, 0, 0, 1, 1, 1);
    FixedVertex v = renderState.objects[n].vertexList[0];
    EXPECT_EQ(v.x, 1 << 16);
    EXPECT_EQ(v.y, 2 << 16);
    EXPECT_EQ(v.z, 0);
    EXPECT_EQ(v.u, 0x4000);
    EXPECT_EQ(v.v, 0x8000);
    EXPECT_EQ(v.r, 0x8000);
    EXPECT_EQ(v.g, 0xC000);
    EXPECT_EQ(v.b, 0x10000);
    // Sprite: x, y, u, v, white; second vertex starts 4 floats on.
    const float sprite[8] = {1, 2, 0.25f, 0.5f, 3, 4, 0.75f, 1};
    // Flags (0, 0, 1, 0, 0) read four floats per vertex, so vertex 1 starts at float 4, and the
    // colour is white.
    RenderDrawPrimitives(6, 2, sprite, 0, 0, 1, 0, 0);
    v = renderState.objects[n].vertexList[1];
    EXPECT_EQ(v.x, 3 << 16);
    EXPECT_EQ(v.u, 0xC000);
    EXPECT_EQ(v.r, 0x10000);
    EXPECT_EQ(v.b, 0x10000);
    // Mesh: x, y, z, nx, ny, nz, u, v, r, g, b, a with colour slot skipped.
    const float mesh[24] = {1, 2, 3, 0, 0, 1, 0.5f, 0.25f, 0, 0, 0, 0,
                            4, 5, 6, 1, 0, 0, 0.125f, 1, 0, 0, 0, 0};
    // Flags (1, 1, 1, 0, 1) read twelve floats; the colour floats are skipped in favour of white,
    // and hasNormals is set.
    RenderDrawPrimitives(4, 2, mesh, 1, 1, 1, 0, 1);
    v = renderState.objects[n].vertexList[1];
    EXPECT_EQ(v.z, 6 << 16);
    EXPECT_EQ(v.nx, 1 << 16);
    EXPECT_EQ(v.u, 0x2000);
    EXPECT_EQ(v.r, 0x10000);
    EXPECT_EQ(renderState.objects[n].hasNormals, 1);
    // Count 0 empties the record and sets its flags.
    RenderDrawPrimitives(4, 0, mesh, 1, 0, 0, 0, 1);
    EXPECT_EQ(renderState.objects[n].vertexList.count, 0);
    EXPECT_EQ(renderState.objects[n].hasNormals, 0);
    RenderEndObject();
}

TEST_F(Front, ObjectNumbersOutsideTheTableAreIgnored) {
    RenderAllocObjects(2);
    // A number past the two allocated records is echoed back but does not become current.
    EXPECT_EQ(RenderBeginObject(5), 5);
    EXPECT_EQ(RenderBeginObject(-1), -1);
    EXPECT_EQ(renderState.currentObject, -1);
    // Negative starts, starts past the table and counts that would overflow start + count all draw
    // nothing.
    RenderDrawObjects(-3, 10);  // nothing to draw, nothing touched
    RenderDrawObjects(1000000, 5);
    RenderDrawObjects(0, 0x7FFFFFFF);
    EXPECT_EQ(CountWritten(), 0);
}

TEST(FrontStart, NothingIsDrawnBeforeAFrameIsAttached) {
    InitRenderStatics();
    RenderViewport(0, 0, 320, 240);
    RenderOrtho(0, 320, 240, 0, -1, 1);
    RenderCullFace(0);
    const float tri[12] = {0, 0, 0, 0, 0, 100, 0, 0, 100, 0, 0, 0};
    RenderDrawPrimitives(6, 3, tri, 0, 0, 0, 0, 0);  // would write through a null buffer
    // The viewport is clamped to a zero-sized frame, leaving an empty clip rectangle.
    EXPECT_EQ(renderState.rasterizer.clipX1, 0);
    EXPECT_EQ(renderState.rasterizer.clipY1, 0);
}

// The 2D device's view: y grows downwards, 1 unit = 1 pixel.
class TwoD : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        // Mode 2 with a y-down ortho view where one unit is one pixel.
        RenderCullFace(0x404);
        RenderLoadIdentity();
        RenderEnableDepthTest(0);
        RenderViewport(0, 0, W, H);
        RenderOrtho(0, W, H, 0, -1.0f, 1.0f);
    }
    // Draws a solid quad as a four-vertex polygon of eight floats per vertex: position, zero u and
    // v, the colour and alpha 1.
    void Rect(float x0, float y0, float x1, float y1, float r, float g, float b) {
        // Counter-clockwise on the screen: the 2D view culls the other winding.
        const float poly[32] = {x0, y0, 0, 0, r, g, b, 1, x0, y1, 0, 0, r, g, b, 1,
                                x1, y1, 0, 0, r, g, b, 1, x1, y0, 0, 0, r, g, b, 1};
        RenderDrawPrimitives(6, 4, poly, 0, 0, 0, 1, 1);
    }
};

TEST_F(TwoD, FilledPolygonCoversItsRectangleExactly) {
    Rect(10, 20, 50, 60, 1, 0, 0);
    // Coverage is half-open: columns 10 to 49 and rows 20 to 59, nothing on the right or bottom
    // edge; red 1, 0, 0 packs to 0xF800.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            bool inside = x >= 10 && x < 50 && y >= 20 && y < 60;
            ASSERT_EQ(Pixel(x, y), inside ? 0xF800 : 0) << x << "," << y;
        }
    // Clockwise on the screen is a GL front face, culled by 0x404.
    Clear();
    const float rev[32] = {10, 20, 0, 0, 0, 1, 0, 1, 50, 20, 0, 0, 0, 1, 0, 1,
                           50, 60, 0, 0, 0, 1, 0, 1, 10, 60, 0, 0, 0, 1, 0, 1};
    RenderDrawPrimitives(6, 4, rev, 0, 0, 0, 1, 1);
    EXPECT_EQ(CountWritten(), 0);
}

TEST_F(TwoD, WholeScreenAndBeyond) {
    // Everything beyond the screen is clipped away, and every pixel turns blue, 0x001F.
    Rect(-100, -100, 1000, 1000, 0, 0, 1);
    EXPECT_EQ(CountWritten(), W * H);
    EXPECT_EQ(Pixel(319, 239), 0x001F);
}

TEST_F(TwoD, TexturedSpriteWithColorKey) {
    // 4x4 texture, stored row 0 first; texel (c, r) = 0x0100 * r + c + 1; one keyed texel.
    std::vector<uint16_t> tex(16);
    for (int rr = 0; rr < 4; ++rr)
        for (int c = 0; c < 4; ++c) tex[rr * 4 + c] = (uint16_t)(0x100 * rr + c + 1);
    tex[3 * 4 + 0] = 0xF810;
    RenderBindTexture(tex.data(), 4, 4);
    // Flags (0, 0, 1, 0, 0): x, y, u, v per vertex, a 40-pixel square with u and v running from 0
    // to 1.
    const float quad[16] = {0, 0, 0, 0, 0, 40, 0, 1, 40, 40, 1, 1, 40, 0, 1, 0};
    RenderDrawPrimitives(6, 4, quad, 0, 0, 1, 0, 0);
    // u = 0 and v = 0 read the last stored row; the corner texel is keyed.
    EXPECT_EQ(Pixel(0, 0), 0);
    EXPECT_EQ(Pixel(39, 0), 0x0300 + 3);  // u -> 1: column 2 of 0..3
    EXPECT_EQ(Pixel(39, 39), 0x0100 + 3);  // v -> 1: row 1
    EXPECT_EQ(Pixel(39, 20), 0x0200 + 3);
    int keyed = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) keyed += Pixel(x, y) == 0;
    // The keyed texel covers part of one corner, between 100 and 400 pixels left at the background
    // 0.
    EXPECT_GT(keyed, 100);
    EXPECT_LT(keyed, 40 * 40 / 4);
    // Unbound texture: the same sprite draws white.
    Clear();
    RenderBindTexture(nullptr, 0, 0);
    RenderDrawPrimitives(6, 4, quad, 0, 0, 1, 0, 0);
    EXPECT_EQ(Pixel(0, 0), 0xFFFF);
    // 1600 is the whole 40 by 40 square.
    EXPECT_EQ(CountWritten(), 1600);
}

// Whether the depth buffer needs its per-frame clear: only a depth-tested
// draw (or another buffer) makes it dirty again.
TEST_F(TwoD, DepthNeedsClearingOnlyAfterDepthTestedDrawing) {
    uint16_t other[4];
    EXPECT_TRUE(RenderDepthNeedsClear(depth.data()));  // attached: contents unknown
    RenderDepthCleared();
    EXPECT_FALSE(RenderDepthNeedsClear(depth.data()));
    EXPECT_TRUE(RenderDepthNeedsClear(other));
    Rect(10, 20, 50, 60, 1, 0, 0);  // no depth test
    EXPECT_FALSE(RenderDepthNeedsClear(depth.data()));
    RenderEnableDepthTest(1);
    Rect(10, 20, 50, 60, 1, 0, 0);
    EXPECT_LT(Depth(30, 40), 0xFFFF);
    EXPECT_TRUE(RenderDepthNeedsClear(depth.data()));
    RenderDepthCleared();
    RenderSetTargets(color.data(), depth.data());  // the same buffers after a flip
    EXPECT_FALSE(RenderDepthNeedsClear(depth.data()));
    // Switching to another depth buffer and back leaves the original marked dirty again.
    RenderSetTargets(color.data(), other);
    RenderSetTargets(color.data(), depth.data());
    EXPECT_TRUE(RenderDepthNeedsClear(depth.data()));
}

TEST_F(TwoD, HugeViewportNeverWritesOutsideTheBuffers) {
    // A small target inside a larger allocation with guard values around it.
    const int w = 40, h = 30, guard = 1000;
    bool filled = false;
    // Guard zones of 1000 values filled with 0xABCD sit on both sides of the 40 by 30 target.
    std::vector<uint16_t> big(guard + w * h + guard, 0xABCD), bigDepth(guard + w * h + guard, 0xABCD);
    for (int i = guard; i < guard + w * h; ++i) big[i] = 0, bigDepth[i] = 0xFFFF;
    RenderAttachFrame(big.data() + guard, bigDepth.data() + guard, w, h);
    // Viewports far larger than the frame, one with a negative origin, each drawn with and without
    // the depth test.
    for (auto vp : {std::array<int, 4>{-100, -100, 400, 300}, {-1000, -1000, 5000, 5000}, {0, 0, 100000, 100000}, {-50, 10, 60, 2000}}) {
        RenderViewport(vp[0], vp[1], vp[2], vp[3]);
        RenderOrtho(0, w, h, 0, -1, 1);
        RenderEnableDepthTest(1);
        Rect(-5000, -5000, 5000, 5000, 1, 1, 1);
        RenderEnableDepthTest(0);
        Rect(-5000, -5000, 5000, 5000, 1, 1, 1);
        // Only the first viewport checks that drawing reached the first and last pixels of the
        // target.
        if (vp[0] == -100) filled = big[guard] == 0xFFFF && big[guard + w * h - 1] == 0xFFFF;
    }
    for (int i = 0; i < guard; ++i) {
        ASSERT_EQ(big[i], 0xABCD);
        ASSERT_EQ(big[guard + w * h + i], 0xABCD);
        ASSERT_EQ(bigDepth[i], 0xABCD);
        ASSERT_EQ(bigDepth[guard + w * h + i], 0xABCD);
    }
    EXPECT_TRUE(filled);
}

// The 3D device's path: perspective, look-at, depth test, stored objects.
class ThreeD : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        // A 90-degree vertical field at 4:3, with the eye at z = 5 looking at the origin.
        RenderPerspective(90, 4.0f / 3.0f, 1, 100);
        RenderEnableDepthTest(1);
        // Mode 2 keeps triangles that run counter-clockwise on the screen,
        // the winding these quads are built with.
        RenderCullFace(0x404);
        RenderLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    }
    // Stores a square of side 2 * half at depth z as a new object and returns its number. The
    // object holds six vertices, corners 0-1-2 and 0-2-3, each with position, normal, u, v and
    // colour.
    int Quad(float z, float half, float r, float g, float b) {
        int n = RenderAllocObjects(1);
        const float v[4][12] = {{-half, -half, z, 0, 0, 1, 0, 0, r, g, b, 1},
                                {half, -half, z, 0, 0, 1, 1, 0, r, g, b, 1},
                                {half, half, z, 0, 0, 1, 1, 1, r, g, b, 1},
                                {-half, half, z, 0, 0, 1, 0, 1, r, g, b, 1}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        float data[6 * 12];
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 12; ++k) data[i * 12 + k] = v[order[i]][k];
        RenderBeginObject(n);
        RenderDrawPrimitives(4, 6, data, 1, 1, 1, 1, 1);
        RenderEndObject();
        return n;
    }
};

TEST_F(ThreeD, NearerSurfaceWinsWhateverTheOrder) {
    // The red quad at z = 1 is 4 from the eye; the blue one at z = -1 is larger and farther.
    int nearQuad = Quad(1, 1, 1, 0, 0);
    int farQuad = Quad(-1, 3, 0, 0, 1);
    RenderDrawObjects(nearQuad, 1);
    RenderDrawObjects(farQuad, 1);
    std::vector<uint16_t> first = color;
    EXPECT_EQ(Pixel(160, 120), 0xF800);
    EXPECT_EQ(Pixel(160, 70), 0x001F);  // only the large far quad reaches here
    Clear();
    RenderDrawObjects(farQuad, 1);
    RenderDrawObjects(nearQuad, 1);
    // The depth test makes the image the same whatever the draw order.
    EXPECT_EQ(color, first);
    // The projected size: the near quad at distance 4 spans 2 / (4 * tan 45) of the half-height.
    int top = -1;
    for (int y = 0; y < H && top < 0; ++y)
        if (Pixel(160, y) == 0xF800) top = y;
    // Half-height 1 at distance 4 with tan 45 = 1 covers a quarter of the 120 rows above the
    // centre, so the top edge is row 90.
    EXPECT_NEAR(top, 120 - 120 / 4, 1);
}

TEST_F(ThreeD, BackFacesAreCulledAndMatrixStackMovesObjects) {
    int n = Quad(0, 1, 0, 1, 0);
    RenderPushMatrix();
    const float turn[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};  // 180 degrees about y
    // Turned 180 degrees, the quad faces away and is culled.
    RenderMultMatrix(turn);
    RenderDrawObjects(n, 1);
    RenderPopMatrix();
    EXPECT_EQ(CountWritten(), 0);
    RenderPushMatrix();
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    RenderMultMatrix(move);
    RenderDrawObjects(n, 1);
    RenderPopMatrix();
    EXPECT_EQ(Pixel(160, 120), 0);
    // Moved 2 along x at distance 5: the horizontal scale is 160 / (4 / 3) = 120 pixels per unit
    // of x / depth, so the green quad's centre is 48 pixels right of 160.
    EXPECT_EQ(Pixel(160 + 120 * 2 / 5, 120), 0x07E0);
}

TEST_F(ThreeD, TrianglesThroughTheNearPlaneAreClipped) {
    // A floor reaching from far away to behind the eye.
    const float floor[4][12] = {{-50, -1, -90, 0, 1, 0, 0, 0, 1, 1, 1, 1},
                                {50, -1, -90, 0, 1, 0, 0, 0, 1, 1, 1, 1},
                                {50, -1, 20, 0, 1, 0, 0, 0, 1, 1, 1, 1},
                                {-50, -1, 20, 0, 1, 0, 0, 0, 1, 1, 1, 1}};
    float data[48];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 12; ++k) data[i * 12 + k] = floor[3 - i][k];
    RenderDrawPrimitives(6, 4, data, 1, 1, 0, 1, 1);
    EXPECT_EQ(Pixel(160, 100), 0);       // above the horizon
    EXPECT_EQ(Pixel(160, 239), 0xFFFF);  // the floor right below the eye
    EXPECT_EQ(Pixel(0, 239), 0xFFFF);
    // The far edge, at distance 95, projects to about 120 + 120 / 95, row 121, so row 119 stays
    // empty across the whole width.
    for (int x = 0; x < W; ++x) ASSERT_EQ(Pixel(x, 119), 0);
}

TEST_F(ThreeD, DrawingEmptyAndShortObjects) {
    int n = RenderAllocObjects(3);
    renderState.mvp.m[0] = 777;
    RenderDrawObjects(n, 0);
    RenderDrawObjects(n, 1);  // no index: nothing installed, mvp untouched
    EXPECT_EQ(renderState.mvp.m[0], 777);
    EXPECT_EQ(renderState.rasterizer.triangleDrawer, nullptr);
    // Record n + 1 gets one index and one vertex, with no attribute flags: enough to install a
    // combination and set the mvp, too few for a triangle, and no varyings.
    renderState.objects[n + 1].indexList.Append(0);
    renderState.objects[n + 1].vertexList.Append(FixedVertex{});
    RenderDrawObjects(n + 1, 1);  // one index: combination and mvp set, nothing drawn
    EXPECT_NE(renderState.mvp.m[0], 777);
    EXPECT_NE(renderState.rasterizer.triangleDrawer, nullptr);
    EXPECT_EQ(renderState.rasterizer.varyingCount, 0);
    EXPECT_EQ(CountWritten(), 0);
}

TEST_F(ThreeD, TexturedObjectWaitsForATexture) {
    int n = Quad(0, 1, 1, 1, 1);
    RenderDrawObjects(n, 1);
    EXPECT_EQ(Pixel(160, 120), 0xFFFF);  // C only: white vertex colour
    EXPECT_EQ(renderState.rasterizer.varyingCount, 3);
    uint16_t texel = 0x1234;
    RenderBindTexture(&texel, 1, 1);
    Clear();
    // With a texture bound, the same object selects a combination with five varyings, and the
    // white vertex colour leaves the texel unchanged.
    RenderDrawObjects(n, 1);
    EXPECT_EQ(renderState.rasterizer.varyingCount, 5);
    EXPECT_EQ(Pixel(160, 120), 0x1234);
}
