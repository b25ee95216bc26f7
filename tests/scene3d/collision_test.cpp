// The collision primitives, one table each. Every case of a table is also
// run once for each of its floats replaced by NaN, +infinity and -infinity:
// such an input never gives a hit.
#include "scene3d/collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Floats = std::vector<float>;
// A primitive called with all its float arguments in one row.
using Call = std::function<double(const float*)>;

// expected is compared exactly after the primitive's result is turned into a double.
struct Case {
    Floats args;
    double expected;
    const char* what;
};

// The floats from f on as points (copied: a float array holds no Vec3f).
struct Points {
    Vec3f p[5];
    // Copies n consecutive xyz triples; the caller must supply 3 n floats.
    Points(const float* f, int n) {
        for (int i = 0; i < n; ++i) p[i] = Vec3f{f[3 * i], f[3 * i + 1], f[3 * i + 2]};
    }
    // Points into this object's copy, valid only while it lives; consecutive indices are adjacent,
    // so p[1] can serve as a vertex array.
    const Vec3f* operator[](int i) const { return &p[i]; }
};

// For each case: check the row length (a mismatch stops the test), check the expected result, then
// rerun with each float poisoned by NaN, +inf and -inf in turn, expecting 0; a 10-float row gives
// 30 extra calls.
void CheckTable(const Call& call, size_t arity, const std::vector<Case>& cases) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const Case& c : cases) {
        ASSERT_EQ(c.args.size(), arity) << c.what;
        EXPECT_EQ(call(c.args.data()), c.expected) << c.what;
        for (size_t i = 0; i < arity; ++i)
            for (float bad : {nan, inf, -inf}) {
                Floats args = c.args;
                args[i] = bad;
                EXPECT_EQ(call(args.data()), 0.0) << c.what << ", argument " << i << " = " << bad;
            }
    }
}

// Codes shown by the table: 1 while the centre is strictly closer than the radius on either side,
// 2 strictly in front, and 0 when touching or behind.
TEST(Collision, ClassifySpherePlane) {
    // sphere centre, plane normal, point of the plane, radius
    const Call call = [](const float* f) {
        float distance = 0;
        const Points v(f, 3);
        // The radius is the tenth float, after three points.
        return double(ClassifySpherePlane(v[0], v[1], v[2], f[9], &distance));
    };
    CheckTable(call, 10,
               {
                   {{0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1}, 1, "cutting the plane"},
                   {{0, -0.5f, 0, 0, 1, 0, 0, 0, 0, 1}, 1, "cutting it from behind"},
                   {{0, 3, 0, 0, 1, 0, 0, 0, 0, 1}, 2, "wholly in front"},
                   {{0, 1, 0, 0, 1, 0, 0, 0, 0, 1}, 0, "distance equal to the radius"},
                   {{0, -1, 0, 0, 1, 0, 0, 0, 0, 1}, 0, "touching from behind"},
                   {{0, -3, 0, 0, 1, 0, 0, 0, 0, 1}, 0, "wholly behind"},
                   {{7, 5, 2, 0, 1, 0, 0, 4.5f, 0, 1}, 1, "plane through another point"},
               });
    // The distance output is signed from the plane through p along n: 7 - 4 = 3.
    const Vec3f k{2, 7, 0}, n{0, 1, 0}, p{0, 4, 0};
    float distance = 0;
    ClassifySpherePlane(&k, &n, &p, 1, &distance);
    EXPECT_EQ(distance, 3.0f);
    const Vec3f bad{NAN, 0, 0};
    // With a NaN input the distance output is NaN too.
    ClassifySpherePlane(&bad, &n, &p, 1, &distance);
    EXPECT_TRUE(std::isnan(distance));
}

