// Geometry processor: vertex stage, batching, culling, clipping, projection.
#include <memory>

#include "raster_fixture.h"
#include "renderer/fixed_math.h"

namespace {

// Records what reaches the rasterizer.
class RecordingRasterizer : public swr::IRasterizer {
public:
    // Each vertex is copied on submission, so later reuse of the processor's slots cannot change
    // what was recorded.
    struct Tri { ClipVertex a, b, c; };
    std::vector<Tri> triangles;
    std::vector<std::pair<ClipVertex, ClipVertex>> lines;
    std::vector<ClipVertex> points;
    // Returned as the varying count the processor asks for; zero by default.
    int32_t varyings = 0;
    int32_t GetVaryingCount() override { return varyings; }
    // Clip rectangles are ignored: only what reaches the rasterizer matters here.
    void SetClipRect(int32_t, int32_t, int32_t, int32_t) override {}
    void SubmitTriangle(const ClipVertex* a, const ClipVertex* b, const ClipVertex* c) override {
        triangles.push_back({*a, *b, *c});
    }
    void SubmitLine(const ClipVertex* a, const ClipVertex* b) override { lines.push_back({*a, *b}); }
    void SubmitPoint(const ClipVertex* p) override { points.push_back(*p); }
};

class Geometry : public ::testing::Test {
protected:
    RecordingRasterizer rec;
    std::unique_ptr<GeometryProcessor> gp = std::make_unique<GeometryProcessor>(&rec);
    std::vector<FixedVertex> verts;

    // Statics are reset and the matrix set to identity, so clip-space input passes through
    // unchanged into a 320 by 240 viewport.
    void SetUp() override {
        InitRenderStatics();
        renderState.mvp = IdentityMatrix();
        gp->SetViewport(0, 0, 320, 240);
    }
    // Reset again so state left by one test cannot reach the next.
    void TearDown() override { InitRenderStatics(); }
    // A vertex in clip space (w = 1 from the identity matrix), 16.16.
    int Add(int32_t x, int32_t y, int32_t z = 0) {
        FixedVertex v = {};
        v.x = x;
        v.y = y;
        v.z = z;
        verts.push_back(v);
        return (int)verts.size() - 1;
    }
    // Binds the whole verts array as attribute 0 with a 44-byte stride; call it after the last
    // Add, since push_back may move the storage.
    void Bind() { gp->SetVertexAttribPointer(0, 44, verts.data()); }
    ClipVertex& Slot(int i) { return gp->vertices[i]; }
    // Writes straight into the next clip-space slot, skipping the vertex stage, and returns that
    // slot's number.
    int AddClip(int32_t x, int32_t y, int32_t z, int32_t w) {
        gp->vertices[gp->vertexCount] = V(x, y, z, w);
        return gp->vertexCount++;
    }
};

}  // namespace

TEST_F(Geometry, Construction) {
    EXPECT_EQ(gp->cullMode, 2);
    EXPECT_EQ(gp->depthCenter, 0x1FFFFFFF);
    EXPECT_EQ(gp->depthHalfRange, 0x1FFFFFFF);
    EXPECT_EQ(gp->vertexRoutine, nullptr);
    int32_t idx[3] = {0, 1, 2};
    // Without a vertex routine both draw calls only record their primitive mode; the lines call
    // comes last, leaving mode 1.
    gp->DrawTriangles(3, idx);  // no routine: nothing but the mode
    gp->DrawLines(3, idx);
    EXPECT_EQ(gp->primitiveMode, 1);
    EXPECT_TRUE(rec.triangles.empty());
}

