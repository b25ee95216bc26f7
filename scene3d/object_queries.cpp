// Collision queries on objects: a box, sphere, ray or cone given in world
// space against the triangles of one frame of each part of an object, placed
// by the current level of the transform stack.
//
// A rigid transform (a rotation and a translation) brings the shape into the
// object's space with the transposed rotation, and the triangles are tested
// as they are stored, those near the shape found through the frame's
// collision tree (scene3d/collision_tree.h). Under any other transform the
// transpose is no inverse (a scale would multiply the shape where it must
// divide it), so there each triangle is carried into the world instead and
// tested against the shape as given, every one of them. A transform that
// flattens the object has nothing to hit.
#include <cmath>
#include <cstring>

#include "scene3d/collision_kernels.h"
#include "scene3d/spectrel3d.h"

using namespace collision;

namespace {

// Columns may stray this far from unit length and from each other's right
// angle and still count as a rotation: rotations composed in single
// precision are never exactly orthonormal.
constexpr double RIGID_TOLERANCE = 1e-5;
// A determinant below this fraction of the cubed mean column length leaves
// the object flat.
constexpr double SINGULAR_FRACTION = 1e-6;
// At 90 degrees a cone is a half-space and its tangent is infinite.
constexpr float MAX_CONE_HALF_ANGLE = 89.9f;
// Sub-millimetre lengths are kept in a box as a face normal this much
// shorter than its two real half-axes.
constexpr double FLAT_BOX_THICKNESS = 1e-6;

enum class Placement { Rigid, Scaled, Singular };

struct Placed {
    Placement placement;
    const float* m;        // object to world
    const float* inverse;  // world to object, for a rigid transform
};

double Column(const float* m, int c, int row) { return m[4 * c + row]; }

double ColumnDot(const float* m, int a, int b) {
    return Column(m, a, 0) * Column(m, b, 0) + Column(m, a, 1) * Column(m, b, 1) + Column(m, a, 2) * Column(m, b, 2);
}

// A rotation part that is not finite makes its columns' squares infinite
// or NaN, which no test below passes: only the translation is checked.
Placement Classify(const float* m) {
    if (!std::isfinite(m[12]) || !std::isfinite(m[13]) || !std::isfinite(m[14])) return Placement::Singular;
    const double xx = ColumnDot(m, 0, 0), yy = ColumnDot(m, 1, 1), zz = ColumnDot(m, 2, 2);
    const double xy = ColumnDot(m, 0, 1), xz = ColumnDot(m, 0, 2), yz = ColumnDot(m, 1, 2);
    if (std::fabs(xx - 1.0) <= RIGID_TOLERANCE && std::fabs(yy - 1.0) <= RIGID_TOLERANCE &&
        std::fabs(zz - 1.0) <= RIGID_TOLERANCE && std::fabs(xy) <= RIGID_TOLERANCE && std::fabs(xz) <= RIGID_TOLERANCE &&
        std::fabs(yz) <= RIGID_TOLERANCE)
        return Placement::Rigid;
    const double det = Column(m, 0, 0) * (Column(m, 1, 1) * Column(m, 2, 2) - Column(m, 1, 2) * Column(m, 2, 1)) -
                       Column(m, 1, 0) * (Column(m, 0, 1) * Column(m, 2, 2) - Column(m, 0, 2) * Column(m, 2, 1)) +
                       Column(m, 2, 0) * (Column(m, 0, 1) * Column(m, 1, 2) - Column(m, 0, 2) * Column(m, 1, 1));
    const double meanSquare = (xx + yy + zz) / 3.0;
    if (!(std::fabs(det) > SINGULAR_FRACTION * meanSquare * std::sqrt(meanSquare))) return Placement::Singular;
    return Placement::Scaled;
}

// Classifying and inverting are skipped while the transform is the one
// the last query placed by.
Placed Place(Spectrel3D& device) {
    device.ComputeObjectTransform();
    const float* m = device.transformLevels[device.currentLevel].composite;
    Spectrel3D::QueryPlacement& last = device.lastPlacement;
    if (last.kind < 0 || std::memcmp(last.composite, m, sizeof last.composite) != 0) {
        std::memcpy(last.composite, m, sizeof last.composite);
        const Placement placement = Classify(m);
        last.kind = static_cast<int>(placement);
        if (placement == Placement::Rigid) {
            std::memcpy(last.inverse, m, sizeof last.inverse);
            InvertRigidTransform(last.inverse);
        }
    }
    return Placed{static_cast<Placement>(last.kind), m, last.inverse};
}

Vec3f Mapped(const float* m, Vec3f p) {
    TransformPoint(m, &p);
    return p;
}

// The frame's triangle list when the part has the frame and it holds a
// triangle.
const MeshFrame* QueryFrame(const MeshObjectX& part, int frame) {
    if (static_cast<unsigned>(frame) >= static_cast<unsigned>(part.frames.count)) return nullptr;
    const MeshFrame& f = part.frames[frame];
    return static_cast<unsigned>(f.triangles.count) <= 2u ? nullptr : &f;
}

Vec3f Position(const RenderVertex& v) { return Vec3f{v.x, v.y, v.z}; }

// The frame's collision tree when it belongs to the frame's list.
const CollisionTree* TreeOf(const MeshFrame& f) { return f.tree.Fits(f.triangles.count) ? &f.tree : nullptr; }

// test(v0, v1, v2) over each whole triangle of the list (carried by m into
// the world when m is given) until it answers true. A triangle with a
// corner that is not finite never counts: it is checked only on a hit, so
// the loop costs nothing for it.
template <typename Test>
bool AnyTriangle(const GrowArray<RenderVertex>& list, const float* m, Test test) {
    for (int i = 0; i + 2 < list.count; i += 3) {
        Vec3f a = Position(list[i]), b = Position(list[i + 1]), c = Position(list[i + 2]);
        if (m) a = Mapped(m, a), b = Mapped(m, b), c = Mapped(m, c);
        if (test(a, b, c) && Finite(a) && Finite(b) && Finite(c)) return true;
    }
    return false;
}

// Bounding-sphere rejects, in double --------------------------------------

double Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct Bound {
    double c[3];
    double r;
};

// The frame's bounding sphere where the triangles are tested: as stored for
// a rigid transform, else carried into the world (the radius grown by the
// largest stretch the transform can make, bounded by its Frobenius norm).
Bound FrameBound(const MeshFrame& f, const Placed& p) {
    Vec3f centre{f.boundCentre[0], f.boundCentre[1], f.boundCentre[2]};
    double r = f.boundRadius;
    if (p.placement != Placement::Rigid) {
        centre = Mapped(p.m, centre);
        r *= std::sqrt(ColumnDot(p.m, 0, 0) + ColumnDot(p.m, 1, 1) + ColumnDot(p.m, 2, 2));
    }
    return Bound{{centre.x, centre.y, centre.z}, r};
}

// The bounds are single-precision sums and square roots, and a distance
// under about 3e-4 counts as 0 in them: a reject keeps that much room.
double Slack(double size) { return 1e-5 * size + 4e-4; }

double Distance(const Bound& b, const Vec3f& p, double out[3]) {
    out[0] = b.c[0] - p.x, out[1] = b.c[1] - p.y, out[2] = b.c[2] - p.z;
    return std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
}

// The sphere of radius `reach` around p lies wholly outside the bound.
bool Apart(const Bound& b, const Vec3f& p, double reach) {
    double w[3];
    const double d = Distance(b, p, w);
    return d > b.r + reach + Slack(d + b.r + reach);
}

// The whole line p + s u passes outside the bound.
bool LineMisses(const Bound& b, const Vec3f& p, const Vec3f& u) {
    double w[3];
    const double d = Distance(b, p, w);
    const double uu = double(u.x) * u.x + double(u.y) * u.y + double(u.z) * u.z;
    const double along = (w[0] * u.x + w[1] * u.y + w[2] * u.z) / std::sqrt(uu);
    const double across = std::sqrt(std::fmax(0.0, d * d - along * along));
    return across > b.r + Slack(d + b.r);
}

// The solid cone keeps out of the bound: the distance from the bound's
// centre to the cone exceeds its radius. The cone is the one the triangle
// test sees: an axis a little off unit length (rounding in the object's
// space) widens or narrows it. In the plane of the axis and the centre, the
// centre sits `along` the axis and `across` it; the apex is the nearest
// point of the cone when the centre lies behind the normal of the cone's
// surface line at the apex.
bool ConeMisses(const Bound& b, const Vec3f& apex, const Vec3f& axis, float cosAngle) {
    double w[3];
    const double d = Distance(b, apex, w);
    const double u[3] = {axis.x, axis.y, axis.z};
    const double length = Length(u);
    const double along = (w[0] * u[0] + w[1] * u[1] + w[2] * u[2]) / length;
    const double across = std::sqrt(std::fmax(0.0, d * d - along * along));
    const double cs = std::fmin(1.0, cosAngle / length), sn = std::sqrt(1.0 - cs * cs);
    const double distance = along * cs + across * sn < 0.0 ? d : across * cs - along * sn;
    return distance > b.r + Slack(d + b.r);
}

// Shape inputs -----------------------------------------------------------------

// A direction of unit length. The triangle tests' own normalisation leaves
// short vectors alone and turns an overflowing one into zero; both are
// scaled in double instead, so that the line parameter still measures
// distance. False for a zero or non-finite direction.
bool UnitDirection(Vec3f& d) {
    if (!Finite(d) || IsZero(d)) return false;
    const float s = Dot(d, d);
    if (std::isfinite(s) && static_cast<double>(s) > NORMALISE_MIN_SQUARED) {
        Normalise(d);
        return true;
    }
    const double x = d.x, y = d.y, z = d.z, l = std::sqrt(x * x + y * y + z * z);
    d = Vec3f{static_cast<float>(x / l), static_cast<float>(y / l), static_cast<float>(z / l)};
    return true;
}

// A box with one zero half-axis is a rectangle; the separating axes then
// lack its face normal, and a triangle hovering above it would overlap. That
// axis becomes a very short normal. False for a box that is a point.
bool CompleteBox(Vec3f axes[3]) {
    int zero = -1, zeros = 0;
    for (int i = 0; i < 3; ++i)
        if (IsZero(axes[i])) zero = i, ++zeros;
    if (zeros == 3) return false;
    if (zeros != 1) return true;
    const Vec3f& a = axes[(zero + 1) % 3];
    const Vec3f& b = axes[(zero + 2) % 3];
    const double la[3] = {a.x, a.y, a.z}, lb[3] = {b.x, b.y, b.z};
    const double n[3] = {la[1] * lb[2] - la[2] * lb[1], la[2] * lb[0] - la[0] * lb[2], la[0] * lb[1] - la[1] * lb[0]};
    const double ln = Length(n);
    if (!(ln > 0.0) || !std::isfinite(ln)) return true;
    const double scale = FLAT_BOX_THICKNESS * std::sqrt(Length(la) * Length(lb)) / ln;
    axes[zero] = Vec3f{static_cast<float>(n[0] * scale), static_cast<float>(n[1] * scale), static_cast<float>(n[2] * scale)};
    return true;
}

// The distance from the centre to the farthest corner of the box (the half
// axes need not be perpendicular): the root of the largest square.
double CornerReach(const Vec3f axes[3]) {
    const double a[3] = {axes[0].x, axes[0].y, axes[0].z}, b[3] = {axes[1].x, axes[1].y, axes[1].z},
                 c[3] = {axes[2].x, axes[2].y, axes[2].z};
    double reach2 = 0.0;
    for (double sb : {1.0, -1.0})
        for (double sc : {1.0, -1.0}) {
            const double x = a[0] + sb * b[0] + sc * c[0], y = a[1] + sb * b[1] + sc * c[1], z = a[2] + sb * b[2] + sc * c[2];
            const double d2 = x * x + y * y + z * z;
            if (d2 > reach2) reach2 = d2;
        }
    return std::sqrt(reach2);
}

}  // namespace

