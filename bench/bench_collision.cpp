// The collision queries on objects: rays, spheres, boxes and cones against
// meshes of 100, 1k and 10k triangles (a sphere of radius 1 with open
// poles), about half of the shapes hitting, and each kind far from the mesh.
// Beside them, in the same process and alternating with them, the same float
// triangles and shapes go to Debian's collision libraries: FCL (bounding
// volume hierarchy of OBB-RSS nodes) for spheres, boxes and cones, Embree
// (one thread) for rays. Every shape set is checked first: a shape on which
// the two disagree (a graze within rounding of contact) is dropped and
// counted, so the timings compare equal answers. Each benchmark times our
// set and the peer's in turn in every iteration (a busy machine slows both
// alike): nanoseconds per query of each and their ratio. The hierarchy
// builds (ours: bounds and collision tree) are timed apart, and the memory
// our tree keeps per triangle is counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scene3d/spectrel3d.h"

#ifdef QOR_HAVE_FCL
#include <fcl/fcl.h>
#endif
#ifdef QOR_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

constexpr int SIZES[3] = {100, 1000, 10000};
constexpr int SHAPES = 256;  // per set: half hits, half misses
constexpr float PI = 3.14159265f;

struct Mesh {
    std::vector<float> corners;  // x, y, z, three corners per triangle
    int Triangles() const { return static_cast<int>(corners.size() / 9); }
};

// Rows x columns cells of two triangles each, poles left open.
Mesh SphereMesh(int triangles) {
    const int rows = triangles <= 100 ? 5 : triangles <= 1000 ? 10 : 50;
    const int columns = triangles / (2 * rows);
    auto at = [&](int r, int c, std::vector<float>& out) {
        const float lat = 0.95f * PI * (static_cast<float>(r) / rows - 0.5f);
        const float lon = 2 * PI * static_cast<float>(c % columns) / columns;
        out.insert(out.end(), {std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)});
    };
    Mesh m;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            for (int k : {0, 1, 2}) at(r + (k == 2), c + (k == 1), m.corners);
            for (int k : {0, 1, 2}) at(r + (k != 0), c + (k != 2), m.corners);
        }
    return m;
}

enum Kind { RAY, SPHERE, BOX, CONE };
const char* KIND_NAMES[4] = {"Ray", "Sphere", "Box", "Cone"};

// One shape of any kind: a point, a unit direction (ray, cone axis; the
// box's first axis), a size (sphere radius, cone half-angle in degrees) and
// the box's half-sizes.
struct Shape {
    float p[3], d[3];
    float size;
    float half[3];
    float axes[3][3];  // box half-axis vectors
};

// Our side: the device with the mesh as slot 1, identity transform.
struct Ours {
    Spectrel3D device{nullptr};
    explicit Ours(const Mesh& m) {
        MeshObjectX part;
        MeshFrame frame;
        for (size_t i = 0; i < m.corners.size(); i += 3) {
            RenderVertex v = {};
            v.x = m.corners[i], v.y = m.corners[i + 1], v.z = m.corners[i + 2];
            frame.triangles.Append(v);
        }
        part.frames.Append(frame);
        part.ComputeBounds();
        device.slots[1].parts.Append(part);
    }
    float Query(Kind k, const Shape& s) {
        switch (k) {
            case RAY: return device.RayObjectQuery(1, 0, s.p[0], s.p[1], s.p[2], s.d[0], s.d[1], s.d[2]);
            case SPHERE: return float(device.SphereObjectQuery(1, 0, s.size, s.p[0], s.p[1], s.p[2]));
            case BOX: {
                const Vec3f c{s.p[0], s.p[1], s.p[2]}, a0{s.axes[0][0], s.axes[0][1], s.axes[0][2]},
                    a1{s.axes[1][0], s.axes[1][1], s.axes[1][2]}, a2{s.axes[2][0], s.axes[2][1], s.axes[2][2]};
                return float(device.BoxObjectQuery(1, 0, &c, &a0, &a1, &a2));
            }
            default: return device.ConeObjectQuery(1, 0, s.p[0], s.p[1], s.p[2], s.d[0], s.d[1], s.d[2], s.size);
        }
    }
};

#ifdef QOR_HAVE_FCL
// Cones are cut off this far from the apex: past every triangle.
constexpr double CONE_LENGTH = 12.0;