TEST_F(Geometry, Viewport) {
    EXPECT_EQ(gp->centerX, 160 << 16);
    EXPECT_EQ(gp->centerY, 120 << 16);
    EXPECT_EQ(gp->halfWidth, 160);
    EXPECT_EQ(gp->halfHeight, 120);
    // A width of 7 gives halfWidth 3, and the centre uses that truncated half: -10 + 3 = -7;
    // vertically, -20 + 25 = 5.
    gp->SetViewport(-10, -20, 7, 50);
    EXPECT_EQ(gp->halfWidth, 3);
    EXPECT_EQ(gp->centerX, -7 * 65536);
    EXPECT_EQ(gp->centerY, 5 << 16);
    // Depth range 0 to 100 gives centre and half range 50.
    gp->SetDepthRange(0, 100);
    EXPECT_EQ(gp->depthCenter, 50);
    EXPECT_EQ(gp->depthHalfRange, 50);
}

TEST_F(Geometry, VertexCacheAndSlots) {
    for (int i = 0; i < 22; ++i) Add(i << 12, 0);
    Bind();
    gp->primitiveMode = 3;  // never flushes
    // In this batch the repeated 5 does not reuse its slot: three slots are used and the third
    // index is slot 2.
    int32_t a[3] = {5, 21, 5};
    gp->ProcessVertices<VertShaderNone>(3, a);
    EXPECT_EQ(gp->vertexCount, 3);
    EXPECT_EQ(gp->indices[2], 2);
    gp->vertexCount = gp->indexCount = 0;
    // With 6 between them, the second 5 maps back to slot 0, so two slots serve three indices and
    // slot 1 holds vertex 6.
    int32_t b[3] = {5, 6, 5};
    gp->ProcessVertices<VertShaderNone>(3, b);
    EXPECT_EQ(gp->vertexCount, 2);
    EXPECT_EQ(gp->indices[0], 0);
    EXPECT_EQ(gp->indices[2], 0);
    EXPECT_EQ(Slot(1).x, 6 << 12);
}

TEST_F(Geometry, TransformAndVaryings) {
    FixedVertex v = {0x10000, 0x20000, 0x30000, 1, 2, 3, 0x100, 0x200, 0x300, 0x400, 0x500};
    verts.push_back(v);
    Bind();
    renderState.mvp = IdentityMatrix();
    // Row-major: m[3] is row 0, column 3, adding 0.5 * w to x, so x goes from 1.0 to 1.5; m[15]
    // makes the output w 2.0.
    renderState.mvp.m[3] = 0x8000;     // translate x by 0.5
    renderState.mvp.m[15] = 0x20000;   // w = 2
    gp->primitiveMode = 3;
    int32_t idx[1] = {0};
    gp->ProcessVertices<VertShaderTC>(1, idx);
    ClipVertex& c = Slot(0);
    EXPECT_EQ(c.x, 0x18000);
    EXPECT_EQ(c.y, 0x20000);
    EXPECT_EQ(c.z, 0x30000);
    EXPECT_EQ(c.w, 0x20000);
    // TC stores the last two input fields first, then the three before them; C keeps just those
    // three, so varyings[0] is 0x100.
    const int32_t expect[5] = {0x400, 0x500, 0x100, 0x200, 0x300};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.varyings[i], expect[i]);
    gp->vertexCount = gp->indexCount = 0;
    gp->ProcessVertices<VertShaderC>(1, idx);
    EXPECT_EQ(Slot(0).varyings[0], 0x100);
}

TEST_F(Geometry, CullingAndWinding) {
    // Counter-clockwise on the screen (y down) after projection.
    int a = Add(0, 0), b = Add(0, -0x8000), c = Add(0x8000, 0);
    int d = Add(0x4000, 0x4000);  // collinear with a and... used for a zero-area triple
    (void)d;
    Bind();
    gp->SetVertexShader<VertShaderNone>();
    // flat repeats a, so its area is zero.
    int32_t ccw[3] = {a, b, c}, cw[3] = {a, c, b}, flat[3] = {a, a, c};
    struct Case { int mode; int32_t* idx; int submitted; bool reversed; };
    // Mode 0 keeps both windings, mode 1 only clockwise, mode 2 only counter-clockwise; a kept
    // clockwise or flat triangle arrives reversed, starting at its third index.
    const Case cases[] = {{0, ccw, 1, false}, {0, cw, 1, true}, {1, ccw, 0, false}, {1, cw, 1, true},
                          {2, ccw, 1, false}, {2, cw, 0, false}, {0, flat, 1, true}, {1, flat, 1, true},
                          {2, flat, 0, false}};
    for (const Case& k : cases) {
        rec.triangles.clear();
        gp->SetCullMode(k.mode);
        gp->DrawTriangles(3, k.idx);
        ASSERT_EQ((int)rec.triangles.size(), k.submitted) << k.mode;
        if (k.submitted) {
            int32_t firstX = rec.triangles[0].a.x;
            // The expected x follows the viewport mapping into sixteenths of a pixel: for c,
            // 0x8000 * 160 + (160 << 16) is 240 << 16, and >> 12 gives 3840, pixel 240.
            int32_t expectX = ((k.reversed ? verts[k.idx[2]].x : verts[k.idx[0]].x) * 160 + (160 << 16)) >> 12;
            EXPECT_EQ(firstX, expectX) << k.mode;
        }
    }
}