// An angle-sum test: the accepted sum 6.243 and rejected 6.203 lie either side of 2 pi less 1 %
// (about 6.220).
TEST(Collision, PointInPolygon) {
    // point, then the triangle (0,0,0) (10,0,0) (0,10,0) unless given
    const Call call = [](const float* f) {
        const Points v(f, 4);
        // A vertex count of 3, reading the vertices from v[1] onwards.
        return double(PointInPolygon(v[0], v[1], 3));
    };
    const Floats tri = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    // Puts the point first and the triangle after it, 12 floats.
    auto with = [&tri](Floats p) {
        p.insert(p.end(), tri.begin(), tri.end());
        return p;
    };
    CheckTable(call, 12,
               {
                   {with({2, 2, 0}), 1, "inside"},
                   {with({5, -0.05f, 0}), 1, "just outside an edge: sum about 6.243"},
                   {with({5, -0.1f, 0}), 0, "outside: sum about 6.203"},
                   {with({2, 2, 0.5f}), 1, "off the plane: sum about 6.232"},
                   {with({0, 0, 0}), 0, "on a vertex: pi / 2"},
                   {with({20, 20, 0}), 0, "far outside"},
                   // On the edge from (-13, 14) to (3, -20): rounding takes
                   // that edge's cosine to -1.00000012; the arc cosine of it
                   // would be NaN and make the sum fail.
                   {{-9.8f, 7.2f, 0, -13, 14, 0, 3, -20, 0, 10, 10, 0}, 1, "on an edge, cosine past -1"},
               });
    const Vec3f p{2, 2, 0};
    const Points triangle(tri.data(), 3);
    // A vertex count of zero or below gives 0.
    EXPECT_EQ(PointInPolygon(&p, triangle[0], 0), 0);
    EXPECT_EQ(PointInPolygon(&p, triangle[0], -3), 0);
    const Floats corners = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0};
    const Points square(corners.data(), 4);
    const Vec3f in{3, 3, 0}, out{5, 3, 0};
    // A square, so counts other than 3 are exercised.
    EXPECT_EQ(PointInPolygon(&in, square[0], 4), 1);
    EXPECT_EQ(PointInPolygon(&out, square[0], 4), 0);
}

// Box centre, half-axes a0 a1 a2, then the triangle.
Floats Box(Floats centre, Floats axes, Floats triangle) {
    centre.insert(centre.end(), axes.begin(), axes.end());
    centre.insert(centre.end(), triangle.begin(), triangle.end());
    return centre;
}

TEST(Collision, BoxTriangleOverlap) {
    const Call call = [](const float* f) {
        // The box's four points come first and the triangle starts at float 12.
        const Points box(f, 4), tri(f + 12, 3);
        return double(BoxTriangleOverlap(box[0], box[1], box[2], box[3], tri[0], tri[1], tri[2]));
    };
    const Floats unit = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A triangle exactly on a face counts as overlapping.
    CheckTable(call, 21,
               {
                   {Box({0, 0, 0}, unit, {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0}), 1, "inside the box"},
                   {Box({0, 0, 0}, unit, {-5, -5, 0.5f, 5, -5, 0.5f, 0, 5, 0.5f}), 1, "cutting through it"},
                   {Box({0, 0, 0}, unit, {-5, -5, 1, 5, -5, 1, 0, 5, 1}), 1, "touching a face"},
                   {Box({0, 0, 0}, unit, {-5, -5, 2, 5, -5, 2, 0, 5, 2}), 0, "parallel, one unit beyond"},
                   {Box({0, 0, 0}, unit, {3, 0, 0, 4, 0, 0, 3, 1, 0}), 0, "beside it"},
                   // Every box axis and edge cross overlaps; only the plane
                   // x + y + z = 3.3 passes the corner (1, 1, 1).
                   {Box({0, 0, 0}, unit, {3.3f, 0, 0, 0, 3.3f, 0, 0, 0, 3.3f}), 0, "separated by the normal"},
                   {Box({0, 0, 0}, unit, {2.9f, 0, 0, 0, 2.9f, 0, 0, 0, 2.9f}), 1, "across the corner"},
                   // Turned by 45 degrees: its edge along z reaches x = 11.4.
                   {Box({10, 0, 0}, {0.7f, 0.7f, 0, -0.7f, 0.7f, 0, 0, 0, 1}, {11.3f, 0, -3, 11.3f, 0, 3, 13, 2, 0}), 1,
                    "a turned box's edge through the triangle"},
                   {Box({10, 0, 0}, {0.7f, 0.7f, 0, -0.7f, 0.7f, 0, 0, 0, 1}, {11.5f, 0, -3, 11.5f, 0, 3, 13, 2, 0}), 0,
                    "just past the turned edge"},
               });
}

