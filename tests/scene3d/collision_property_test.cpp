// The object queries against a plain reference on random meshes, random
// transforms (rigid and scaled) and random shapes: every triangle carried
// into the world in double precision and tested there exactly. The two must
// agree except where the shape is within a small distance of contact (the
// single-precision tests, and the angle-sum test's 1 % tolerance, decide
// those either way). Under rigid transforms the queries must also give,
// bit for bit, what the primitives give when called one triangle at a time
// as the queries are defined.
#include <cmath>
#include <random>

#include "query_fixture.h"

namespace {

// Double-precision vector used only by the reference side, so the reference adds no float rounding
// of its own after the float mesh corners are read back.
struct D3 {
    double x, y, z;
};
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(double s, D3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Norm(D3 a) { return std::sqrt(Dot(a, a)); }
// Divides by the length, so a zero vector would give non-finite components; Direction and Mesh
// keep their inputs away from zero length.
D3 Unit(D3 a) { return (1.0 / Norm(a)) * a; }

// A triangle already carried into world space, corners in order.
struct Tri {
    D3 v[3];
};

// Reference tests in double -------------------------------------------------

// Nearest point of the triangle to p (the region walk of the usual method).
D3 Nearest(const Tri& t, D3 p) {
    // The walk tests, in turn, the regions of corners a and b, edge ab, corner c, edge ac and edge
    // bc, and otherwise returns the face point from the barycentric weights; each early return
    // answers for one region.
    const D3 a = t.v[0], b = t.v[1], c = t.v[2];
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    // p lies behind a along both edges, so a is nearest.
    if (d1 <= 0 && d2 <= 0) return a;
    const D3 bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    // p lies past b along ab and no further along ac than along ab: corner b's region.
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    // vc is the scaled weight of c; when it is not positive and p projects between a and b, the
    // answer is on ab at d1 / (d1 - d3). Example a (0,0,0), b (2,0,0), c (0,2,0), p (1,-1,0): d1 =
    // 2, d3 = -2, d2 = d4 = -2, vc = -8, giving (1,0,0).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + (d1 / (d1 - d3)) * ab;
    const D3 cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    // Corner c's region, the mirror of the test for b.
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    // Edge ac, the same test as for ab with the roles of b and c swapped.
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + (d2 / (d2 - d6)) * ac;
    const double va = d3 * d6 - d5 * d4;
    // Edge bc, parameterised from b towards c.
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
    // Every region test failed, so p projects inside the face and va + vb + vc is the positive
    // total used to normalise the weights.
    const double denom = 1.0 / (va + vb + vc);
    return a + (vb * denom) * ab + (vc * denom) * ac;
}

// An oriented box: the axes are meant to be orthonormal and half holds the extent along each one.
struct Box {
    D3 centre;
    D3 axis[3];  // unit
    double half[3];
};

// Separating-axis test: 3 box axes, the triangle normal and the 9 crosses of box axes with
// triangle edges. The axes are not normalised, which is fine because the box radius and both
// projections scale by the same length.
bool BoxTouches(const Box& b, const Tri& t) {
    const D3 e[3] = {t.v[1] - t.v[0], t.v[2] - t.v[1], t.v[0] - t.v[2]};
    // Only the first four axes are set here; the loop below fills slots 4 to 12.
    D3 axes[13] = {b.axis[0], b.axis[1], b.axis[2], Cross(e[0], e[1])};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) axes[4 + 3 * i + j] = Cross(b.axis[i], e[j]);
    for (const D3& l : axes) {
        // An edge parallel to a box axis gives a near-zero cross that cannot separate anything, so
        // it is skipped.
        if (Norm(l) < 1e-12) continue;
        double r = 0;
        // r is the box's half-width projected onto l, centred on m.
        for (int i = 0; i < 3; ++i) r += b.half[i] * std::fabs(Dot(l, b.axis[i]));
        const double m = Dot(l, b.centre);
        double lo = Dot(l, t.v[0]), hi = lo;
        for (const D3& v : t.v) lo = std::fmin(lo, Dot(l, v)), hi = std::fmax(hi, Dot(l, v));
        // Touching intervals still count as overlapping; only a strict gap separates.
        if (hi < m - r || lo > m + r) return false;
    }
    return true;
}

// The line p + t u against the triangle: t, and how far the crossing lies
// inside the triangle (negative outside), in the triangle's plane.
bool LineCrossing(const Tri& tri, D3 p, D3 u, double& t, double& inside) {
    // Unnormalised normal; its direction follows the corner order, and the edge normals below use
    // the same n, so the sign of inside does not depend on the winding.
    const D3 n = Cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
    const double den = Dot(n, u);
    // The threshold is relative to both lengths, so it tests the angle between line and plane, not
    // their sizes.
    if (std::fabs(den) < 1e-9 * Norm(n) * Norm(u)) return false;
    // t solves n · (p + t u - v0) = 0; with a unit u it is a distance along the line.
    t = Dot(n, tri.v[0] - p) / den;
    const D3 h = p + t * u;
    // inside ends as the smallest signed distance from the crossing to the three edge lines:
    // positive inside the triangle, negative outside.
    inside = 1e300;
    for (int i = 0; i < 3; ++i) {
        const D3 a = tri.v[i], b = tri.v[(i + 1) % 3];
        const D3 out = Unit(Cross(b - a, n));  // points away from the triangle
        inside = std::fmin(inside, -Dot(h - a, out));
    }
    return true;
}

// Solid one-nappe cone (apex, unit axis, cosine of the half-angle) against
// the triangle: a corner inside, an edge through it, or the axis through
// the face.
bool ConeTouches(const Tri& t, D3 apex, D3 axis, double cs) {
    // k is the squared cosine, used in the quadratic below.
    const double k = cs * cs;
    for (const D3& v : t.v) {
        const D3 d = v - apex;
        // A corner within the half-angle of the axis; the apex itself counts, since 0 >= 0.
        if (Dot(axis, d) >= cs * Norm(d)) return true;
    }
    for (int i = 0; i < 3; ++i) {
        const D3 di = t.v[i] - apex, e = t.v[(i + 1) % 3] - t.v[i];
        const double ai = Dot(axis, di), ae = Dot(axis, e);
        double lo = 0, hi = 1;
        // The whole edge lies behind the apex's plane, where only the mirrored nappe could satisfy
        // the squared test.
        if (ae == 0 && ai < 0) continue;
        // lo and hi clip the edge parameter s to where axis · (di + s e) >= 0, the front nappe.
        if (ae > 0) lo = std::fmax(lo, -ai / ae);
        if (ae < 0) hi = std::fmin(hi, -ai / ae);
        if (lo > hi) continue;
        // g(s) = (axis · d)^2 - k |d|^2 for d = di + s e, expanded in s; g >= 0 in front of the
        // apex means inside the cone.
        const double c2 = ae * ae - k * Dot(e, e), c1 = ai * ae - k * Dot(di, e), c0 = ai * ai - k * Dot(di, di);
        auto g = [&](double s) { return c2 * s * s + 2 * c1 * s + c0; };
        // The maximum of g on [lo, hi] is at an end, or at the vertex -c1 / c2 when the parabola
        // opens downward (c2 < 0).
        double best = std::fmax(g(lo), g(hi));
        if (c2 < 0) {
            const double s = -c1 / c2;
            if (s > lo && s < hi) best = std::fmax(best, g(s));
        }
        if (best >= 0) return true;
    }
    double tt, inside;
    // The face case: the axis ray from the apex (tt >= 0) crosses the triangle inside all three
    // edges.
    return LineCrossing(t, apex, axis, tt, inside) && tt >= 0 && inside >= 0;
}

// Random scenes --------------------------------------------------------------

struct Scene {
    // Fixed seed, so every run builds the same scenes and a failure message's scene and shape
    // numbers can be reproduced.
    std::mt19937 rng{20240611};
    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    D3 Point(double r) { return {Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)}; }
    // Rejection sampling inside the unit ball, away from its centre, then normalised, for evenly
    // spread directions.
    D3 Direction() {
        for (;;) {
            const D3 d = Point(1);
            if (Norm(d) > 0.1 && Norm(d) < 1) return Unit(d);
        }
    }