TEST_F(Geometry, BatchesFlushAfter96Indices) {
    for (int i = 0; i < 100; ++i) Add((i % 7) << 12, (i % 5) << 12);
    Bind();
    gp->SetCullMode(0);
    std::vector<int32_t> idx(100);
    for (int i = 0; i < 100; ++i) idx[i] = i;
    gp->SetVertexShader<VertShaderNone>();
    // After the draw, both the vertex and index counters are back at zero.
    gp->DrawTriangles(100, idx.data());
    EXPECT_EQ(rec.triangles.size(), 33u);  // 32 + one complete triple of the last 4
    EXPECT_EQ(gp->vertexCount, 0);
    EXPECT_EQ(gp->indexCount, 0);
}

TEST_F(Geometry, ProjectionMapsTheVolumeToTheViewport) {
    // Corners of the view volume: l at x = -w, y = +w maps to the top-left corner and r to the
    // bottom-right, so y is flipped.
    int l = AddClip(-0x10000, 0x10000, -0x10000, 0x10000);
    int r = AddClip(0x10000, -0x10000, 0x10000, 0x10000);
    // w = 0 makes the reciprocal saturate; the expectation uses wrapping multiply and add to
    // reproduce the overflow.
    int z = AddClip(0x8000, 0, 0, 0);
    gp->indices[0] = l;
    gp->indices[1] = r;
    gp->indices[2] = z;
    // The repeat of l must not be projected twice, or its already projected coordinates would be
    // transformed again.
    gp->indices[3] = l;  // projected once only
    gp->indexCount = 4;
    gp->ProjectVertices();
    EXPECT_EQ(Slot(l).x, 0);
    EXPECT_EQ(Slot(l).y, 0);
    EXPECT_EQ(Slot(r).x, 320 << 4);
    EXPECT_EQ(Slot(r).y, 240 << 4);
    // The near plane gives 0 in the top half of z and the far plane 0x3FFF.
    EXPECT_EQ((uint32_t)Slot(l).z >> 16, 0u);
    EXPECT_EQ((uint32_t)Slot(r).z >> 16, 0x3FFFu);
    EXPECT_EQ(Slot(l).w, 0x10000);
    // w = 0: q = 0x7FFFFFFF, x' = FixedMul(0x7FFFFFFF, 0x8000).
    int32_t xq = FixedMul(0x7FFFFFFF, 0x8000);
    EXPECT_EQ(Slot(z).x, WrapAdd(WrapMul(xq, 160), 160 << 16) >> 12);
}

TEST_F(Geometry, InsideBatchIsUnchanged) {
    // Every vertex is inside every plane, so clipping adds no vertex and no index.
    int a = AddClip(0, 0, 0, 0x10000), b = AddClip(0x8000, 0, 0, 0x10000), c = AddClip(0, 0x8000, 0, 0x10000);
    gp->indices[0] = a;
    gp->indices[1] = b;
    gp->indices[2] = c;
    gp->indexCount = 3;
    gp->ClipTriangles();
    EXPECT_EQ(gp->vertexCount, 3);
    EXPECT_EQ(gp->indexCount, 3);
    EXPECT_EQ(gp->indices[1], b);
}

