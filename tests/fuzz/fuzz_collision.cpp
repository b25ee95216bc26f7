// Feeds raw floats (any bit pattern: NaNs, infinities, subnormals, huge
// values) into every collision function and into the object queries over a
// part made of raw triangles under a raw transform. Nothing may crash, read
// past its vertices or convert a float out of range; a NaN or infinity in
// the arguments of a test must never give a hit, and a hit parameter is
// always finite. Parts of triangles on a grid answer through their collision
// tree exactly as without it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "scene3d/collision.h"
#include "scene3d/spectrel3d.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    Vec3f Point() {
        const float x = Float(), y = Float();
        return Vec3f{x, y, Float()};
    }
};

bool Finite(const float* f, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}
bool Finite(const Vec3f& v) { return Finite(&v.x, 1) && Finite(&v.y, 1) && Finite(&v.z, 1); }

void Expect(bool condition) {
    if (!condition) std::abort();
}

constexpr int MAX_POLYGON = 8;

void Primitives(Reader& r) {
    Vec3f v[MAX_POLYGON + 3];
    for (Vec3f& p : v) p = r.Point();
    float tri[9], seg[6];
    for (float& f : tri) f = r.Float();
    for (float& f : seg) f = r.Float();
    const Vec3f k = r.Point(), a0 = r.Point(), a1 = r.Point(), a2 = r.Point();
    const float s = r.Float();
    const int count = r.Byte() % (MAX_POLYGON + 1) - 1;  // -1 .. 8
    // The arguments the triangle tests share are finite.
    const bool finite = Finite(tri, 9) && Finite(k) && std::isfinite(s);

    float distance;
    const int plane = ClassifySpherePlane(&k, &a0, &v[0], s, &distance);
    Expect(plane >= 0 && plane <= 2);
    if (!Finite(a0) || !Finite(v[0]) || !Finite(k) || !std::isfinite(s)) Expect(plane == 0);

    const int in = PointInPolygon(&k, v, count);
    Expect(in == 0 || in == 1);
    Expect(SegmentCrossesPolygon(v, seg, count) <= 1);
    Expect(PolygonEdgeWithinRadius(&k, v, count, s) <= 1);

    const int box = BoxTriangleOverlap(&k, &a0, &a1, &a2, &v[0], &v[1], &v[2]);
    if (!Finite(a0) || !Finite(a1) || !Finite(a2) || !Finite(k) || !Finite(v[0]) || !Finite(v[1]) || !Finite(v[2]))
        Expect(box == 0);

    const Vec3f p0{seg[0], seg[1], seg[2]}, p1{seg[3], seg[4], seg[5]};
    const float t = SegmentTriangleHit(tri, &p0, &p1);
    Expect(std::isfinite(t));
    if (!Finite(tri, 9) || !Finite(seg, 6)) Expect(t == 0.0f);

    const int cone = ConeTriangleTest(&a0, &k, s, tri);
    if (!finite || !Finite(a0)) Expect(cone == 0);
    const int sphere = SphereTriangleTest(tri, &k, 3, s);
    if (!finite || !(s > 0.0f)) Expect(sphere == 0);

    Vec3f out;
    LinePlaneIntersection(&out, &a0, seg, s);
    ClosestPointOnSegment(&out, &a0, &a1, &k);
    Vec3f result = k;
    Expect(WorldToScreen(&k, &result) == 0 && ScreenToWorld(&k, &result) == 0);

    float m[16];
    for (float& f : m) f = r.Float();
    Vec3f moved = k;
    TransformPoint(m, &moved);
    InvertRigidTransform(m);
}