    // Triangles inside [-2, 2]^3 with edges from 0.1 and no slivers.
    Corners Mesh(int n) {
        Corners c;
        // Corners is a flat float array, 9 per triangle.
        while (static_cast<int>(c.size()) < 9 * n) {
            const D3 centre = Point(1.6);
            Tri t;
            for (D3& v : t.v) v = centre + Point(0.5);
            const D3 n3 = Cross(t.v[1] - t.v[0], t.v[2] - t.v[0]);
            double shortest = 1e9;
            for (int i = 0; i < 3; ++i) shortest = std::fmin(shortest, Norm(t.v[(i + 1) % 3] - t.v[i]));
            // |n3| is twice the area; requiring it to be at least 0.2 times the square of the
            // shortest edge rejects slivers.
            if (shortest < 0.1 || Norm(n3) < 0.2 * shortest * shortest) continue;
            // Stored as float; the reference reads these same float values back into double, so
            // both sides start from identical corners.
            for (const D3& v : t.v) c.insert(c.end(), {float(v.x), float(v.y), float(v.z)});
        }
        return c;
    }

    // A level of the transform stack: turned about two random axes and
    // moved, and in every other scene scaled along each axis.
    bool Place(Spectrel3D& device) {
        device.ResetLevelZero();
        // Scaled about half the time; rigid scenes are what the bit-for-bit test needs.
        const bool scaled = rng() % 2 == 0;
        D3 move = Point(3);
        device.SetLevelTranslation(float(move.x), float(move.y), float(move.z));
        if (scaled) device.SetLevelScaling(float(Uniform(0.4, 2.5)), float(Uniform(0.4, 2.5)), float(Uniform(0.4, 2.5)));
        for (int i = 0; i < 2; ++i) {
            const D3 a = Direction();
            device.AddLevelRotation(float(Uniform(-180, 180)), float(a.x), float(a.y), float(a.z));
        }
        device.ComputeObjectTransform();
        // True for a rigid placement; the second test skips scenes that return false.
        return !scaled;
    }
};

