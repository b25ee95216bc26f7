// The collision queries on objects and the query commands: a triangle built
// with the commands, exact objects of one and two parts, transforms,
// frames out of range, the bounding-sphere rejects and every kind of input
// that must hit nothing.
#include <cmath>
#include <functional>
#include <limits>

#include "query_fixture.h"
#include "scene3d/commands3d.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// The triangle (-1, -1, 0) (1, -1, 0) (-1, 1, 0) built through the commands.
void BuildTriangle(double slot) {
    StartObject3D(slot);
    AddVertex3D(-1, -1, 0, 0, 0, 0xFFFFFF);
    AddVertex3D(1, -1, 0, 1, 0, 0xFFFFFF);
    AddVertex3D(-1, 1, 0, 0, 1, 0xFFFFFF);
    FinishObject3D();
}

float Cone(int slot, int frame, Vec3f apex, Vec3f axis, float angle) {
    return device3D->ConeObjectQuery(slot, frame, apex.x, apex.y, apex.z, axis.x, axis.y, axis.z, angle);
}

TEST_F(Queries, BuiltTriangleUnderTransforms) {
    BuildTriangle(1);
    ASSERT_EQ(TriangleCount(1), 1.0);
    struct Row {
        const char* transform;
        std::function<void()> place;
        double x, y;     // a point of the triangle in the world, x-y plane at z = 0...
        double ox, oy;   // ...and a point beside it
    };
    // Rotated, the triangle stands in the plane x = 0 (object x along -z).
    const Row rows[] = {
        {"identity", [] {}, -0.5, -0.5, 0.6, 0.6},
        {"moved", [] { SetTranslation3D(5, 0, 0); }, 4.5, -0.5, -0.5, -0.5},
        {"scaled by 2", [] { SetScaling3D(2, 2, 2); }, -1.5, -1.5, 1.2, 1.2},
        {"scaled along x", [] { SetScaling3D(4, 1, 1); }, 2.5, -0.9, -0.5, 0.5},
    };
    for (const Row& r : rows) {
        PushTransform();
        r.place();
        EXPECT_NEAR(RayCollision3D(1, 0, r.x, r.y, 3, 0, 0, -1), 3.0, 1e-5) << r.transform;
        EXPECT_NEAR(RayCollision3D(1, 0, r.x, r.y, 3, 0, 0, 1), -3.0, 1e-5) << r.transform;
        EXPECT_EQ(RayCollision3D(1, 0, r.ox, r.oy, 3, 0, 0, -1), 0.0) << r.transform;
        EXPECT_EQ(SphereCollision3D(1, 0, 0.3, r.x, r.y, 0.2), 1.0) << r.transform;
        EXPECT_EQ(SphereCollision3D(1, 0, 0.1, r.x, r.y, 0.2), 0.0) << r.transform;
        EXPECT_EQ(SphereCollision3D(1, 0, 0.1, r.ox, r.oy, 0.0), 0.0) << r.transform;
        // Upright boxes: footprint in x-z, height along y.
        EXPECT_EQ(BoxCollision3D(1, 0, r.x, r.y, 0.1, 0.4, 0.4), 1.0) << r.transform;
        EXPECT_EQ(BoxCollision3D(1, 0, r.x, r.y, 0.3, 0.4, 0.4), 0.0) << r.transform;
        EXPECT_EQ(Cone(1, 0, {float(r.x), float(r.y), 3}, {0, 0, -1}, 2), 1.0f) << r.transform;
        EXPECT_EQ(Cone(1, 0, {float(r.ox), float(r.oy), 3}, {0, 0, -1}, 2), 0.0f) << r.transform;
        PopTransform();
    }
    PushTransform();
    AddRotation(90, 0, 1, 0);
    EXPECT_NEAR(RayCollision3D(1, 0, 3, -0.5, 0.5, -1, 0, 0), 3.0, 1e-5);
    EXPECT_EQ(RayCollision3D(1, 0, 3, -0.5, -0.5, -1, 0, 0), 0.0);
    EXPECT_EQ(SphereCollision3D(1, 0, 0.3, 0.2, -0.5, 0.5), 1.0);
    EXPECT_EQ(SphereCollision3D(1, 0, 0.3, 0.2, 0.5, -0.5), 0.0);
    PopTransform();
}