// Part queries -----------------------------------------------------------------

int Spectrel3D::BoxPartQuery(const MeshObjectX& part, int frame, const Vec3f* centre, const Vec3f* a0,
                             const Vec3f* a1, const Vec3f* a2) {
    const MeshFrame* f = QueryFrame(part, frame);
    Vec3f axes[3] = {*a0, *a1, *a2};
    if (!f || !Finite(*centre) || !Finite(axes[0]) || !Finite(axes[1]) || !Finite(axes[2]) || !CompleteBox(axes))
        return 0;
    const Placed p = Place(*this);
    if (p.placement == Placement::Singular) return 0;
    Vec3f k = *centre;
    const float* toWorld = nullptr;
    if (p.placement == Placement::Rigid) {
        TransformPoint(p.inverse, &k);
        for (Vec3f& a : axes) a = Sub(Mapped(p.inverse, Add(*centre, a)), k);
    } else {
        toWorld = p.m;
    }
    if (Apart(FrameBound(*f, p), k, CornerReach(axes))) return 0;
    bool hit = false;
    const CollisionTree* tree = toWorld ? nullptr : TreeOf(*f);
    if (tree && TreeBoxHit(*tree, k, axes, hit)) return hit ? 1 : 0;
    return AnyTriangle(f->triangles, toWorld, [&](const Vec3f& v0, const Vec3f& v1, const Vec3f& v2) {
        return BoxOverlap(k, axes[0], axes[1], axes[2], v0, v1, v2) != 0;
    });
}