// Applies the column-major 4x4 m (translation in m[12..14]) to each corner in double.
std::vector<Tri> World(const Corners& c, const float* m) {
    std::vector<Tri> out;
    // i + 8 < size stops at the last full triangle; trailing floats are ignored.
    for (size_t i = 0; i + 8 < c.size(); i += 9) {
        Tri t;
        for (int k = 0; k < 3; ++k) {
            const double x = c[i + 3 * k], y = c[i + 3 * k + 1], z = c[i + 3 * k + 2];
            t.v[k] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                      m[2] * x + m[6] * y + m[10] * z + m[14]};
        }
        out.push_back(t);
    }
    return out;
}

Vec3f F(D3 v) { return Vec3f{float(v.x), float(v.y), float(v.z)}; }
D3 FromF(const Vec3f& v) { return {v.x, v.y, v.z}; }
// An object point in the world, under the current level.
Vec3f In(Spectrel3D& device, Vec3f p) {
    // The composite matrix of the level the device is currently on.
    TransformPoint(device.transformLevels[device.currentLevel].composite, &p);
    return p;
}

// Within this distance of contact (the angle-sum test alone accepts points
// up to 0.8 % of an edge outside) either answer is right.
constexpr double BAND = 0.03;
// Per test: 400 scenes, 12 shapes each, and 16 triangles per mesh.
constexpr int SCENES = 400, SHAPES = 12, TRIANGLES = 16;

// close counts cases inside the contact band, which are counted but never checked.
struct Tally {
    int hits = 0, misses = 0, close = 0;
};

// With 4800 shapes per kind, each kind needs more than 800 checked hits and 800 checked misses and
// fewer than 1200 close cases, so the checks are not satisfied by one answer alone.
void Report(const char* what, const Tally& t) {
    // About half of the decided cases hit: the shapes go near the mesh.
    EXPECT_GT(t.hits, SCENES * SHAPES / 6) << what;
    EXPECT_GT(t.misses, SCENES * SHAPES / 6) << what;
    EXPECT_LT(t.close, SCENES * SHAPES / 4) << what;
}

using QueryProperty = Queries;