// Squares of side 2 at depth z, as two triangles.
Corners Square(float z) { return {-1, -1, z, 1, -1, z, -1, 1, z, 1, -1, z, 1, 1, z, -1, 1, z}; }

TEST_F(Queries, TwoPartsFramesAndTheNearestHit) {
    // Part 0 has two frames (z = 0, then z = -1); part 1 only one (z = -2).
    SetParts(2, {ExactPart({Square(0), Square(-1)}), ExactPart({Square(-2)})});
    struct Case {
        int frame;
        float z, dz;
        float want;
    } cases[] = {
        {0, 5, -1, 5},        {1, 5, -1, 6},        {2, 5, -1, 0},         {-1, 5, -1, 0},
        {0, 10, 1, -10},      {0, -1.5f, -1, 0.5f},  {0, -1.5f, 1, 1.5f},   {1, -1.5f, 1, 0.5f},
        {0, -5, -1, -3},      {0, -5, 1, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device3D->RayObjectQuery(2, c.frame, 0.25f, 0.25f, c.z, 0, 0, c.dz), c.want) << c.frame << " " << c.z;
    // Box, sphere and cone answer from any part.
    const Vec3f centre{0, 0, -2}, a0{0.5f, 0, 0}, a1{0, 0.5f, 0}, a2{0, 0, 0.5f};
    EXPECT_EQ(device3D->BoxObjectQuery(2, 0, &centre, &a0, &a1, &a2), 1);
    EXPECT_EQ(device3D->BoxObjectQuery(2, 1, &centre, &a0, &a1, &a2), 0);  // part 1 lacks frame 1
    EXPECT_EQ(device3D->SphereObjectQuery(2, 0, 0.4f, 0, 0, -1.7f), 1);
    EXPECT_EQ(device3D->SphereObjectQuery(2, 1, 0.4f, 0, 0, -1.7f), 0);
    EXPECT_EQ(device3D->SphereObjectQuery(2, 1, 0.4f, 0, 0, -0.7f), 1);
    EXPECT_EQ(Cone(2, 0, {0, 0, -1.5f}, {0, 0, -1}, 10), 1.0f);
    EXPECT_EQ(Cone(2, 1, {0, 0, -1.5f}, {0, 0, -1}, 10), 0.0f);
    for (int frame : {2, -1, 1 << 30})
        EXPECT_EQ(device3D->SphereObjectQuery(2, frame, 5, 0, 0, 0), 0) << frame;
    // Slots without parts, and outside the table.
    for (int slot : {3, -1, OBJECT_SLOT_COUNT}) {
        EXPECT_EQ(device3D->RayObjectQuery(slot, 0, 0, 0, 5, 0, 0, -1), 0.0f);
        EXPECT_EQ(device3D->SphereObjectQuery(slot, 0, 5, 0, 0, 0), 0);
        EXPECT_EQ(device3D->BoxObjectQuery(slot, 0, &centre, &a0, &a1, &a2), 0);
        EXPECT_EQ(Cone(slot, 0, {0, 0, 5}, {0, 0, -1}, 10), 0.0f);
    }
}

// A cube of half-size 1 around the origin, twelve triangles.
Corners Cube() {
    Corners c;
    const float s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f})
            for (int t : {0, 2}) {
                const int k[3] = {t, t + 1, (t + 2) % 4};
                for (int corner : k) {
                    float p[3];
                    p[axis] = side, p[(axis + 1) % 3] = s[corner][0], p[(axis + 2) % 3] = s[corner][1];
                    c.insert(c.end(), p, p + 3);
                }
            }
    return c;
}

TEST_F(Queries, RaysInsideAndBehindAClosedMesh) {
    SetParts(4, {ExactPart({Cube()})});
    EXPECT_EQ(device3D->RayObjectQuery(4, 0, 0, 0, 0, 1, 0, 0), 1.0f);  // the wall ahead, from inside
    EXPECT_NEAR(device3D->RayObjectQuery(4, 0, 0, 0, 0, 1, 1, 0), std::sqrt(2.0), 1e-6);
    EXPECT_EQ(device3D->RayObjectQuery(4, 0, 5, 0.5f, 0, 1, 0, 0), -4.0f);  // nearest hit behind
    EXPECT_EQ(device3D->RayObjectQuery(4, 0, 5, 3, 0, 1, 0, 0), 0.0f);
    // A direction of any length: the answer is a distance.
    for (float length : {1e-5f, 1e-30f, 0.5f, 1e20f, 3e38f})
        EXPECT_NEAR(device3D->RayObjectQuery(4, 0, -7, 0.5f, 0.5f, length, 0, 0), 6.0f, 1e-5) << length;
    EXPECT_EQ(device3D->RayObjectQuery(4, 0, -7, 0.5f, 0.5f, 0, 0, 0), 0.0f);
}

