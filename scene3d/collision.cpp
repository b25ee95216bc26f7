// The collision primitives with their input checks: every argument is
// checked for NaN and infinity first, because a non-finite value reaches the
// comparisons as "neither less nor greater" and could be taken for a hit.
#include "scene3d/collision.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "scene3d/collision_kernels.h"

using namespace collision;

namespace {

// Answers true only when all n floats are finite; with n of 0 the loop is skipped and the answer
// is true.
bool FiniteAll(const float* f, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

bool FinitePolygon(const Vec3f* v, int count) {
    for (int i = 0; i < count; ++i)
        if (!Finite(v[i])) return false;
    return true;
}

// Written to an out-parameter when an input is not finite, so the result is never left unset and
// reads as non-finite to any later check.
Vec3f NotAPoint() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return Vec3f{nan, nan, nan};
}

}  // namespace

int ClassifySpherePlane(const Vec3f* k, const Vec3f* n, const Vec3f* p, float r, float* distance) {
    if (!Finite(*k) || !Finite(*n) || !Finite(*p) || !std::isfinite(r)) {
        *distance = std::numeric_limits<float>::quiet_NaN();
        return 0;
    }
    // With a unit n this is k's signed distance from the plane. Example: n = (0,0,1), p at the
    // origin, r = 5: k.z = 3 gives 1, k.z = 7 gives 2, k.z = -7 gives 0, and d equal to r also
    // gives 0.
    const float d = Dot(*n, *k) - Dot(*n, *p);
    *distance = d;
    if (std::fabs(d) < r) return 1;
    return d > r ? 2 : 0;
}

int PointInPolygon(const Vec3f* p, const Vec3f* vertices, int count) {
    // count is tested before FinitePolygon, so no vertex is read when count <= 0.
    if (count <= 0 || !Finite(*p) || !FinitePolygon(vertices, count)) return 0;
    return InsidePolygon(*p, vertices, count);
}

int SegmentCrossesPolygon(const Vec3f* v, const float segment[6], int count) {
    // At least three vertices are required because v[2] is read for the plane normal.
    if (count < 3 || !FiniteAll(segment, 6) || !FinitePolygon(v, count)) return 0;
    Vec3f n = Cross(Sub(v[2], v[0]), Sub(v[1], v[0]));
    Normalise(n);
    const Vec3f p0 = Corner(segment, 0), p1 = Corner(segment, 1);
    const float s0 = Dot(n, p0) - Dot(n, v[0]);
    const float s1 = Dot(n, p1) - Dot(n, v[0]);
    // A NaN product fails this test, and so does an end point lying exactly on the plane (product
    // 0); both answer 0.
    if (!(s0 * s1 < 0.0f)) return 0;
    Vec3f dir = Sub(p1, p0);
    Normalise(dir);
    const float den = Dot(n, dir);
    // Steps from p0 along the unit direction by the distance to the plane over the cosine.
    // Example: n = (0,0,1), v[0].z = 0, p0.z = -1, p1.z = 3: s0 = -1, den = 1, so the crossing is
    // at z = 0.
    const Vec3f crossing = den == 0.0f ? p0 : AddScaled(p0, -s0 / den, dir);
    return InsidePolygon(crossing, v, count);
}

int PolygonEdgeWithinRadius(const Vec3f* k, const Vec3f* vertices, int count, float r) {
    if (count <= 0 || !Finite(*k) || !std::isfinite(r) || !FinitePolygon(vertices, count)) return 0;
    return EdgeWithin(*k, vertices, count, r);
}

int BoxTriangleOverlap(const Vec3f* k, const Vec3f* a0, const Vec3f* a1, const Vec3f* a2, const Vec3f* v0,
                       const Vec3f* v1, const Vec3f* v2) {
    for (const Vec3f* v : {k, a0, a1, a2, v0, v1, v2})
        if (!Finite(*v)) return 0;
    return BoxOverlap(*k, *a0, *a1, *a2, *v0, *v1, *v2);
}