TEST_F(QueryProperty, AgreesWithTheWorldSpaceReference) {
    Scene s;
    Tally sphere, box, ray, cone;
    for (int scene = 0; scene < SCENES; ++scene) {
        // A fresh mesh each scene, placed as the single part of slot 1.
        const Corners mesh = s.Mesh(TRIANGLES);
        SetParts(1, {ExactPart({mesh})});
        s.Place(*device3D);
        // The reference triangles use level 0's composite, the same transform the queries apply.
        const std::vector<Tri> world = World(mesh, device3D->transformLevels[0].composite);
        for (int shape = 0; shape < SHAPES; ++shape) {
            const Tri& target = world[static_cast<size_t>(s.rng() % world.size())];
            // Centroid of the target plus an offset of up to 2 per axis, so shapes land both near
            // the mesh and clear of it.
            const D3 near = (1.0 / 3) * (target.v[0] + target.v[1] + target.v[2]) + s.Point(2);
            // Sphere.
            const double r = s.Uniform(0.05, 1.5);
            double distance = 1e300;
            // The exact distance to the mesh is the smallest distance to any triangle's nearest
            // point.
            for (const Tri& t : world) distance = std::fmin(distance, Norm(Nearest(t, near) - near));
            const Vec3f k = F(near);
            const int gotSphere = device3D->SphereObjectQuery(1, 0, float(r), k.x, k.y, k.z);
            // A sphere whose surface lies within BAND of the mesh may go either way.
            if (std::fabs(distance - r) < BAND) ++sphere.close;
            else {
                EXPECT_EQ(gotSphere, distance < r ? 1 : 0) << "sphere, scene " << scene << " shape " << shape;
                ++(distance < r ? sphere.hits : sphere.misses);
            }
            // Box: turned, any proportions.
            Box b{near, {s.Direction(), {}, {}}, {s.Uniform(0.02, 1), s.Uniform(0.02, 1), s.Uniform(0.02, 1)}};
            // The second axis is normalised because the cross of two unit directions is shorter
            // than 1; the third is then already unit.
            b.axis[1] = Unit(Cross(b.axis[0], s.Direction()));
            b.axis[2] = Cross(b.axis[0], b.axis[1]);
            Box grown = b, shrunk = b;
            // The shrunk box's half-extents are clamped at 0 so none turn negative.
            for (int i = 0; i < 3; ++i) grown.half[i] += BAND, shrunk.half[i] = std::fmax(0.0, b.half[i] - BAND);
            bool big = false, small = false;
            // If the shrunk box touches, the box surely does; if the grown one misses, it surely
            // does not. Disagreement means contact within BAND.
            for (const Tri& t : world) big = big || BoxTouches(grown, t), small = small || BoxTouches(shrunk, t);
            Vec3f a[3];
            // The query takes half-axes as vectors whose length is the half-extent.
            for (int i = 0; i < 3; ++i) a[i] = F(b.half[i] * b.axis[i]);
            const int gotBox = device3D->BoxObjectQuery(1, 0, &k, &a[0], &a[1], &a[2]);
            if (big != small) ++box.close;
            else {
                EXPECT_EQ(gotBox, big ? 1 : 0) << "box, scene " << scene << " shape " << shape;
                ++(big ? box.hits : box.misses);
            }
            // Ray towards the target's neighbourhood.
            const D3 start = near + s.Point(3);
            // Aimed at the target's centroid with jitter, so most rays pass through the mesh.
            const D3 u = Unit((1.0 / 3) * (target.v[0] + target.v[1] + target.v[2]) + s.Point(0.3) - start);
            double sureAhead = 0, sureBehind = 0;
            bool unsure = false;
            for (const Tri& t : world) {
                double tt, inside;
                // Triangles the line misses by more than BAND cannot matter, nor can ones parallel
                // to it.
                if (!LineCrossing(t, start, u, tt, inside) || inside < -BAND) continue;
                // A crossing near an edge, or near the start where ahead and behind flip, leaves
                // the answer undecided.
                if (inside < BAND || std::fabs(tt) < BAND) {
                    unsure = true;
                    continue;
                }
                // The nearest crossing ahead, and below the nearest behind (the largest negative
                // t); 0 means none yet.
                if (tt > 0 && (sureAhead == 0 || tt < sureAhead)) sureAhead = tt;
                if (tt < 0 && (sureBehind == 0 || tt > sureBehind)) sureBehind = tt;
            }
            const Vec3f p = F(start), d = F(u);
            const float gotRay = device3D->RayObjectQuery(1, 0, p.x, p.y, p.z, d.x, d.y, d.z);
            if (unsure) ++ray.close;
            else {
                // The expected result is the nearest crossing ahead, else the nearest behind, else
                // 0.
                const double want = sureAhead != 0 ? sureAhead : sureBehind;
                // The tolerance is relative: 1e-3 near the start, growing with the distance.
                EXPECT_NEAR(gotRay, want, 1e-3 * (1 + std::fabs(want))) << "ray, scene " << scene << " shape " << shape;
                ++(want != 0 ? ray.hits : ray.misses);
            }
            // Cone from the ray's start, along the ray or any way.
            const D3 axis = shape % 2 ? u : s.Direction();
            const Vec3f c = F(axis);
            const double angle = s.Uniform(2, 25);
            const double deg = 3.14159265358979323846 / 180;
            bool wide = false, narrow = false;
            // The cone one degree wider and one degree narrower bracket the true one; where they
            // disagree, contact lies within that margin.
            for (const Tri& t : world)
                wide = wide || ConeTouches(t, start, axis, std::cos((angle + 1) * deg)),
                narrow = narrow || ConeTouches(t, start, axis, std::cos((angle - 1) * deg));
            const float gotCone = device3D->ConeObjectQuery(1, 0, p.x, p.y, p.z, c.x, c.y, c.z, float(angle));
            if (wide != narrow) ++cone.close;
            else {
                // The cone query's answer is compared as a float 1 or 0.
                EXPECT_EQ(gotCone, wide ? 1.0f : 0.0f) << "cone, scene " << scene << " shape " << shape;
                ++(wide ? cone.hits : cone.misses);
            }
        }
    }
    Report("sphere", sphere);
    Report("box", box);
    Report("ray", ray);
    Report("cone", cone);
}