TEST_F(Queries, SphereFirstVertexAndEmptyRadii) {
    SetParts(5, {ExactPart({{0, 0, 0, 4, 0, 0, 0, 4, 0}})});
    // Reaching exactly the list's first vertex from above the plane: no
    // triangle test would count it (the plane is only touched).
    const float tri[9] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    const Vec3f above{0, 0, 2};
    ASSERT_EQ(SphereTriangleTest(tri, &above, 3, 2), 0);
    EXPECT_EQ(device3D->SphereObjectQuery(5, 0, 2, 0, 0, 2), 1);
    // A radius of 0 would still reach a vertex it sits on.
    for (float r : {0.0f, -0.0f, -1.0f, NaN, Inf, -Inf}) EXPECT_EQ(device3D->SphereObjectQuery(5, 0, r, 0, 0, 0), 0) << r;
}

// Each query's every float argument replaced by NaN and by each infinity.
TEST_F(Queries, NonFiniteInputsHitNothing) {
    SetParts(6, {ExactPart({Square(0)})});
    using Query = std::function<float(const float*)>;
    struct Row {
        const char* name;
        Query query;
        std::vector<float> args;
    } rows[] = {
        {"box",
         [](const float* f) {
             const Vec3f k{f[0], f[1], f[2]}, a0{f[3], f[4], f[5]}, a1{f[6], f[7], f[8]}, a2{f[9], f[10], f[11]};
             return float(device3D->BoxObjectQuery(6, 0, &k, &a0, &a1, &a2));
         },
         {0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f}},
        {"sphere", [](const float* f) { return float(device3D->SphereObjectQuery(6, 0, f[0], f[1], f[2], f[3])); },
         {0.5f, 0.2f, 0.2f, 0.2f}},
        {"ray", [](const float* f) { return device3D->RayObjectQuery(6, 0, f[0], f[1], f[2], f[3], f[4], f[5]); },
         {0.2f, 0.2f, 3, 0, 0, -1}},
        {"cone",
         [](const float* f) { return device3D->ConeObjectQuery(6, 0, f[0], f[1], f[2], f[3], f[4], f[5], f[6]); },
         {0.2f, 0.2f, 3, 0, 0, -1, 20}},
    };
    for (const Row& r : rows) {
        ASSERT_NE(r.query(r.args.data()), 0.0f) << r.name;
        for (size_t i = 0; i < r.args.size(); ++i)
            for (float bad : {NaN, Inf, -Inf}) {
                std::vector<float> args = r.args;
                args[i] = bad;
                EXPECT_EQ(r.query(args.data()), 0.0f) << r.name << " argument " << i << " = " << bad;
            }
    }
    // The same through the transform: a non-finite or flattening transform.
    struct Transform {
        const char* name;
        std::function<void()> place;
    } transforms[] = {
        {"NaN scale", [] { SetScaling3D(NAN, 1, 1); }},
        {"infinite move", [] { SetTranslation3D(1e300, 0, 0); }},
        {"flattened", [] { SetScaling3D(1, 1, 0); }},
        {"flattened to a line", [] { SetScaling3D(1, 0, 0); }},
    };
    for (const Transform& t : transforms) {
        PushTransform();
        t.place();
        for (const Row& r : rows) EXPECT_EQ(r.query(r.args.data()), 0.0f) << r.name << " " << t.name;
        PopTransform();
    }
}