int Spectrel3D::SpherePartQuery(const MeshObjectX& part, int frame, float radius, float x, float y, float z) {
    const MeshFrame* f = QueryFrame(part, frame);
    Vec3f k{x, y, z};
    if (!f || !(radius > 0.0f) || !std::isfinite(radius) || !Finite(k)) return 0;
    const Placed p = Place(*this);
    if (p.placement == Placement::Singular) return 0;
    const float* toWorld = nullptr;
    Vec3f first = Position(f->triangles[0]);
    if (p.placement == Placement::Rigid) {
        TransformPoint(p.inverse, &k);
        const float reach = radius + f->boundRadius;
        const Vec3f toCentre = Sub(k, Vec3f{f->boundCentre[0], f->boundCentre[1], f->boundCentre[2]});
        if (reach * reach < Dot(toCentre, toCentre)) return 0;
    } else {
        toWorld = p.m;
        first = Mapped(p.m, first);
        if (Apart(FrameBound(*f, p), k, radius)) return 0;
    }
    const Vec3f toFirst = Sub(k, first);
    if (radius * radius >= Dot(toFirst, toFirst)) return 1;
    bool hit = false;
    const CollisionTree* tree = toWorld ? nullptr : TreeOf(*f);
    if (tree && TreeSphereHit(*tree, k, radius, hit)) return hit ? 1 : 0;
    return AnyTriangle(f->triangles, toWorld, [&](const Vec3f& v0, const Vec3f& v1, const Vec3f& v2) {
        return Sphere(v0, v1, v2, k, radius) != 0;
    });
}