float SegmentTriangleHit(const float triangle[9], const Vec3f* p0, const Vec3f* p1) {
    if (!FiniteAll(triangle, 9) || !Finite(*p0) || !Finite(*p1)) return 0.0f;
    // The direction p1 - p0 is not normalised, so the returned t counts in segment lengths: t = 1
    // is p1.
    return LineHit(Corner(triangle, 0), Corner(triangle, 1), Corner(triangle, 2), *p0, Sub(*p1, *p0));
}

int ConeTriangleTest(const Vec3f* a, const Vec3f* v, float cosAngle, const float triangle[9]) {
    if (!Finite(*a) || IsZero(*a) || !Finite(*v) || !std::isfinite(cosAngle) || !FiniteAll(triangle, 9)) return 0;
    return Cone(*a, *v, cosAngle, Corner(triangle, 0), Corner(triangle, 1), Corner(triangle, 2));
}

// The radius test comes first: a zero, negative or NaN radius touches nothing.
int SphereTriangleTest(const float triangle[9], const Vec3f* k, int count, float r) {
    // The triangle is always nine floats, so any count other than 3 answers 0.
    if (count != 3 || !(r > 0.0f) || !std::isfinite(r) || !Finite(*k) || !FiniteAll(triangle, 9)) return 0;
    return Sphere(Corner(triangle, 0), Corner(triangle, 1), Corner(triangle, 2), *k, r);
}

void LinePlaneIntersection(Vec3f* out, const Vec3f* n, const float line[6], float d) {
    if (!Finite(*n) || !FiniteAll(line, 6) || !std::isfinite(d)) {
        *out = NotAPoint();
        return;
    }
    const Vec3f a = Corner(line, 0);
    Vec3f u = Sub(Corner(line, 1), a);
    Normalise(u);
    // Example: n = (0,0,1), d = -2, line from the origin to (0,0,5): u = (0,0,1), den = 1, step =
    // 2, giving (0,0,2).
    const float den = Dot(*n, u);
    *out = den == 0.0f ? a : AddScaled(a, -(Dot(*n, a) + d) / den, u);
}

void ClosestPointOnSegment(Vec3f* out, const Vec3f* a, const Vec3f* b, const Vec3f* p) {
    *out = Finite(*a) && Finite(*b) && Finite(*p) ? NearestOnSegment(*a, *b, *p) : NotAPoint();
}

void InvertRigidTransform(float m[16]) {
    // t and r are copies taken before any element is overwritten, because the inverse is written
    // back into the same array.
    const float t[3] = {m[12], m[13], m[14]};
    const float r[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    m[0] = r[0], m[1] = r[3], m[2] = r[6];
    m[4] = r[1], m[5] = r[4], m[6] = r[7];
    m[8] = r[2], m[9] = r[5], m[10] = r[8];
    m[3] = m[7] = m[11] = 0.0f;
    m[15] = 1.0f;
    // Each new translation component is minus one column of R dotted with t, which is one row of
    // R^T times t.
    m[12] = -(r[0] * t[0] + r[1] * t[1] + r[2] * t[2]);
    m[13] = -(r[3] * t[0] + r[4] * t[1] + r[5] * t[2]);
    m[14] = -(r[6] * t[0] + r[7] * t[1] + r[8] * t[2]);
}

void TransformPoint(const float m[16], Vec3f* p) {
    // q is a copy so the new x does not feed into the sums for y and z.
    const Vec3f q = *p;
    p->x = m[0] * q.x + m[4] * q.y + m[8] * q.z + m[12];
    p->y = m[1] * q.x + m[5] * q.y + m[9] * q.z + m[13];
    p->z = m[2] * q.x + m[6] * q.y + m[10] * q.z + m[14];
}

int WorldToScreen(const Vec3f*, Vec3f*) { return 0; }

int ScreenToWorld(const Vec3f*, Vec3f*) { return 0; }