TEST_F(Geometry, TriangleCrossingEachPlaneBecomesAQuad) {
    for (int plane = 0; plane < 6; ++plane) {
        gp->vertexCount = gp->indexCount = 0;
        // One vertex 1.0 beyond the plane, two well inside, in the plane's axis.
        int axis = plane / 2;
        int32_t sign = plane % 2 == 0 ? 1 : -1;
        int32_t p[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        p[0][axis] = sign * 0x20000;
        p[1][axis] = 0;
        p[1][(axis + 1) % 3] = 0x8000;
        p[2][axis] = 0;
        p[2][(axis + 2) % 3] = 0x8000;
        for (int k = 0; k < 3; ++k) AddClip(p[k][0], p[k][1], p[k][2], 0x10000);
        for (int k = 0; k < 3; ++k) gp->indices[k] = k;
        gp->indexCount = 3;
        gp->ClipTriangles();
        // The cut makes a quad: two new vertices on the plane and a second fan triangle that
        // shares indices[0] and indices[2] with the first.
        ASSERT_EQ(gp->indexCount, 6) << plane;
        EXPECT_EQ(gp->indices[3], gp->indices[0]) << plane;
        EXPECT_EQ(gp->indices[4], gp->indices[2]) << plane;
        EXPECT_EQ(gp->vertexCount, 5) << plane;
        for (int s = 3; s < 5; ++s) {
            const ClipVertex& v = Slot(s);
            int32_t coord = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
            EXPECT_NEAR(coord, sign * 0x10000, 2) << "plane " << plane;  // on the plane
            // Each new vertex is within two units of the plane and no more than two units outside
            // it.
            EXPECT_GE(ClipDistance(v, plane), -2) << plane;
        }
    }
}

TEST_F(Geometry, TriangleOutsideOnePlaneIsDropped) {
    AddClip(0x20000, 0, 0, 0x10000);
    AddClip(0x30000, 0x8000, 0, 0x10000);
    AddClip(0x28000, -0x8000, 0, 0x10000);
    for (int k = 0; k < 3; ++k) gp->indices[k] = k;
    gp->indexCount = 3;
    // Every vertex lies beyond x = w, so the triangle's three indices become -1 rather than being
    // removed.
    gp->ClipTriangles();
    EXPECT_EQ(gp->indices[0], -1);
    EXPECT_EQ(gp->indices[1], -1);
    EXPECT_EQ(gp->indices[2], -1);
}

TEST_F(Geometry, OnPlaneVertexGainsARepeat) {
    // Triangle 0 sticks out on the right; triangle 1 touches x = w exactly.
    AddClip(0x20000, 0, 0, 0x10000);
    AddClip(0, 0x8000, 0, 0x10000);
    AddClip(0, -0x8000, 0, 0x10000);
    AddClip(0x10000, 0, 0, 0x10000);
    AddClip(0, 0x4000, 0, 0x10000);
    AddClip(-0x4000, 0, 0, 0x10000);
    for (int k = 0; k < 6; ++k) gp->indices[k] = k;
    gp->indexCount = 6;
    gp->ClipTriangles();
    EXPECT_EQ(gp->indices[3], 3);  // kept its own vertices first
    // Triangle 0 became a quad (one fan triangle); triangle 1 gained a copy of
    // its on-plane vertex next to each of its two edges there (two more).
    EXPECT_EQ(gp->indexCount, 15);
    // Every vertex added by clipping lies on x = 1.0.
    for (int s = 6; s < gp->vertexCount; ++s) EXPECT_NEAR(Slot(s).x, 0x10000, 2);
}

TEST_F(Geometry, ClipParameterStaysOnTheEdge) {
    // The cut parameter is dA / (dA - dB) in 8.24: 3 / (3 + 1) = 0.75, which is 0xC00000; a zero
    // dA gives 0.
    EXPECT_EQ(ClipParameter(3, -1), 0xC00000);
    EXPECT_EQ(ClipParameter(0, -5), 0);
    // Differences whose reciprocal overflows must not throw the cut off the edge.
    for (int32_t dA : {1, 2, 3, 100, 0x7FFFFFFF}) {
        for (int32_t dB : {-1, -2, -3, INT32_MIN + 1}) {
            int32_t t = ClipParameter(dA, dB);
            EXPECT_GE(t, 0) << dA << "," << dB;
            EXPECT_LE(t, 0x1000000) << dA << "," << dB;
        }
    }
}

TEST_F(Geometry, WorstCaseClippingStaysInsideTheArrays) {
    // 32 triangles, each crossing all six planes, give the largest polygons;
    // nothing may be written past the vertex and index arrays.
    const int32_t big = 0x30000;
    // Small per-triangle offsets e keep the 32 triangles distinct, while each still reaches well
    // past every plane at 3.0.
    for (int t = 0; t < 32; ++t) {
        int32_t e = t * 0x100;
        Add(-big - e, -big, -big + e);
        Add(big + e, -big + e, big);
        Add(e, big + e, -big);
    }
    std::vector<int32_t> idx(96);
    for (int i = 0; i < 96; ++i) idx[i] = i;
    Bind();
    gp->SetCullMode(0);
    gp->SetVertexShader<VertShaderNone>();
    gp->DrawTriangles(96, idx.data());
    // Clipping splits the polygons into extra fan triangles, so more than 32 arrive, all within
    // the 320-pixel width in sixteenths, with two units of slack.
    EXPECT_GT(rec.triangles.size(), 32u);
    for (const auto& tri : rec.triangles)
        for (const ClipVertex* v : {&tri.a, &tri.b, &tri.c}) {
            EXPECT_GE(v->x, -2);
            EXPECT_LE(v->x, (320 << 4) + 2);
        }
}

TEST_F(Geometry, LinesAreCutAndDropped) {
    int a = AddClip(0, 0, 0, 0x10000), b = AddClip(0x30000, 0, 0, 0x10000);
    int c = AddClip(0, -0x20000, 0, 0x10000), d = AddClip(0x8000, -0x30000, 0, 0x10000);
    gp->indices[0] = a;
    gp->indices[1] = b;
    gp->indices[2] = c;
    gp->indices[3] = d;
    gp->indexCount = 4;
    // a to b leaves through x = w, so b is replaced by a new vertex on the plane; c and d both lie
    // below y = -w, and that line is dropped as a pair of -1.
    gp->ClipLines();
    EXPECT_EQ(gp->indices[0], a);
    ASSERT_GE(gp->indices[1], 4);
    EXPECT_NEAR(Slot(gp->indices[1]).x, 0x10000, 2);
    EXPECT_EQ(gp->indices[2], -1);
    EXPECT_EQ(gp->indices[3], -1);
}

TEST_F(Geometry, PointsOutsideAreDropped) {
    int a = AddClip(0, 0, 0, 0x10000), b = AddClip(0, 0, 0x20000, 0x10000);
    gp->indices[0] = a;
    gp->indices[1] = b;
    gp->indexCount = 2;
    // Mode 2 treats each index as a point; b has z at twice w and is dropped, while a projects to
    // the viewport centre.
    gp->primitiveMode = 2;
    gp->Flush();
    ASSERT_EQ(rec.points.size(), 1u);
    EXPECT_EQ(rec.points[0].x, 160 << 4);
}

TEST_F(Geometry, AllocVertexIsBounded) {
    // One slot left: the first allocation takes it, the second returns null, and interpolation
    // reports -1 without pushing the count past MAX_VERTICES.
    gp->vertexCount = GeometryProcessor::MAX_VERTICES - 1;
    EXPECT_NE(gp->AllocVertex(), nullptr);
    EXPECT_EQ(gp->AllocVertex(), nullptr);
    EXPECT_EQ(gp->InterpolateVertex(0, 0, 1), -1);
    EXPECT_EQ(gp->vertexCount, GeometryProcessor::MAX_VERTICES);
}