struct Fcl {
    std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> model;
    std::unique_ptr<fcl::CollisionObjectd> object;
    explicit Fcl(const Mesh& m) {
        model = Build(m);
        object.reset(new fcl::CollisionObjectd(model));
    }
    static std::shared_ptr<fcl::BVHModel<fcl::OBBRSSd>> Build(const Mesh& m) {
        std::vector<fcl::Vector3d> points;
        std::vector<fcl::Triangle> triangles;
        for (size_t i = 0; i < m.corners.size(); i += 3) points.emplace_back(m.corners[i], m.corners[i + 1], m.corners[i + 2]);
        for (size_t t = 0; t < points.size(); t += 3) triangles.emplace_back(t, t + 1, t + 2);
        auto bvh = std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>();
        bvh->beginModel();
        bvh->addSubModel(points, triangles);
        bvh->endModel();
        return bvh;
    }
    // FCL's cone has its apex at +lz/2 and opens towards -z.
    static std::unique_ptr<fcl::CollisionObjectd> Object(Kind k, const Shape& s) {
        fcl::Transform3d tf = fcl::Transform3d::Identity();
        std::shared_ptr<fcl::CollisionGeometryd> g;
        const fcl::Vector3d p(s.p[0], s.p[1], s.p[2]);
        if (k == SPHERE) {
            g = std::make_shared<fcl::Sphered>(s.size);
        } else if (k == BOX) {
            g = std::make_shared<fcl::Boxd>(2.0 * s.half[0], 2.0 * s.half[1], 2.0 * s.half[2]);
            fcl::Matrix3d r;
            for (int c = 0; c < 3; ++c)
                for (int row = 0; row < 3; ++row) r(row, c) = double(s.axes[c][row]) / s.half[c];
            tf.linear() = r;
        } else {
            const double angle = double(s.size) * 3.14159265358979323846 / 180.0;
            g = std::make_shared<fcl::Coned>(CONE_LENGTH * std::tan(angle), CONE_LENGTH);
            const fcl::Vector3d down(s.d[0], s.d[1], s.d[2]);
            tf.linear() = Eigen::Quaterniond::FromTwoVectors(fcl::Vector3d(0, 0, -1), down).toRotationMatrix();
            tf.translation() = p + 0.5 * CONE_LENGTH * down;
            return std::unique_ptr<fcl::CollisionObjectd>(new fcl::CollisionObjectd(g, tf));
        }
        tf.translation() = p;
        return std::unique_ptr<fcl::CollisionObjectd>(new fcl::CollisionObjectd(g, tf));
    }
    float Query(fcl::CollisionObjectd& shape) {
        fcl::CollisionRequestd request;
        fcl::CollisionResultd result;
        fcl::collide(object.get(), &shape, request, result);
        return result.isCollision() ? 1.0f : 0.0f;
    }
};
#endif

#ifdef QOR_HAVE_EMBREE
struct Embree {
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = nullptr;
    explicit Embree(const Mesh& m) { scene = Build(device, m); }
    ~Embree() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    static RTCScene Build(RTCDevice device, const Mesh& m) {
        RTCScene scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t n = m.corners.size() / 3;
        float* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), n));
        unsigned* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), n / 3));
        for (size_t i = 0; i < m.corners.size(); ++i) v[i] = m.corners[i];
        for (size_t i = 0; i < n; ++i) idx[i] = static_cast<unsigned>(i);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
        return scene;
    }
    // Shapes start outside the mesh's bounding sphere, facing it: every hit
    // lies ahead, so the nearest hit of the half-line is the answer.
    float Query(const Shape& s) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        rh.ray.org_x = s.p[0], rh.ray.org_y = s.p[1], rh.ray.org_z = s.p[2];
        rh.ray.dir_x = s.d[0], rh.ray.dir_y = s.d[1], rh.ray.dir_z = s.d[2];
        rh.ray.tnear = 0.0f, rh.ray.tfar = INFINITY, rh.ray.time = 0.0f;
        rh.ray.mask = 0xFFFFFFFFu, rh.ray.id = 0, rh.ray.flags = 0;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        return rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? 0.0f : rh.ray.tfar;
    }
};
#endif

// Random shapes around the unit sphere --------------------------------------