// The queries as defined, one primitive call per triangle after the rigid
// inverse. The bounding-sphere rejects are left out, except the sphere's
// (the only one that never rejected a touching shape).
struct Definition {
    // The rigid inverse of level 0's composite, taking world points into object space.
    float inverse[16];
    // References into the mesh and the device's frame; the Definition must not outlive either.
    const Corners& mesh;
    const MeshFrame& frame;

    Vec3f In(Vec3f p) const {
        TransformPoint(inverse, &p);
        return p;
    }
    template <typename Test>
    bool Any(Test test) const {
        for (size_t i = 0; i + 8 < mesh.size(); i += 9)
            if (test(&mesh[i])) return true;
        return false;
    }
    float Ray(Vec3f p0, Vec3f d) const {
        // Normalised unless nearly zero, as a query would treat a direction.
        const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (static_cast<double>(l2) > 1e-7) {
            const float l = std::sqrt(l2);
            d.x /= l, d.y /= l, d.z /= l;
        }
        // A unit segment in object space; under a rigid inverse its parameter is also a world
        // distance.
        const Vec3f a = In(p0), b = In(Vec3f{p0.x + d.x, p0.y + d.y, p0.z + d.z});
        float ahead = 0, behind = 0;
        // The lambda always returns false, so every triangle is visited.
        Any([&](const float* tri) {
            const float t = SegmentTriangleHit(tri, &a, &b);
            if (t > 0 && (ahead == 0 || ahead > t)) ahead = t;
            if (t < 0 && (behind == 0 || behind < t)) behind = t;
            return false;
        });
        return ahead != 0 ? ahead : behind;
    }
    int Sphere(Vec3f k, float r) const {
        k = In(k);
        const float reach = r + frame.boundRadius;
        const float dx = k.x - frame.boundCentre[0], dy = k.y - frame.boundCentre[1], dz = k.z - frame.boundCentre[2];
        // Bounding-sphere reject: the centre is farther from the bound's centre than the two radii
        // together.
        if (reach * reach < dx * dx + dy * dy + dz * dz) return 0;
        const float fx = k.x - mesh[0], fy = k.y - mesh[1], fz = k.z - mesh[2];
        // The mesh's first corner inside the sphere is a hit without any triangle test.
        if (r * r >= fx * fx + fy * fy + fz * fz) return 1;
        return Any([&](const float* tri) { return SphereTriangleTest(tri, &k, 3, r) != 0; });
    }
    // Each half-axis is carried over as the difference of transformed points, because the inverse
    // also translates.
    int Box(Vec3f k, const Vec3f a[3]) const {
        const Vec3f kk = In(k);
        Vec3f axes[3];
        for (int i = 0; i < 3; ++i) {
            const Vec3f tip = In(Vec3f{k.x + a[i].x, k.y + a[i].y, k.z + a[i].z});
            axes[i] = Vec3f{tip.x - kk.x, tip.y - kk.y, tip.z - kk.z};
        }
        return Any([&](const float* t) {
            const Vec3f v0{t[0], t[1], t[2]}, v1{t[3], t[4], t[5]}, v2{t[6], t[7], t[8]};
            return BoxTriangleOverlap(&kk, &axes[0], &axes[1], &axes[2], &v0, &v1, &v2) != 0;
        });
    }
    int Cone(Vec3f q, Vec3f d, float angle) const {
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Normalised without a zero guard; the callers pass nonzero directions.
        d.x /= l, d.y /= l, d.z /= l;
        // The half-angle in degrees becomes radians, then its cosine.
        const float ca = std::cos(angle * 0.017453292f);
        const Vec3f qq = In(q), tip = In(Vec3f{q.x + d.x, q.y + d.y, q.z + d.z});
        const Vec3f axis{tip.x - qq.x, tip.y - qq.y, tip.z - qq.z};
        return Any([&](const float* tri) { return ConeTriangleTest(&axis, &qq, ca, tri) != 0; });
    }
};