float Spectrel3D::RayPartQuery(const MeshObjectX& part, int frame, float x, float y, float z, float dx, float dy,
                               float dz) {
    const MeshFrame* f = QueryFrame(part, frame);
    Vec3f p0{x, y, z}, d{dx, dy, dz};
    if (!f || !Finite(p0) || !UnitDirection(d)) return 0.0f;
    const Placed p = Place(*this);
    if (p.placement == Placement::Singular) return 0.0f;
    Vec3f p1 = Add(p0, d);
    const float* toWorld = nullptr;
    if (p.placement == Placement::Rigid) {
        TransformPoint(p.inverse, &p0);
        TransformPoint(p.inverse, &p1);
    } else {
        toWorld = p.m;
    }
    const Vec3f step = Sub(p1, p0);
    if (IsZero(step) || LineMisses(FrameBound(*f, p), p0, step)) return 0.0f;
    float fromTree = 0.0f;
    const CollisionTree* tree = toWorld ? nullptr : TreeOf(*f);
    if (tree && TreeLineHit(*tree, p0, step, fromTree)) return fromTree;
    NearestHit nearest;
    AnyTriangle(f->triangles, toWorld, [&](const Vec3f& v0, const Vec3f& v1, const Vec3f& v2) {
        const float t = LineHit(v0, v1, v2, p0, step);
        if (t != 0.0f && Finite(v0) && Finite(v1) && Finite(v2)) nearest.Add(t);
        return false;
    });
    return nearest.Result();
}