// The result is t in units of P1 - P0, negative behind P0, so a crossing exactly at P0 cannot be
// told apart from no crossing.
TEST(Collision, SegmentTriangleHit) {
    // triangle, then P0 and P1
    const Call call = [](const float* f) {
        const Points p(f + 9, 2);
        return double(SegmentTriangleHit(f, p[0], p[1]));
    };
    const Floats tri = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    auto line = [&tri](Floats p) {
        Floats f = tri;
        f.insert(f.end(), p.begin(), p.end());
        return f;
    };
    // Row 1: P0 at z = 4 and P1 at z = 2 reach z = 0 at t = 2. Row 2: P0 at z = 2, P1 at z = 6
    // reach it at t = -0.5.
    CheckTable(call, 15,
               {
                   {line({1, 1, 4, 1, 1, 2}), 2, "ahead: t in units of P1 - P0"},
                   {line({1, 1, 2, 1, 1, 6}), -0.5, "behind P0"},
                   {line({1, 1, 0, 1, 1, -1}), 0, "at exactly t = 0: no hit"},
                   {line({5, 5, 1, 5, 5, -1}), 0, "outside the triangle"},
                   {line({1, 1, 1, 2, 1, 1}), 0, "parallel to the plane"},
                   {line({0, 0, 1, 0, 0, -1}), 0.5, "through a vertex"},
                   {{0, 0, 0, 1, 1, 0, 2, 2, 0, 1, 1, 1, 1, 1, -1}, 0, "degenerate triangle"},
                   {line({1, 1, 1, 1, 1, 1}), 0, "degenerate line"},
                   // A sliver whose Gram determinant rounds to 0: s and q
                   // came out as 0 / 0 and passed their range checks, a hit
                   // four units beyond the triangle.
                   {{0, 0, 0, 1, 0, 0, 1, 1e-4f, 0, 5, 0, 1, 5, 0, -1}, 0, "sliver, determinant 0"},
               });
}

// Cone axis, apex, cosine of the half-angle, triangle.
Floats Cone(Floats axis, Floats apex, float cosAngle, Floats triangle) {
    axis.insert(axis.end(), apex.begin(), apex.end());
    axis.push_back(cosAngle);
    axis.insert(axis.end(), triangle.begin(), triangle.end());
    return axis;
}

TEST(Collision, ConeTriangleTest) {
    const Call call = [](const float* f) {
        // The axis is the first point and the apex the second; the cosine is float 6 and the
        // triangle starts at float 7.
        const Points p(f, 2);
        return double(ConeTriangleTest(p[0], p[1], f[6], f + 7));
    };
    // The cosine of a 45-degree half-angle.
    const float c45 = std::cos(0.785398163f);
    CheckTable(call, 16,
               {
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {0, 0, -5, 20, 0, 0, 20, 1, 0}), 1, "first vertex inside"},
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {20, 0, 0, 0, 0, -5, 20, 1, 0}), 1, "second vertex inside"},
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {-1, -1, 1, 1, -1, 1, 0, 1, 1}), 0, "wholly behind the apex"},
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {-50, -50, -5, 50, -50, -5, 0, 50, -5}), 1,
                    "large triangle across the axis, every vertex outside: face"},
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {-50, -50, 5, 50, -50, 5, 0, 50, 5}), 0, "the same behind the apex"},
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {-10, 2, -5, 10, 2, -5, 0, 20, -5}), 1, "an edge through the cone"},
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {-10, 6, -5, 10, 6, -5, 0, 20, -5}), 0, "an edge passing it"},
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {-1, 0, 1, 1, 0, 1, 0, 0, -20}), 1, "an edge from behind into it"},
                   {Cone({0, 0, 0}, {0, 0, 0}, c45, {0, 0, -5, 20, 0, 0, 20, 1, 0}), 0, "zero axis"},
                   // The plane z = x / 2 - 1 / 2 meets the axis behind the
                   // apex, inside the triangle; the part in front of the
                   // apex stays wide of the 10-degree cone.
                   {Cone({0, 0, 1}, {0, 0, 0}, std::cos(0.174532925f), {-10, -10, -5.5f, 10, -10, 4.5f, 0, 20, -0.5f}), 0,
                    "the axis line through the face behind the apex"},
                   {Cone({0, 0, 1}, {0, 0, -1}, std::cos(0.174532925f), {-10, -10, -5.5f, 10, -10, 4.5f, 0, 20, -0.5f}), 1,
                    "the same from an apex behind it"},
                   // No face to cross: no area, or a plane along the axis
                   // through the apex (x = 0).
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {10, 0, -5, 10, 1, -5, 10, 1, -5}), 0,
                    "a segment beside the cone"},
                   {Cone({0, 0, -1}, {0, 0, 0}, c45, {0, 10, -1, 0, 11, -1, 0, 10, -2}), 0,
                    "in a plane along the axis, beside the cone"},
                   {Cone({0, 0, -1}, {0, 0, 0}, std::cos(0.174532925f), {0, -2, 1, 0, 2, 1, 0, 1, -3}), 1,
                    "in a plane along the axis, round the apex"},
               });
}