TEST_F(QueryProperty, RigidTransformsFollowTheDefinitionBitForBit) {
    Scene s;
    int rigidScenes = 0, hits = 0;
    for (int scene = 0; scene < SCENES; ++scene) {
        const Corners mesh = s.Mesh(TRIANGLES);
        SetParts(1, {ExactPart({mesh})});
        // Only rigid scenes are compared, since Definition uses the rigid inverse.
        if (!s.Place(*device3D)) continue;
        ++rigidScenes;
        // frames[0] of slot 1's only part supplies the bound centre and radius that Sphere uses.
        Definition def{{}, mesh, device3D->slots[1].parts[0].frames[0]};
        for (int i = 0; i < 16; ++i) def.inverse[i] = device3D->transformLevels[0].composite[i];
        // The composite is copied first because the inversion works in place.
        InvertRigidTransform(def.inverse);
        for (int shape = 0; shape < SHAPES; ++shape) {
            // From around the object towards one of its corners.
            const D3 start = s.Point(5);
            // A random corner's float offset: a multiple of 3 below mesh.size().
            const size_t corner = 3 * (s.rng() % (mesh.size() / 3));
            const Vec3f aim = In(*device3D, Vec3f{mesh[corner], mesh[corner + 1], mesh[corner + 2]});
            // d is left unnormalised, so the queries' own normalisation is exercised.
            const Vec3f k = F(start), d = F(FromF(aim) - start + s.Point(0.3));
            const float ray = device3D->RayObjectQuery(1, 0, k.x, k.y, k.z, d.x, d.y, d.z);
            // Exact float equality: the query must repeat the definition's arithmetic step for
            // step.
            EXPECT_EQ(ray, def.Ray(k, d)) << scene << " " << shape;
            const float r = float(s.Uniform(0.05, 2));
            EXPECT_EQ(device3D->SphereObjectQuery(1, 0, r, k.x, k.y, k.z), def.Sphere(k, r)) << scene << " " << shape;
            const D3 x = s.Direction(), y = Unit(Cross(x, s.Direction())), z = Cross(x, y);
            const Vec3f a[3] = {F(s.Uniform(0, 1) * x), F(s.Uniform(0, 1) * y), F(s.Uniform(0, 1) * z)};
            EXPECT_EQ(device3D->BoxObjectQuery(1, 0, &k, &a[0], &a[1], &a[2]), def.Box(k, a)) << scene << " " << shape;
            const float angle = float(s.Uniform(1, 80));
            EXPECT_EQ(device3D->ConeObjectQuery(1, 0, k.x, k.y, k.z, d.x, d.y, d.z, angle), def.Cone(k, d, angle))
                << scene << " " << shape;
            // Rays that return anything nonzero are counted, to show the comparisons are not all
            // of empty answers.
            hits += ray != 0;
        }
    }
    // More than 100 of the 400 scenes must be rigid, which the coin flip in Place gives with a
    // wide margin.
    EXPECT_GT(rigidScenes, SCENES / 4);
    // On average more than one ray per rigid scene must hit the mesh.
    EXPECT_GT(hits, rigidScenes);
}

}  // namespace