TEST_F(Queries, TrianglesWithNonFiniteCornersNeverCount) {
    // The first two triangles have a corner at NaN and at infinity; only
    // the third is whole.
    Corners corners = {NaN, 0, 0, 1, -1, 0, -1, 1, 0, -1, -1, 0, Inf, -1, 0, -1, 1, 0};
    const Corners far = Square(-3);
    corners.insert(corners.end(), far.begin(), far.begin() + 9);
    MeshObjectX part = ExactPart({corners});
    // Bounds of a NaN mesh say nothing: make them take everything in.
    part.frames[0].boundRadius = 1e30f;
    SetParts(7, {part});
    EXPECT_EQ(device3D->RayObjectQuery(7, 0, -0.5f, -0.5f, 5, 0, 0, -1), 8.0f);
    EXPECT_EQ(device3D->SphereObjectQuery(7, 0, 0.5f, -0.5f, -0.5f, 0), 0);
    const Vec3f k{-0.5f, -0.5f, 0}, a0{0.3f, 0, 0}, a1{0, 0.3f, 0}, a2{0, 0, 0.3f};
    EXPECT_EQ(device3D->BoxObjectQuery(7, 0, &k, &a0, &a1, &a2), 0);
    EXPECT_EQ(Cone(7, 0, {-0.5f, -0.5f, 1}, {0, 0, -1}, 30), 1.0f);  // the whole triangle at z = -3
    EXPECT_EQ(Cone(7, 0, {-0.5f, -0.5f, -2}, {0, 0, 1}, 30), 0.0f);
}

TEST_F(Queries, TheTriangleLoopStopsAtTheList) {
    // Five vertices: one triangle and two left over. The storage has room
    // for a sixth, which would complete a second triangle right under the
    // ray; it is not part of the list.
    MeshObjectX part = ExactPart({{5, 5, 0, 6, 5, 0, 5, 6, 0, -1, -1, 0, 1, -1, 0}});
    GrowArray<RenderVertex>& list = part.frames[0].triangles;
    ASSERT_EQ(list.count, 5);
    ASSERT_GE(list.capacity, 6);
    list.data[5] = list.data[4];
    list.data[5].x = -1, list.data[5].y = 1;
    SetParts(8, {part});
    EXPECT_EQ(device3D->RayObjectQuery(8, 0, -0.5f, -0.5f, 3, 0, 0, -1), 0.0f);
    EXPECT_EQ(device3D->RayObjectQuery(8, 0, 5.2f, 5.2f, 3, 0, 0, -1), 3.0f);
}

TEST_F(Queries, ScaledObjectsAreHitWhereTheyAreDrawn) {
    // A small triangle around (0.5, 0, 0). Scaled by 2 it stands around
    // (1, 0, 0): a sphere there is tested at (0.5, 0, 0) of the object.
    SetParts(9, {ExactPart({{0.4f, -0.1f, 0, 0.6f, -0.1f, 0, 0.5f, 0.1f, 0}})});
    SetScaling3D(2, 2, 2);
    EXPECT_EQ(SphereCollision3D(9, 0, 0.05, 1, 0, 0), 1.0);
    EXPECT_EQ(SphereCollision3D(9, 0, 0.05, 0.5, 0, 0), 0.0);
    EXPECT_NEAR(RayCollision3D(9, 0, 1, 0, 4, 0, 0, -1), 4.0, 1e-6);
    // Stretched along y only, then turned a quarter about z: the triangle
    // runs from y = 0.4 to 0.6 at x = 0.3 down to -0.3.
    SetScaling3D(1, 3, 1);
    AddRotation(90, 0, 0, 1);
    EXPECT_EQ(SphereCollision3D(9, 0, 0.05, 0, 0.5, 0), 1.0);
    EXPECT_EQ(SphereCollision3D(9, 0, 0.05, 0, 1.5, 0), 0.0);
    EXPECT_NEAR(RayCollision3D(9, 0, 0.25, 0.5, -2, 0, 0, 1), 2.0, 1e-6);
    EXPECT_EQ(RayCollision3D(9, 0, 0.35, 0.5, -2, 0, 0, 1), 0.0);
    const Vec3f k{0.25f, 0.5f, 0.05f}, a0{0.02f, 0, 0}, a1{0, 0.02f, 0}, a2{0, 0, 0.02f};
    EXPECT_EQ(device3D->BoxObjectQuery(9, 0, &k, &a0, &a1, &a2), 0);
    const Vec3f touching{0.25f, 0.5f, 0.01f};
    EXPECT_EQ(device3D->BoxObjectQuery(9, 0, &touching, &a0, &a1, &a2), 1);
    EXPECT_EQ(Cone(9, 0, {0.25f, 0.5f, -2}, {0, 0, 1}, 1), 1.0f);
    EXPECT_EQ(Cone(9, 0, {0.45f, 0.5f, -2}, {0, 0, 1}, 1), 0.0f);
    // A mirror is rigid: lengths are kept.
    SetScaling3D(-1, 1, 1);
    EXPECT_NEAR(RayCollision3D(9, 0, -0.5, 0, 4, 0, 0, -1), 4.0, 1e-6);
}