struct Maker {
    std::mt19937 rng{12345};
    float U(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    void Direction(float d[3]) {
        for (;;) {
            const float x = U(-1, 1), y = U(-1, 1), z = U(-1, 1), l = std::sqrt(x * x + y * y + z * z);
            if (l > 0.1f && l <= 1) {
                d[0] = x / l, d[1] = y / l, d[2] = z / l;
                return;
            }
        }
    }
    // From `distance` away, towards a point within `spread` of the centre.
    void Aim(Shape& s, float distance, float spread) {
        Direction(s.p);
        for (float& c : s.p) c *= distance;
        float target[3];
        Direction(target);
        const float r = U(0, spread);
        float l = 0;
        for (int i = 0; i < 3; ++i) s.d[i] = target[i] * r - s.p[i], l += s.d[i] * s.d[i];
        for (float& c : s.d) c /= std::sqrt(l);
    }
    // Far shapes (distance past 10) stand 50 aside of their aim as well;
    // far cones look away.
    Shape Make(Kind k, float distance) {
        Shape s = {};
        Aim(s, distance, 1.3f);
        if (distance > 10) s.p[1] += 50;
        if (distance > 10 && k == CONE)
            for (float& c : s.d) c = -c;
        if (k == SPHERE || k == BOX) {
            Direction(s.p);
            const float r = U(0, 1.6f);
            for (float& c : s.p) c = c * r + (distance > 10 ? distance : 0);
        }
        if (k == SPHERE) s.size = U(0.03f, 0.3f);
        if (k == CONE) s.size = U(0.5f, 6);
        if (k == BOX) {
            float up[3], side[3];
            Direction(up);
            const float* x = s.d;
            side[0] = x[1] * up[2] - x[2] * up[1], side[1] = x[2] * up[0] - x[0] * up[2], side[2] = x[0] * up[1] - x[1] * up[0];
            const float ls = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
            for (float& c : side) c /= ls;
            const float third[3] = {x[1] * side[2] - x[2] * side[1], x[2] * side[0] - x[0] * side[2], x[0] * side[1] - x[1] * side[0]};
            const float* axes[3] = {x, side, third};
            for (int a = 0; a < 3; ++a) {
                s.half[a] = U(0.03f, 0.3f);
                for (int i = 0; i < 3; ++i) s.axes[a][i] = axes[a][i] * s.half[a];
            }
        }
        return s;
    }
};

// One size: the mesh on both sides and the checked shape sets.
struct Bench {
    Mesh mesh;
    Ours ours;
#ifdef QOR_HAVE_FCL
    Fcl fcl;
    std::vector<std::unique_ptr<fcl::CollisionObjectd>> fclShapes[4], fclFar[4];
#endif
#ifdef QOR_HAVE_EMBREE
    Embree embree;
#endif
    std::vector<Shape> shapes[4], far[4];
    int dropped[4] = {0, 0, 0, 0};