// A part of raw triangles (any count, so lists that end in the middle of a
// triangle too) under a raw matrix, queried with raw shapes.
void Queries(Reader& r) {
    static Spectrel3D* device = new Spectrel3D(nullptr);
    static MeshObjectX part;
    if (part.frames.count == 0) part.frames.Append(MeshFrame());
    MeshFrame& frame = part.frames[0];
    frame.triangles.Empty();
    const int vertices = r.Byte() % 16;
    for (int i = 0; i < vertices; ++i) {
        RenderVertex v = {};
        v.x = r.Float(), v.y = r.Float(), v.z = r.Float();
        frame.triangles.Append(v);
    }
    part.ComputeBounds();
    if (r.Byte() & 1) frame.boundRadius = r.Float();  // bounds that lie
    device->ResetLevelZero();
    if (r.Byte() & 1) {
        float m[16];
        for (float& f : m) f = r.Float();
        device->AppendLevelMatrix(m);
    } else {
        device->AddLevelRotation(r.Float(), r.Float(), r.Float(), r.Float());
        device->SetLevelScaling(r.Float(), r.Float(), r.Float());
    }
    const int f = static_cast<int>(r.Byte() % 3) - 1;
    const Vec3f k = r.Point(), d = r.Point(), a0 = r.Point(), a1 = r.Point(), a2 = r.Point();
    const float s = r.Float();
    device->BoxPartQuery(part, f, &k, &a0, &a1, &a2);
    const int sphere = device->SpherePartQuery(part, f, s, k.x, k.y, k.z);
    if (!(s > 0.0f) || !std::isfinite(s)) Expect(sphere == 0);
    Expect(std::isfinite(device->RayPartQuery(part, f, k.x, k.y, k.z, d.x, d.y, d.z)));
    const float cone = device->ConePartQuery(part, f, k.x, k.y, k.z, d.x, d.y, d.z, s);
    Expect(cone == 0.0f || cone == 1.0f);
}

// Coordinates on a grid of quarters within +-32: planes, edges and corners
// that meet exactly.
float Grid(Reader& r) { return static_cast<float>(static_cast<int8_t>(r.Byte())) / 4.0f; }
Vec3f GridPoint(Reader& r) {
    const float x = Grid(r), y = Grid(r);
    return Vec3f{x, y, Grid(r)};
}

// A part of grid triangles queried through its collision tree and, as a
// copy without the tree, by testing every triangle: the answers must be the
// same to the bit, under turns by whole quarters and grid moves (which keep
// the grid) or any turn.
void TreeQueries(Reader& r) {
    static Spectrel3D* device = new Spectrel3D(nullptr);
    MeshObjectX part;
    part.frames.Append(MeshFrame());
    const int triangles = r.Byte() % 48;
    for (int i = 0; i < 3 * triangles; ++i) {
        RenderVertex v = {};
        const Vec3f p = GridPoint(r);
        v.x = p.x, v.y = p.y, v.z = p.z;
        part.frames[0].triangles.Append(v);
    }
    part.ComputeBounds();
    MeshObjectX scanned = part;
    scanned.frames[0].tree.Clear();
    device->ResetLevelZero();
    const Vec3f move = GridPoint(r);
    device->SetLevelTranslation(move.x, move.y, move.z);
    const uint8_t turn = r.Byte();
    const float angle = turn & 1 ? Grid(r) * 11.25f : 90.0f * (turn >> 1 & 3);
    const Vec3f axis = turn & 8 ? GridPoint(r) : Vec3f{turn & 16 ? 1.0f : 0.0f, turn & 32 ? 0.0f : 1.0f, 0};
    device->AddLevelRotation(angle, axis.x, axis.y, axis.z);
    const Vec3f k = GridPoint(r), d = GridPoint(r), a0 = GridPoint(r), a1 = GridPoint(r), a2 = GridPoint(r);
    const float s = Grid(r);
    Expect(device->BoxPartQuery(part, 0, &k, &a0, &a1, &a2) == device->BoxPartQuery(scanned, 0, &k, &a0, &a1, &a2));
    Expect(device->SpherePartQuery(part, 0, s, k.x, k.y, k.z) == device->SpherePartQuery(scanned, 0, s, k.x, k.y, k.z));
    const float ray = device->RayPartQuery(part, 0, k.x, k.y, k.z, d.x, d.y, d.z);
    const float rayScanned = device->RayPartQuery(scanned, 0, k.x, k.y, k.z, d.x, d.y, d.z);
    Expect(std::memcmp(&ray, &rayScanned, sizeof ray) == 0);
    Expect(device->ConePartQuery(part, 0, k.x, k.y, k.z, d.x, d.y, d.z, s) ==
           device->ConePartQuery(scanned, 0, k.x, k.y, k.z, d.x, d.y, d.z, s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    switch (r.Byte() % 3) {
        case 0: Primitives(r); break;
        case 1: Queries(r); break;
        default: TreeQueries(r); break;
    }
    return 0;
}