TEST(Collision, SphereTriangleTest) {
    // triangle, centre, radius
    const Call call = [](const float* f) {
        const Points k(f + 9, 1);
        // The centre follows the triangle, and the radius is float 12; the 3 is the vertex count.
        return double(SphereTriangleTest(f, k[0], 3, f[12]));
    };
    const Floats tri = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    auto sphere = [&tri](Floats k, float r) {
        Floats f = tri;
        f.insert(f.end(), k.begin(), k.end());
        f.push_back(r);
        return f;
    };
    // Touching counts as a miss: a centre exactly the radius from the plane, or from an edge,
    // gives 0.
    CheckTable(call, 13,
               {
                   {sphere({2, 2, 0}, 1), 1, "centred on the triangle"},
                   {sphere({2, 2, 0.5f}, 1), 1, "above it, reaching the plane"},
                   {sphere({2, 2, 1}, 1), 0, "only touching the plane"},
                   {sphere({5, -0.5f, 0}, 1), 1, "beside it in its plane, over an edge"},
                   {sphere({5, -1, 0}, 1), 0, "an edge at exactly the radius"},
                   {sphere({-0.6f, -0.6f, 0}, 1), 1, "beside a vertex"},
                   {sphere({20, 20, 0}, 1), 0, "far away"},
                   {sphere({2, 2, 0}, 0), 0, "radius 0"},
                   {sphere({2, 2, 0}, -1), 0, "negative radius"},
               });
    const Vec3f k{2, 2, 0};
    // A vertex count other than 3 gives 0.
    EXPECT_EQ(SphereTriangleTest(tri.data(), &k, 4, 1), 0) << "a triangle has three vertices";
}

TEST(Collision, PolygonRoutines) {
    const Floats tri = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    const Call crosses = [](const float* f) {
        const Points v(f, 3);
        // The polygon's vertices come first, then the segment's six floats, then the vertex count.
        return double(SegmentCrossesPolygon(v[0], f + 9, 3));
    };
    auto segment = [&tri](Floats s) {
        Floats f = tri;
        f.insert(f.end(), s.begin(), s.end());
        return f;
    };
    // A strict crossing is needed: an end lying on the plane gives 0.
    CheckTable(crosses, 15,
               {
                   {segment({2, 2, 1, 2, 2, -1}), 1, "crossing inside"},
                   {segment({2, 2, -1, 2, 2, 1}), 1, "crossing the other way"},
                   {segment({2, 2, 1, 2, 2, 3}), 0, "both ends in front"},
                   {segment({2, 2, 0, 2, 2, 1}), 0, "one end on the plane"},
                   {segment({8, 8, 1, 8, 8, -1}), 0, "crossing outside"},
               });
    const float seg[6] = {2, 2, 1, 2, 2, -1};
    const Points triangle(tri.data(), 3);
    // A count of 2 vertices gives no crossing.
    EXPECT_EQ(SegmentCrossesPolygon(triangle[0], seg, 2), 0);

    const Call within = [](const float* f) {
        const Points v(f, 4);
        // The point comes first, then the vertices, the count and the radius.
        return double(PolygonEdgeWithinRadius(v[0], v[1], 3, f[12]));
    };
    auto point = [&tri](Floats k, float r) {
        k.insert(k.end(), tri.begin(), tri.end());
        k.push_back(r);
        return k;
    };
    // The long edge is x + y = 10; (5, 5.5) lies 0.5 / sqrt 2, about 0.35, from it, within the
    // radius.
    CheckTable(within, 13,
               {
                   {point({5, -0.5f, 0}, 1), 1, "near an edge"},
                   {point({5, -1, 0}, 1), 0, "at exactly the radius"},
                   {point({5, 5.5f, 0}, 1), 1, "near the long edge, inside"},
                   {point({2, 2, 0}, 1), 0, "inside, far from every edge"},
               });
    const Vec3f k{5, -0.5f, 0};
    // A count of 0 gives 0.
    EXPECT_EQ(PolygonEdgeWithinRadius(&k, triangle[0], 0, 1), 0);
}

// Output routines: an expected point, or for any non-finite input a point
// of NaNs.
void ExpectPoint(const Vec3f& got, Floats want, const char* what) {
    EXPECT_EQ(got.x, want[0]) << what;
    EXPECT_EQ(got.y, want[1]) << what;
    EXPECT_EQ(got.z, want[2]) << what;
}