// Boxes and cones that touch the triangles while the sum of the squared
// radii (instead of the square of their sum) says they are apart.
TEST_F(Queries, BoundingSphereRejectsOnlyWhatIsApart) {
    // Bounds: centre (-1/3, -1/3, 0), radius sqrt(20) / 3.
    SetParts(10, {ExactPart({{-1, -1, 0, 1, -1, 0, -1, 1, 0}})});
    // An axis-aligned box of half-size 1 holding the corner (1, -1, 0):
    // |s|^2 + Rb^2 = 5.2 < d^2 = 8.7 <= (|s| + Rb)^2 = 10.4.
    const Vec3f centre{1.95f, -1.95f, 0.95f}, a0{1, 0, 0}, a1{0, 1, 0}, a2{0, 0, 1};
    EXPECT_EQ(device3D->BoxObjectQuery(10, 0, &centre, &a0, &a1, &a2), 1);
    const Vec3f past{2.05f, -2.05f, 0.95f}, far{30, 0, 0};
    EXPECT_EQ(device3D->BoxObjectQuery(10, 0, &past, &a0, &a1, &a2), 0);
    EXPECT_EQ(device3D->BoxObjectQuery(10, 0, &far, &a0, &a1, &a2), 0);

    // A wide cone (80 degrees) whose apex plane cuts the triangle, its
    // bounding centre behind the apex: the vertex (1, 0, 0.3) is inside.
    SetParts(11, {ExactPart({{1, 0, -0.5f, 1.2f, 0.2f, -0.5f, 1, 0, 0.3f}})});
    EXPECT_EQ(Cone(11, 0, {0, 0, 0}, {0, 0, 1}, 80), 1.0f);
    EXPECT_EQ(Cone(11, 0, {0, 0, 0}, {0, 0, 1}, 60), 0.0f);
    // In front of the apex: the bounds lie 3 across and 2 along a
    // 45-degree cone, radius 1.3, with the vertex (2, 0, 2.4) inside.
    SetParts(12, {ExactPart({{2, 0, 2.4f, 4.2f, 0.5f, 1.8f, 2.8f, -0.5f, 1.8f}})});
    EXPECT_EQ(Cone(12, 0, {0, 0, 0}, {0, 0, 1}, 45), 1.0f);
    EXPECT_EQ(Cone(12, 0, {0, 0, 0}, {0, 0, 1}, 20), 0.0f);
    EXPECT_EQ(Cone(12, 0, {0, 0, 0}, {0, 0, -1}, 45), 0.0f);
}

TEST_F(Queries, ConeAnglesAndAxes) {
    // A triangle 80 degrees off the axis.
    const float s = std::sin(80 * 0.0174532925f), c = std::cos(80 * 0.0174532925f);
    SetParts(13, {ExactPart({{10 * s, -0.1f, 10 * c, 10 * s, 0.1f, 10 * c, 10 * s + 0.1f, 0, 10 * c}})});
    struct Case {
        float angle;
        float want;
    } cases[] = {{85, 1}, {-85, 1}, {75, 0}, {-75, 0}, {89.9f, 1}, {90, 1}, {120, 1}, {1e30f, 1}, {0, 0}};
    for (const Case& k : cases) EXPECT_EQ(Cone(13, 0, {0, 0, 0}, {0, 0, 1}, k.angle), k.want) << k.angle;
    // Behind the apex even the widest cone does not reach.
    EXPECT_EQ(Cone(13, 0, {0, 0, 0}, {0, 0, -1}, 120), 0.0f);
    EXPECT_EQ(Cone(13, 0, {0, 0, 0}, {0, 0, 0}, 85), 0.0f);
    EXPECT_EQ(Cone(13, 0, {0, 0, 0}, {0, 0, 1e-6f}, 85), 1.0f);  // short, but a direction
}