float Spectrel3D::ConePartQuery(const MeshObjectX& part, int frame, float x, float y, float z, float dx, float dy,
                                float dz, float halfAngleDegrees) {
    const MeshFrame* f = QueryFrame(part, frame);
    Vec3f apex{x, y, z}, axis{dx, dy, dz};
    if (!f || !Finite(apex) || !std::isfinite(halfAngleDegrees) || !UnitDirection(axis)) return 0.0f;
    const Placed p = Place(*this);
    if (p.placement == Placement::Singular) return 0.0f;
    // The test reads only the squared cosine: the angle's sign does not matter.
    const float angle = std::fmin(std::fabs(halfAngleDegrees), MAX_CONE_HALF_ANGLE);
    const float cosAngle = std::cos(angle * DEGREES_TO_RADIANS);
    const float* toWorld = nullptr;
    if (p.placement == Placement::Rigid) {
        const Vec3f tip = Add(apex, axis);
        TransformPoint(p.inverse, &apex);
        axis = Sub(Mapped(p.inverse, tip), apex);
    } else {
        toWorld = p.m;
    }
    if (IsZero(axis) || ConeMisses(FrameBound(*f, p), apex, axis, cosAngle)) return 0.0f;
    bool hit = false;
    const CollisionTree* tree = toWorld ? nullptr : TreeOf(*f);
    if (tree && TreeConeHit(*tree, axis, apex, cosAngle, hit)) return hit ? 1.0f : 0.0f;
    return AnyTriangle(f->triangles, toWorld, [&](const Vec3f& v0, const Vec3f& v1, const Vec3f& v2) {
               return Cone(axis, apex, cosAngle, v0, v1, v2) != 0;
           })
               ? 1.0f
               : 0.0f;
}

// Object queries: every part in order -------------------------------------------

int Spectrel3D::BoxObjectQuery(int slotNumber, int frame, const Vec3f* centre, const Vec3f* a0, const Vec3f* a1,
                               const Vec3f* a2) {
    const ObjectSlot* slot = Slot(slotNumber);
    for (int i = 0; slot && i < slot->parts.count; ++i)
        if (BoxPartQuery(slot->parts[i], frame, centre, a0, a1, a2)) return 1;
    return 0;
}

int Spectrel3D::SphereObjectQuery(int slotNumber, int frame, float radius, float x, float y, float z) {
    const ObjectSlot* slot = Slot(slotNumber);
    for (int i = 0; slot && i < slot->parts.count; ++i)
        if (SpherePartQuery(slot->parts[i], frame, radius, x, y, z)) return 1;
    return 0;
}

float Spectrel3D::RayObjectQuery(int slotNumber, int frame, float x, float y, float z, float dx, float dy, float dz) {
    const ObjectSlot* slot = Slot(slotNumber);
    NearestHit nearest;
    for (int i = 0; slot && i < slot->parts.count; ++i) nearest.Add(RayPartQuery(slot->parts[i], frame, x, y, z, dx, dy, dz));
    return nearest.Result();
}

float Spectrel3D::ConeObjectQuery(int slotNumber, int frame, float x, float y, float z, float dx, float dy, float dz,
                                  float halfAngleDegrees) {
    const ObjectSlot* slot = Slot(slotNumber);
    for (int i = 0; slot && i < slot->parts.count; ++i)
        if (ConePartQuery(slot->parts[i], frame, x, y, z, dx, dy, dz, halfAngleDegrees) != 0.0f) return 1.0f;
    return 0.0f;
}