bool IsNaNPoint(const Vec3f& v) { return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z); }

// The result is the foot of P on AB clamped to the ends, or A for a segment too short to have a
// direction.
TEST(Collision, ClosestPointOnSegment) {
    struct PointCase {
        Floats args;  // A, B, P
        Floats want;
        const char* what;
    } cases[] = {
        {{0, 0, 0, 10, 0, 0, -5, 1, 0}, {0, 0, 0}, "beyond A"},
        {{0, 0, 0, 10, 0, 0, 15, 1, 0}, {10, 0, 0}, "beyond B"},
        {{0, 0, 0, 10, 0, 0, 4, 3, 0}, {4, 0, 0}, "beside the middle: the foot"},
        {{1, 1, 1, 1, 1, 1.000000001f, 9, 9, 9}, {1, 1, 1}, "shorter than 1e-8"},
    };
    for (const PointCase& c : cases) {
        const Points p(c.args.data(), 3);
        Vec3f out{};
        ClosestPointOnSegment(&out, p[0], p[1], p[2]);
        ExpectPoint(out, c.want, c.what);
        // Each of the nine coordinates in turn is set to NaN and then +inf; every such call must
        // give all NaNs.
        for (size_t i = 0; i < 9; ++i)
            for (float bad : {NAN, INFINITY}) {
                Floats args = c.args;
                args[i] = bad;
                const Points q(args.data(), 3);
                ClosestPointOnSegment(&out, q[0], q[1], q[2]);
                EXPECT_TRUE(IsNaNPoint(out)) << c.what << " " << i;
            }
    }
}

// The plane is N · x + D = 0 and the line runs through A and B unbounded. Case 1: z - 1 = 0 meets
// the line from (1,2,5) to (1,2,3) at (1,2,1), past B.
TEST(Collision, LinePlaneIntersection) {
    struct PointCase {
        Floats args;  // N, line A then B, D
        Floats want;
        const char* what;
    } cases[] = {
        {{0, 0, 1, 1, 2, 5, 1, 2, 3, -1}, {1, 2, 1}, "the plane z = 1"},
        {{0, 0, 1, 1, 2, 5, 1, 2, 7, -1}, {1, 2, 1}, "behind A: the whole line"},
        {{0, 0, 1, 1, 2, 5, 3, 2, 5, -1}, {1, 2, 5}, "parallel: A"},
    };
    for (const PointCase& c : cases) {
        Vec3f out{};
        const Points n(c.args.data(), 1);
        LinePlaneIntersection(&out, n[0], c.args.data() + 3, c.args[9]);
        ExpectPoint(out, c.want, c.what);
        for (size_t i = 0; i < 10; ++i) {
            Floats bad = c.args;
            // Only -inf is tried here, once in each of the ten positions.
            bad[i] = -INFINITY;
            const Points m(bad.data(), 1);
            LinePlaneIntersection(&out, m[0], bad.data() + 3, bad[9]);
            EXPECT_TRUE(IsNaNPoint(out)) << c.what << " " << i;
        }
    }
}

TEST(Collision, RigidInverseAndPointTransform) {
    // A quarter turn about z, then a move by (3, 4, 5).
    float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    Vec3f p{1, 2, 3};
    TransformPoint(m, &p);
    ExpectPoint(p, {1, 5, 8}, "forward");
    float inverse[16];
    for (int i = 0; i < 16; ++i) inverse[i] = m[i];
    // m[3] and m[7] are bottom-row entries; the expected inverse has 0 there, so the inversion
    // writes that row anew.
    inverse[3] = inverse[7] = 9;  // the last row is replaced
    InvertRigidTransform(inverse);
    // The rotation is transposed and the translation becomes -R^T t = -(4, -3, 5).
    const float want[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -4, 3, -5, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(inverse[i], want[i]) << i;
    TransformPoint(inverse, &p);
    ExpectPoint(p, {1, 2, 3}, "back");
}

// Both calls return 0 and leave the output point unchanged.
TEST(Collision, ProjectionsAreNotAvailable) {
    const Vec3f point{1, 2, 3};
    Vec3f result{7, 8, 9};
    EXPECT_EQ(WorldToScreen(&point, &result), 0);
    EXPECT_EQ(ScreenToWorld(&point, &result), 0);
    ExpectPoint(result, {7, 8, 9}, "left as it was");
}

}  // namespace
