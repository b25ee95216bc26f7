// The collision tree: object queries that walk it answer bit for bit as the
// same queries do on the same part without its tree (every triangle
// tested), on meshes made to trouble it (slivers, segments, points, three
// corners in a row, triangles too small to normalise, coordinates far from
// the origin) and with shapes that graze triangles (spheres and boxes just
// reaching a corner, rays at edges and corners and backwards, cones whose
// surface passes by a corner, down to the narrowest), under rigid
// transforms.
#include <cmath>
#include <limits>
#include <random>

#include "mesh_fixture.h"
#include "query_fixture.h"

namespace {

struct Mesher {
    std::mt19937 rng;
    explicit Mesher(uint32_t seed) : rng(seed) {}
    float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    Vec3f Point(float r) { return Vec3f{Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)}; }
    Vec3f Direction() {
        for (;;) {
            const Vec3f d = Point(1);
            const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (l > 0.1f && l < 1) return Vec3f{d.x / l, d.y / l, d.z / l};
        }
    }
    static Vec3f Along(const Vec3f& a, const Vec3f& b, float s) {
        return Vec3f{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
    }
    void Put(Corners& c, const Vec3f& v) { c.insert(c.end(), {v.x, v.y, v.z}); }

    // n triangles of about `size` around `centre`, within `spread`; with
    // `troubled`, one in two a sliver, a segment, a point or too small to
    // normalise.
    Corners Mesh(int n, const Vec3f& centre, float spread, float size, bool troubled) {
        Corners c;
        for (int t = 0; t < n; ++t) {
            const Vec3f p = Vec3f{centre.x + Uniform(-spread, spread), centre.y + Uniform(-spread, spread),
                                  centre.z + Uniform(-spread, spread)};
            Vec3f v[3];
            for (Vec3f& q : v)
                q = Vec3f{p.x + Uniform(-size, size), p.y + Uniform(-size, size), p.z + Uniform(-size, size)};
            switch (troubled ? rng() % 10 : 9) {
                case 0: v[2] = Along(v[0], v[1], Uniform(-0.5f, 1.5f)); break;          // three in a row
                case 1: v[2] = Along(v[0], v[1], 0.5f), v[2].z += size * 1e-4f; break;  // sliver
                case 2: v[2] = v[1]; break;                                             // segment
                case 3: v[1] = v[2] = v[0]; break;                                      // point
                case 4:                                                                 // tiny
                    for (int k = 1; k < 3; ++k) v[k] = Along(v[0], v[k], 1e-3f / size);
                    break;
                default: break;
            }
            for (const Vec3f& q : v) Put(c, q);
        }
        return c;
    }

    // Rigid: about two random axes, then moved.
    void Place(Spectrel3D& device, float move) {
        device.ResetLevelZero();
        const Vec3f m = Point(move);
        device.SetLevelTranslation(m.x, m.y, m.z);
        for (int i = 0; i < 2; ++i) {
            const Vec3f a = Direction();
            device.AddLevelRotation(Uniform(-180, 180), a.x, a.y, a.z);
        }
        device.ComputeObjectTransform();
    }
};

Vec3f Mapped(const float* m, Vec3f p) {
    TransformPoint(m, &p);
    return p;
}
Vec3f Plus(const Vec3f& a, const Vec3f& b) { return Vec3f{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3f Minus(const Vec3f& a, const Vec3f& b) { return Vec3f{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f Times(float s, const Vec3f& a) { return Vec3f{s * a.x, s * a.y, s * a.z}; }
float Length(const Vec3f& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

struct Scale {
    float move, spread, size;
};

using CollisionTreeQueries = Queries;

TEST_F(CollisionTreeQueries, AnswerAsWithoutTheTree) {
    const Scale scales[] = {{0, 2, 0.3f}, {3, 1, 0.05f}, {1000, 50, 4}, {0.01f, 0.02f, 0.004f}, {30000, 3, 0.5f}};
    Mesher m(20261214u);
    int hits[4] = {0, 0, 0, 0}, shapes = 0;
    for (const Scale& scale : scales) {
        for (int scene = 0; scene < 12; ++scene) {
            const int n = 40 + static_cast<int>(m.rng() % 200);
            const bool troubled = scene % 2 == 0;
            const Corners mesh = m.Mesh(n, Vec3f{0, 0, 0}, scale.spread, scale.size, troubled);
            // Slot 1 with the tree, slot 2 the same part without one.
            const MeshObjectX part = ExactPart({mesh});
            ASSERT_TRUE(part.frames[0].tree.Fits(static_cast<int>(mesh.size() / 3)));
            MeshObjectX scanned = part;
            scanned.frames[0].tree.Clear();
            SetParts(1, {part});
            SetParts(2, {scanned});
            m.Place(*device3D, scale.move);
            const float* toWorld = device3D->transformLevels[0].composite;
            for (int shape = 0; shape < 60; ++shape) {
                // A corner (or a point along an edge) of some triangle, in
                // the world, and an offset that grazes it.
                const size_t t = 9 * (m.rng() % static_cast<size_t>(n));
                const Vec3f v0{mesh[t], mesh[t + 1], mesh[t + 2]}, v1{mesh[t + 3], mesh[t + 4], mesh[t + 5]};
                const Vec3f local = shape % 3 == 0 ? v0 : Mesher::Along(v0, v1, m.Uniform(0, 1));
                const Vec3f target = Mapped(toWorld, local);
                const float size = scale.size * m.Uniform(0.01f, 2);
                const Vec3f away = m.Direction();
                const float graze = shape % 2 ? size * m.Uniform(-1e-5f, 1e-5f) : size * m.Uniform(-0.3f, 0.3f);

                const float radius = 0.1f * size;
                const Vec3f centre = Plus(target, Times(radius + 0.1f * graze, away));
                const int sphere = device3D->SphereObjectQuery(1, 0, radius, centre.x, centre.y, centre.z);
                EXPECT_EQ(sphere, device3D->SphereObjectQuery(2, 0, radius, centre.x, centre.y, centre.z))
                    << "sphere " << scene << " " << shape;

                const Vec3f x = m.Direction(), y0 = m.Direction();
                Vec3f y{x.y * y0.z - x.z * y0.y, x.z * y0.x - x.x * y0.z, x.x * y0.y - x.y * y0.x};
                y = Times(1.0f / Length(y), y);
                const Vec3f z{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
                const Vec3f a[3] = {Times(size * m.Uniform(0.2f, 1), x), Times(size * m.Uniform(0.2f, 1), y),
                                    Times(size * m.Uniform(0.2f, 1), z)};
                // The corner a0 + a1 + a2 of the box at the target.
                const Vec3f boxCentre = Plus(Minus(target, Plus(a[0], Plus(a[1], a[2]))), Times(graze, away));
                const int box = device3D->BoxObjectQuery(1, 0, &boxCentre, &a[0], &a[1], &a[2]);
                EXPECT_EQ(box, device3D->BoxObjectQuery(2, 0, &boxCentre, &a[0], &a[1], &a[2]))
                    << "box " << scene << " " << shape;

                const Vec3f start = Plus(target, Times(scale.spread * m.Uniform(0.5f, 4), away));
                const Vec3f side = Times(graze, m.Direction());
                const Vec3f d = Minus(Plus(target, side), start);
                const float ray = device3D->RayObjectQuery(1, 0, start.x, start.y, start.z, d.x, d.y, d.z);
                EXPECT_EQ(ray, device3D->RayObjectQuery(2, 0, start.x, start.y, start.z, d.x, d.y, d.z))
                    << "ray " << scene << " " << shape;
                // Backwards: the hits lie behind the start.
                const float back = device3D->RayObjectQuery(1, 0, start.x, start.y, start.z, -d.x, -d.y, -d.z);
                EXPECT_EQ(back, device3D->RayObjectQuery(2, 0, start.x, start.y, start.z, -d.x, -d.y, -d.z))
                    << "ray back " << scene << " " << shape;

                // A cone whose surface passes by the target: narrow ones too.
                const float angle = shape % 4 == 0 ? m.Uniform(0.0001f, 0.5f) : m.Uniform(0.5f, 20);
                const Vec3f w = m.Direction();
                const float along = (w.x * d.x + w.y * d.y + w.z * d.z) / (d.x * d.x + d.y * d.y + d.z * d.z);
                Vec3f across = Minus(w, Times(along, d));
                across = Times((Length(d) * std::tan(angle * DEGREES_TO_RADIANS) + graze) / Length(across), across);
                const Vec3f coneAxis = Minus(d, across);
                const float cone = device3D->ConeObjectQuery(1, 0, start.x, start.y, start.z, coneAxis.x, coneAxis.y,
                                                             coneAxis.z, angle);
                EXPECT_EQ(cone, device3D->ConeObjectQuery(2, 0, start.x, start.y, start.z, coneAxis.x, coneAxis.y,
                                                          coneAxis.z, angle))
                    << "cone " << scene << " " << shape;

                // The shares below are of shapes grazing ordinary triangles:
                // count the meshes without slivers, segments and points.
                if (!troubled) {
                    hits[0] += sphere, hits[1] += box, hits[2] += ray != 0, hits[3] += cone != 0;
                    ++shapes;
                }
            }
        }
    }
    // The shapes graze: a good share of them hit, and a fair share do not.
    for (int kind = 0; kind < 4; ++kind) {
        EXPECT_GT(hits[kind], shapes / 8) << kind;
        EXPECT_GT(shapes - hits[kind], shapes / 20) << kind;
    }
}

// A cone lying on a floor (its apex and axis in the floor's plane) meets
// the floor triangles only where one reaches into it: passing between the
// floor's two halves it misses, turned towards one it hits, and the tree
// answers as testing every triangle does; lifted off the floor, the cone
// misses.
TEST_F(CollisionTreeQueries, ConesLyingOnAPlaneAnswerAsWithoutTheTree) {
    Corners floor;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            const float x = 2 + 0.4f * i, y = (j < 10 ? 3 : -10.5f) + 0.5f * (j % 10);
            floor.insert(floor.end(), {x, y, 0, x + 0.4f, y, 0, x, y + 0.5f, 0, x + 0.4f, y, 0, x + 0.4f, y + 0.5f, 0,
                                       x, y + 0.5f, 0});
        }
    const MeshObjectX part = ExactPart({floor});
    MeshObjectX scanned = part;
    scanned.frames[0].tree.Clear();
    SetParts(1, {part});
    SetParts(2, {scanned});
    struct Case {
        float z;
        Vec3f axis;
        float scanned;
    } cases[] = {
        {0, {1, 0, 0}, 0.0f},       // on the floor's plane, between its halves
        {0, {1, 0.45f, 0}, 1.0f},   // on the floor's plane, towards one half
        {0, {-1, 0, 0}, 0.0f},      // the floor behind the apex
        {0.001f, {1, 0, 0}, 0.0f},  // just above the plane
        {0, {1, 0, 0.001f}, 0.0f},  // tilted off it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device3D->ConeObjectQuery(2, 0, 0, 0, c.z, c.axis.x, c.axis.y, c.axis.z, 5), c.scanned) << c.z;
        EXPECT_EQ(device3D->ConeObjectQuery(1, 0, 0, 0, c.z, c.axis.x, c.axis.y, c.axis.z, 5), c.scanned) << c.z;
    }
}

// What the tree keeps stays within its stated bytes per triangle, whatever
// the count (leaves of two to four) and whatever the mix of tree and loose
// triangles.
TEST(CollisionTree, KeepsAtMostItsBytesPerTriangle) {
    Mesher m(7);
    for (int n : {1, 2, 3, 4, 5, 6, 7, 9, 10, 20, 40, 80, 100, 1000, 2500, 5000}) {
        for (bool troubled : {false, true}) {
            const MeshObjectX part = ExactPart({m.Mesh(n, Vec3f{0, 0, 0}, 2, 0.3f, troubled)});
            const CollisionTree& tree = part.frames[0].tree;
            ASSERT_TRUE(tree.Fits(3 * n)) << n;
            EXPECT_LE(tree.Bytes(), int64_t{COLLISION_TREE_MAX_BYTES_PER_TRIANGLE} * n + 64) << n << " " << troubled;
            EXPECT_EQ(tree.corners.count + tree.loose.count, 9 * n) << n;
        }
    }
}

// The tree belongs to the triangle list it was made from: rebuilding the
// render lists drops it, the bounds bring it back; a frame copied as the
// files copy frames has none. Coordinates past the tree's range leave the
// frame without one, and the queries still answer from every triangle.
TEST_F(CollisionTreeQueries, FollowsItsTriangleList) {
    MeshObjectX part;
    SetPacked(part, {At(0, 0, 0, 0), At(10, 0, 0, 0), At(0, 10, 0, 0)}, {0xFFFFFF});
    part.BuildRenderLists();
    EXPECT_FALSE(part.frames[0].tree.Fits(3));
    part.ComputeBounds();
    EXPECT_TRUE(part.frames[0].tree.Fits(3));
    part.BuildRenderLists();
    EXPECT_FALSE(part.frames[0].tree.Fits(3));
    part.ComputeBounds();
    MeshFrame copy;
    CopyMeshFrame(copy, part.frames[0]);
    EXPECT_FALSE(copy.tree.Fits(3));
    SetParts(3, {part});
    EXPECT_EQ(device3D->RayObjectQuery(3, 0, 1, 1, 5, 0, 0, -1), 5.0f);

    const float far = 2 * COLLISION_TREE_MAX_COORDINATE;
    MeshObjectX large = ExactPart({{far, 0, 0, far + 1, 0, 0, far, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}});
    EXPECT_FALSE(large.frames[0].tree.Fits(6));
    SetParts(4, {large});
    EXPECT_EQ(device3D->RayObjectQuery(4, 0, 0.25f, 0.25f, 3, 0, 0, -1), 3.0f);
    EXPECT_EQ(device3D->SphereObjectQuery(4, 0, 0.5f, far + 0.25f, 0.25f, 0.25f), 1);
    EXPECT_EQ(device3D->SphereObjectQuery(4, 0, 0.5f, 0.25f, 5, 0.25f), 0);
}

}  // namespace
