// The per-triangle tests of scene3d/collision.h without their input checks,
// inline for the object queries' triangle loops. Each operation is written
// in the order the tests are defined in, so that a query that calls these
// directly answers bit for bit as the checked functions do. Callers check
// that their inputs are finite; NaN still never turns into a hit here.
#pragma once

#include <cmath>

#include "scene3d/collision.h"

namespace collision {

inline Vec3f Sub(const Vec3f& a, const Vec3f& b) { return Vec3f{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3f Add(const Vec3f& a, const Vec3f& b) { return Vec3f{a.x + b.x, a.y + b.y, a.z + b.z}; }
// a + t b
inline Vec3f AddScaled(const Vec3f& a, float t, const Vec3f& b) { return Vec3f{a.x + t * b.x, a.y + t * b.y, a.z + t * b.z}; }
inline float Dot(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3f Cross(const Vec3f& a, const Vec3f& b) {
    return Vec3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline bool IsZero(const Vec3f& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
inline bool Finite(const Vec3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline Vec3f Corner(const float* t, int i) { return Vec3f{t[3 * i], t[3 * i + 1], t[3 * i + 2]}; }

// Short vectors are left as they are: their direction is mostly rounding.
inline void Normalise(Vec3f& v) {
    const float s = Dot(v, v);
    if (!(static_cast<double>(s) > NORMALISE_MIN_SQUARED)) return;
    const float l = std::sqrt(s);
    if (l != 0.0f) v.x /= l, v.y /= l, v.z /= l;
}

inline float GuardedLength(const Vec3f& v) {
    const float s = Dot(v, v);
    return static_cast<double>(s) > NORMALISE_MIN_SQUARED ? std::sqrt(s) : 0.0f;
}

inline int InsidePolygon(const Vec3f& p, const Vec3f* v, int count) {
    if (count <= 0) return 0;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const Vec3f a = Sub(v[i], p), b = Sub(v[(i + 1) % count], p);
        const float la = GuardedLength(a), lb = GuardedLength(b);
        const float product = la * lb;
        if (!(static_cast<double>(product) > DEGENERATE_LENGTH)) continue;
        // Rounding takes the cosine of nearly straight angles past +-1,
        // where the arc cosine is NaN and would spoil the whole sum.
        float c = Dot(a, b) / product;
        if (c > 1.0f) c = 1.0f;
        if (c < -1.0f) c = -1.0f;
        sum += std::acos(c);
    }
    return sum >= INSIDE_ANGLE_SUM ? 1 : 0;
}

inline Vec3f NearestOnSegment(const Vec3f& a, const Vec3f& b, const Vec3f& p) {
    const Vec3f ab = Sub(b, a);
    const float length = std::sqrt(Dot(ab, ab));
    if (static_cast<double>(length) < DEGENERATE_LENGTH) return a;
    Vec3f dir = ab;
    Normalise(dir);
    const float t = Dot(dir, Sub(p, a));
    if (t <= 0.0f) return a;
    if (t >= length) return b;
    return AddScaled(a, t, dir);
}

inline int EdgeWithin(const Vec3f& k, const Vec3f* v, int count, float r) {
    for (int i = 0; i < count; ++i) {
        const Vec3f d = Sub(k, NearestOnSegment(v[i], v[(i + 1) % count], k));
        if (std::sqrt(Dot(d, d)) < r) return 1;
    }
    return 0;
}

// One separating-axis check; the comparisons are negated so that a NaN
// anywhere in the projections separates instead of overlapping.
inline bool Separates(const Vec3f& l, const Vec3f& k, const Vec3f& a0, const Vec3f& a1, const Vec3f& a2,
                      const Vec3f& v0, const Vec3f& v1, const Vec3f& v2) {
    const float r = std::fabs(Dot(l, a0)) + std::fabs(Dot(l, a1)) + std::fabs(Dot(l, a2));
    const float m = Dot(l, k);
    const float p0 = Dot(l, v0), p1 = Dot(l, v1), p2 = Dot(l, v2);
    const float hi = p0 > p1 ? (p0 > p2 ? p0 : p2) : (p1 > p2 ? p1 : p2);
    const float lo = p0 < p1 ? (p0 < p2 ? p0 : p2) : (p1 < p2 ? p1 : p2);
    return !(hi >= m - r) || !(lo <= m + r);
}

inline int BoxOverlap(const Vec3f& k, const Vec3f& a0, const Vec3f& a1, const Vec3f& a2, const Vec3f& v0,
                      const Vec3f& v1, const Vec3f& v2) {
    const Vec3f e[3] = {Sub(v1, v0), Sub(v2, v1), Sub(v0, v2)};
    const Vec3f* axes[3] = {&a0, &a1, &a2};
    for (const Vec3f* a : axes)
        if (Separates(*a, k, a0, a1, a2, v0, v1, v2)) return 0;
    if (Separates(Cross(e[0], e[1]), k, a0, a1, a2, v0, v1, v2)) return 0;
    for (const Vec3f* a : axes)
        for (const Vec3f& edge : e)
            if (Separates(Cross(*a, edge), k, a0, a1, a2, v0, v1, v2)) return 0;
    return 1;
}

// The line p0 + t d against the triangle; d = p1 - p0 of the checked form.
inline float LineHit(const Vec3f& v0, const Vec3f& v1, const Vec3f& v2, const Vec3f& p0, const Vec3f& d) {
    const Vec3f e1 = Sub(v1, v0), e2 = Sub(v2, v0);
    const Vec3f n = Cross(e1, e2);
    if (IsZero(n)) return 0.0f;
    const float den = Dot(n, d);
    if (den == 0.0f) return 0.0f;
    const float t = -Dot(n, Sub(p0, v0)) / den;
    const Vec3f w = Sub(AddScaled(p0, t, d), v0);
    const float uu = Dot(e1, e1), uv = Dot(e1, e2), vv = Dot(e2, e2), wu = Dot(e1, w), wv = Dot(e2, w);
    const float det = uv * uv - uu * vv;
    // A zero determinant left s and q infinite or NaN, which the range
    // checks below let through as a hit for nearly flat triangles.
    if (det == 0.0f) return 0.0f;
    const float s = (uv * wv - vv * wu) / det;
    if (!(s >= 0.0f && s <= 1.0f)) return 0.0f;
    const float q = (uv * wu - uu * wv) / det;
    if (!(q >= 0.0f && s + q <= 1.0f)) return 0.0f;
    return std::isfinite(t) ? t : 0.0f;
}

// The cone's edge test for the edge from corner i (a_i, D_i, q_i) to corner
// j; `from` and `to` tell which of the two lie on the cone's side.
inline bool ConeEdge(float k, float ai, float aj, const Vec3f& di, float qi, const Vec3f& e, bool from, bool to) {
    const float ae = aj - ai;
    const float c2 = ae * ae - k * Dot(e, e);
    if (!(c2 < 0.0f)) return false;
    const float c1 = ai * ae - k * Dot(di, e);
    if (!from) return c1 <= -c2 && ai * c2 <= ae * c1 && c1 * c1 >= c2 * (ai * ai - k * Dot(di, di));
    if (!to) return c1 >= 0.0f && ai * c2 <= ae * c1 && c1 * c1 >= qi * c2;
    return c1 >= 0.0f && c1 <= -c2 && c1 * c1 >= qi * c2;
}

// The apex lies in the closed triangle of the corners apex + d[i], whose
// plane holds it: seen along the normal n, every edge has the apex on the
// triangle's side. A zero-area triangle holds nothing.
inline bool HoldsApex(const Vec3f& n, const Vec3f d[3]) {
    return !IsZero(n) && Dot(Cross(d[0], d[1]), n) >= 0.0f && Dot(Cross(d[1], d[2]), n) >= 0.0f &&
           Dot(Cross(d[2], d[0]), n) >= 0.0f;
}

// The axis line meets the triangle's plane at apex + (nd / na) a; the
// edge conditions below say only that the line crosses inside the
// triangle. A crossing behind the apex is outside the cone (whose nappe
// then meets the plane in an unbounded section: the edge tests decide).
// d[i] runs from the apex to corner i, e0 and e1 from corner 0 to 1 and 2.
inline int ConeFace(const Vec3f& a, const Vec3f d[3], const Vec3f& e0, const Vec3f& e1) {
    const Vec3f& d0 = d[0];
    const Vec3f n = Cross(e0, e1);
    const float na = Dot(n, a), nd = Dot(n, d0);
    if (na < 0.0f ? nd > 0.0f : nd < 0.0f) return 0;
    const Vec3f u{nd * a.x - na * d0.x, nd * a.y - na * d0.y, nd * a.z - na * d0.z};
    const Vec3f w = Cross(n, u);
    const float w0 = Dot(w, e0);
    if (na < 0.0f) {
        if (w0 >= 0.0f) {
            const float w1 = Dot(w, e1);
            if (w1 <= 0.0f) return (w1 - w0) >= na * Dot(n, n) ? 1 : 0;
        }
    } else if (na >= 0.0f) {
        if (w0 <= 0.0f) {
            const float w1 = Dot(w, e1);
            // With na and nd both 0 (no area, or a plane through the apex
            // along the axis) u and w vanish and the comparisons hold for
            // any triangle. The cone then reaches in through a corner or an
            // edge, which the steps before have tested, or at the apex.
            if (w1 >= 0.0f) return (w1 - w0) <= na * Dot(n, n) && (na != 0.0f || nd != 0.0f || HoldsApex(n, d)) ? 1 : 0;
        }
    }
    return 0;
}

inline int Cone(const Vec3f& a, const Vec3f& apex, float cosAngle, const Vec3f& p0, const Vec3f& p1, const Vec3f& p2) {
    const float k = cosAngle * cosAngle;
    const Vec3f d0 = Sub(p0, apex), e0 = Sub(p1, p0), e1 = Sub(p2, p0);
    const Vec3f d[3] = {d0, Add(d0, e0), Add(d0, e1)};
    float ai[3], qi[3] = {0.0f, 0.0f, 0.0f};
    bool side[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        ai[i] = Dot(a, d[i]);
        if (!(ai[i] >= 0.0f)) continue;
        qi[i] = ai[i] * ai[i] - k * Dot(d[i], d[i]);
        if (qi[i] >= 0.0f) return 1;
        side[i] = true;
    }
    if (!side[0] && !side[1] && !side[2]) return 0;
    const int from[3] = {0, 0, 1}, to[3] = {1, 2, 2};
    const Vec3f edge[3] = {e0, e1, Sub(p2, p1)};
    for (int m = 0; m < 3; ++m) {
        const int i = from[m], j = to[m];
        if ((side[i] || side[j]) && ConeEdge(k, ai[i], ai[j], d[i], qi[i], edge[m], side[i], side[j])) return 1;
    }
    return ConeFace(a, d, e0, e1);
}

inline int Sphere(const Vec3f& v0, const Vec3f& v1, const Vec3f& v2, const Vec3f& k, float r) {
    Vec3f n = Cross(Sub(v2, v0), Sub(v1, v0));
    Normalise(n);
    const float d = Dot(n, k) - Dot(n, v0);
    if (!(std::fabs(d) < r)) return 0;
    const Vec3f v[3] = {v0, v1, v2};
    if (InsidePolygon(AddScaled(k, -d, n), v, 3)) return 1;
    return EdgeWithin(k, v, 3, r);
}

// Signed line parameters folded into the nearest hit ahead, else the hit
// behind nearest the start; exactly 0 is no hit. The order of the hits does
// not matter.
struct NearestHit {
    float ahead = 0.0f, behind = 0.0f;
    void Add(float t) {
        if (t > 0.0f && (ahead == 0.0f || ahead > t)) ahead = t;
        if (t < 0.0f && (behind == 0.0f || behind < t)) behind = t;
    }
    float Result() const { return ahead != 0.0f ? ahead : behind; }
};

}  // namespace collision