// Triangles with no face of their own to cross: zero-area ones (a strip's
// repeated vertex) and those in a plane through the apex along the axis.
// A 5-degree cone from the origin along x meets them only where a corner or
// an edge comes into it, or where the triangle holds the apex.
TEST_F(Queries, ConesMeetFlatTrianglesOnlyWhereTheyReachIn) {
    using Strip = std::vector<Vec3f>;
    const std::vector<Strip> floor = {{{1, 5, 0}, {2, 5, 0}, {1, 6, 0}}, {{1, -5, 0}, {2, -5, 0}, {1, -6, 0}}};
    const Vec3f a{5, 3, 1}, b{6, 3, 1}, c{5, 3, 2}, d{6, 3, 2}, e{5, -3, 1}, f{6, -3, 1}, g{5, -3, 2}, h{6, -3, 2};
    struct Case {
        const char* what;
        std::vector<Strip> strips;
        float apexZ;
        float want;
    } cases[] = {
        {"floor on both sides of the axis", floor, 0, 0},
        {"the same floor, the apex lifted off it", floor, 0.001f, 0},
        {"floor under the apex", {{{-1, -2, 0}, {2, 2, 0}, {-1, 2, 0}}}, 0, 1},
        {"floor across the axis ahead", {{{3, -1, 0}, {4, -1, 0}, {3, 1, 0}}}, 0, 1},
        // Two squares beside the axis, joined by repeating the corners
        // between them, and joined by real triangles.
        {"strip stitched by repeated vertices", {{a, b, c, d, d, e, e, f, g, h}}, 0, 0},
        {"the strip joined by real triangles", {{a, b, c, d, e, f, g, h}}, 0, 0},
        {"repeated vertex across the axis", {{{5, -1, 0.1f}, {5, 1, 0.1f}, {5, 1, 0.1f}}}, 0, 1},
        {"a point on the axis", {{{5, 0, 0}, {5, 0, 0}, {5, 0, 0}}}, 0, 1},
    };
    for (const Case& row : cases) {
        StartObject3D(20);
        for (size_t s = 0; s < row.strips.size(); ++s) {
            if (s > 0) NewStrip3D();
            for (const Vec3f& v : row.strips[s]) AddVertex3D(v.x, v.y, v.z, 0, 0, 0xFFFFFF);
        }
        FinishObject3D();
        EXPECT_EQ(Cone(20, 0, {0, 0, row.apexZ}, {1, 0, 0}, 5), row.want) << row.what;
    }
}

TEST_F(Queries, BoxCommandShapes) {
    // A small horizontal triangle around the y axis.
    auto at = [](float y) { return Corners{-0.1f, y, -0.1f, 0.1f, y, -0.1f, 0, y, 0.1f}; };
    SetParts(14, {ExactPart({at(1.9f), at(2.1f)})});
    EXPECT_EQ(BoxCollision3D(14, 0, 0, 0, 0, 2, 4), 1.0);
    EXPECT_EQ(BoxCollision3D(14, 1, 0, 0, 0, 2, 4), 0.0);
    // Flat boxes (height 0) are squares. This triangle stays 0.77 above the
    // square at y = 0, yet none of the axes of a box without height parts
    // them. A box that is a point touches nothing.
    SetParts(15, {ExactPart({{-0.096f, 0.774f, 0.418f, -0.042f, 1.998f, 1.72f, 0.362f, 1.342f, 0.844f}})});
    EXPECT_EQ(BoxCollision3D(15, 0, 0, 0, 0, 2, 0), 0.0);
    EXPECT_EQ(BoxCollision3D(15, 0, 0, 0.8, 0, 2, 0), 1.0);
    EXPECT_EQ(BoxCollision3D(15, 0, -0.07, 0.8, 0.45, 0, 0), 0.0);
    // Vertical segments under the triangle's middle (at y = 1.37).
    EXPECT_EQ(BoxCollision3D(15, 0, 0.07, 0, 0.99, 0, 4), 1.0);
    EXPECT_EQ(BoxCollision3D(15, 0, 0.07, 0, 0.99, 0, 2), 0.0);
}