    explicit Bench(int n)
        : mesh(SphereMesh(n)),
          ours(mesh)
#ifdef QOR_HAVE_FCL
          ,
          fcl(mesh)
#endif
#ifdef QOR_HAVE_EMBREE
          ,
          embree(mesh)
#endif
    {
        Maker maker;
        for (Kind k : {RAY, SPHERE, BOX, CONE}) {
            int hits = 0, misses = 0;
            while (hits + misses < SHAPES) {
                const Shape s = maker.Make(k, 3.0f);
                const float mine = ours.Query(k, s);
                if (!Agrees(k, s, mine)) {
                    ++dropped[k];
                    continue;
                }
                int& count = mine != 0.0f ? hits : misses;
                if (count >= SHAPES / 2) continue;
                ++count;
                Keep(k, s, shapes[k]);
            }
            for (int i = 0; i < SHAPES; ++i) {
                const Shape s = maker.Make(k, 100.0f);
                if (ours.Query(k, s) != 0.0f || !Agrees(k, s, 0.0f)) {
                    std::fprintf(stderr, "far %s: ours %g\n", KIND_NAMES[k], ours.Query(k, s));
                    std::abort();
                }
                Keep(k, s, far[k]);
            }
        }
    }
    bool Agrees(Kind k, const Shape& s, float mine) {
        if (k == RAY) {
#ifdef QOR_HAVE_EMBREE
            const float theirs = embree.Query(s);
            return (mine == 0.0f) == (theirs == 0.0f) && std::fabs(mine - theirs) <= 1e-4f * (1 + std::fabs(mine));
#endif
        } else {
#ifdef QOR_HAVE_FCL
            auto object = Fcl::Object(k, s);
            return fcl.Query(*object) == mine;
#endif
        }
        (void)s, (void)mine;
        return true;
    }
    void Keep(Kind k, const Shape& s, std::vector<Shape>& to) {
        to.push_back(s);
#ifdef QOR_HAVE_FCL
        if (k != RAY) (&to == &far[k] ? fclFar : fclShapes)[k].push_back(Fcl::Object(k, s));
#endif
        (void)k;
    }
};

Bench& At(int size) {
    static std::unique_ptr<Bench> benches[3];
    const int i = size == 100 ? 0 : size == 1000 ? 1 : 2;
    if (!benches[i]) benches[i].reset(new Bench(size));
    return *benches[i];
}

using Clock = std::chrono::steady_clock;

// Our query set and the peer's in turn in every iteration, each timed on
// its own: nanoseconds per query for both, and the ratio.
void SideBySide(benchmark::State& state, Kind k, int size, bool farAway) {
    Bench& b = At(size);
    const std::vector<Shape>& set = farAway ? b.far[k] : b.shapes[k];
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (const Shape& s : set) benchmark::DoNotOptimize(b.ours.Query(k, s));
        const Clock::time_point t1 = Clock::now();
        if (k == RAY) {
#ifdef QOR_HAVE_EMBREE
            for (const Shape& s : set) benchmark::DoNotOptimize(b.embree.Query(s));
#endif
        } else {
#ifdef QOR_HAVE_FCL
            for (auto& o : farAway ? b.fclFar[k] : b.fclShapes[k]) benchmark::DoNotOptimize(b.fcl.Query(*o));
#endif
        }
        const Clock::time_point t2 = Clock::now();
        ours += std::chrono::duration<double, std::nano>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double queries = static_cast<double>(state.iterations()) * static_cast<double>(set.size());
    state.counters["qor_ns"] = ours / queries;
    state.counters[k == RAY ? "embree_ns" : "fcl_ns"] = theirs / queries;
    state.counters["qor_over_peer"] = ours / theirs;
    state.counters["dropped"] = b.dropped[k];
}

// What the collision trees of the mesh keep, per triangle.
void TreeMemory(benchmark::State& state, int size) {
    Bench& b = At(size);
    const MeshFrame& frame = b.ours.device.slots[1].parts[0].frames[0];
    for (auto _ : state) benchmark::DoNotOptimize(frame.tree.Bytes());
    state.counters["tree_bytes_per_triangle"] = static_cast<double>(frame.tree.Bytes()) / b.mesh.Triangles();
    state.counters["tree_nodes"] = frame.tree.nodes.count;
}

// Our bounds and collision tree of the mesh, as loading makes them.
void BuildQor(benchmark::State& state, int size) {
    Bench& b = At(size);
    MeshObjectX& part = b.ours.device.slots[1].parts[0];
    for (auto _ : state) part.ComputeBounds();
}

#ifdef QOR_HAVE_FCL
void BuildFcl(benchmark::State& state, int size) {
    const Mesh m = SphereMesh(size);
    for (auto _ : state) benchmark::DoNotOptimize(Fcl::Build(m));
}
#endif
#ifdef QOR_HAVE_EMBREE
void BuildEmbree(benchmark::State& state, int size) {
    const Mesh m = SphereMesh(size);
    RTCDevice device = rtcNewDevice("threads=1");
    for (auto _ : state) rtcReleaseScene(Embree::Build(device, m));
    rtcReleaseDevice(device);
}
#endif

// Each kind and size once, ours and the peer's alternating inside.
const bool registered = [] {
    for (bool farAway : {false, true})
        for (Kind k : {RAY, SPHERE, BOX, CONE})
            for (int size : SIZES) {
                const std::string name = std::string(farAway ? "FarMiss" : "") + KIND_NAMES[k] + "/" + std::to_string(size);
                benchmark::RegisterBenchmark(name.c_str(), SideBySide, k, size, farAway);
            }
    for (int size : SIZES) {
        benchmark::RegisterBenchmark(("TreeMemory/" + std::to_string(size)).c_str(), TreeMemory, size);
        benchmark::RegisterBenchmark(("BuildQor/" + std::to_string(size)).c_str(), BuildQor, size)->Unit(benchmark::kMicrosecond);
#ifdef QOR_HAVE_FCL
        benchmark::RegisterBenchmark(("BuildFcl/" + std::to_string(size)).c_str(), BuildFcl, size)->Unit(benchmark::kMicrosecond);
#endif
#ifdef QOR_HAVE_EMBREE
        benchmark::RegisterBenchmark(("BuildEmbree/" + std::to_string(size)).c_str(), BuildEmbree, size)->Unit(benchmark::kMicrosecond);
#endif
    }
    return true;
}();

}  // namespace