TEST_F(Queries, TriangleCountAndFaceQuery) {
    // Parts of 9 and 6 vertices in frame 0; part 0 has a second frame.
    MeshObjectX first = ExactPart({{0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 2, 1, 0, 4, 0, 0, 5, 0, 0, 4, 1, 0},
                                   {0, 0, 0, 1, 0, 0, 0, 1, 0}});
    MeshObjectX second = ExactPart({{0, 0, 7, 1, 0, 7, 0, 1, 7, 0, 0, 8, 1, 0, 8, 0, 1, 8}});
    MeshObjectX empty;  // parts without frames are passed over
    RenderVertex& corner = second.frames[0].triangles[4];
    corner.u = 0.25f, corner.v = -0.5f, corner.colour = 0xFFFFFFFFu, corner.nx = 1;
    SetParts(16, {first, empty, second});
    EXPECT_EQ(TriangleCount(16), 5.0);
    EXPECT_EQ(TriangleCount(17), 0.0);
    EXPECT_EQ(TriangleCount(-3), 0.0);

    NumberArray face;
    FaceQuery(16, 0, 4, face);  // the second triangle of the second part
    ASSERT_EQ(face.size0, 3);
    ASSERT_EQ(face.size1, 9);
    const double row1[9] = {1, 0, 8, 0.25, -0.5, 4294967295.0, 1, 0, 0};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(*face.At(1, c), row1[c]) << c;
    EXPECT_EQ(*face.At(2, 1), 1.0);
    FaceQuery(16, 0, 2.9, face);  // a fraction is cut off
    EXPECT_EQ(*face.At(0, 0), 4.0);

    auto allZero = [&face] {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 9; ++c)
                if (*face.At(r, c) != 0.0) return false;
        return face.size0 == 3 && face.size1 == 9;
    };
    struct Bad {
        double slot, frame, index;
    } bad[] = {{16, 0, 5}, {16, 0, -1}, {16, 0, -0.5}, {16, 0, NAN}, {16, 0, 1e300}, {16, 0, INFINITY},
               {16, 1, 0}, {16, 2, 0},  {16, -1, 0},   {17, 0, 0},  {1e9, 0, 0}};
    for (const Bad& b : bad) {
        FaceQuery(16, 0, 0, face);
        FaceQuery(b.slot, b.frame, b.index, face);
        EXPECT_TRUE(allZero()) << b.slot << " " << b.frame << " " << b.index;
    }
}

TEST_F(Queries, DebugDrawingAndProjectionsChangeNothing) {
    BuildTriangle(1);
    EnterMode3D(1, 100, 60);
    SetCamera3D(0, 0, 5, 0, 0, 0);
    const std::vector<uint16_t> before = Snapshot();
    for (int mode : {0, 1}) {
        debugMode = mode;
        EXPECT_EQ(SphereCollision3D(1, 0, 0.3, -0.5, -0.5, 0), 1.0);
        EXPECT_EQ(SphereCollision3D(1, 0, 0.3, 5, 5, 5), 0.0);
        EXPECT_EQ(BoxCollision3D(1, 0, -0.5, -0.5, 0, 0.2, 0.2), 1.0);
        EXPECT_NEAR(RayCollision3D(1, 0, -0.5, -0.5, 2, 0, 0, -1), 2.0, 1e-5);
        EXPECT_NEAR(RayCollision3D(1, 0, -0.5, -0.5, 2, 0, 0, 1), -2.0, 1e-5);
    }
    debugMode = 0;
    double x = 1, y = 2, z = 3;
    WorldToScreenCommand(4, 5, 6, x, y, z);
    ScreenToWorldCommand(4, 5, 6, x, y, z);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(z, 3.0);
    EXPECT_EQ(Snapshot(), before);
}

// Before the start-up there is no device: the queries answer 0.
TEST(QueriesWithoutDevices, AnswerNothing) {
    ASSERT_EQ(device3D, nullptr);
    EXPECT_EQ(TriangleCount(1), 0.0);
    EXPECT_EQ(SphereCollision3D(1, 0, 1, 0, 0, 0), 0.0);
    EXPECT_EQ(BoxCollision3D(1, 0, 0, 0, 0, 1, 1), 0.0);
    EXPECT_EQ(RayCollision3D(1, 0, 0, 0, 0, 1, 0, 0), 0.0);
    NumberArray face;
    FaceQuery(1, 0, 0, face);
    EXPECT_EQ(face.size0, 3);
}

}  // namespace
