// Vertex normals and tangents of a packed mesh, summed per shared vertex over
// the triangles of the frame's runs and stored as normal-table indices.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "scene3d/mesh.h"

namespace {

struct SharedSum {
    uint32_t key;
    float normal[3];
    float tangent[3];
    float bitangent[3];
};

// The shared vertices of one frame, found by key through an open-addressed
// hash (a backward search of the table made large meshes quadratic). Keys are
// unique in the table, so the entry found is the one the search would find.
// Its storage is taken once, for the largest frame, with new (std::nothrow):
// a frame never adds more entries than it has vertices.
class SharedTable {
public:
    // False when there is no memory for a frame of `largest` vertices.
    bool Allocate(int largest) {
        entries.reset(new (std::nothrow) SharedSum[static_cast<size_t>(largest)]);
        buckets.reset(new (std::nothrow) int[BucketsFor(largest)]);
        return entries && buckets;
    }
    void Reset(int expected) {
        count = 0;
        bucketCount = BucketsFor(expected);
        std::fill(buckets.get(), buckets.get() + bucketCount, -1);
    }
    int Find(uint32_t key) {
        const size_t mask = bucketCount - 1;
        size_t b = (key * 2654435761u) & mask;
        while (buckets[b] >= 0) {
            if (entries[static_cast<size_t>(buckets[b])].key == key) return buckets[b];
            b = (b + 1) & mask;
        }
        buckets[b] = count;
        entries[static_cast<size_t>(count)] = SharedSum{key, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        return count++;
    }
    SharedSum& Entry(int index) { return entries[static_cast<size_t>(index)]; }
    bool Empty() const { return count == 0; }

private:
    static size_t BucketsFor(int expected) {
        size_t size = 16;
        while (size < 2 * static_cast<size_t>(expected)) size *= 2;
        return size;
    }
    std::unique_ptr<SharedSum[]> entries;
    std::unique_ptr<int[]> buckets;
    size_t bucketCount = 0;
    int count = 0;
};

struct Corner {
    float p[3];
    float u, v;
    int shared;
};

void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void AddTo(float sum[3], const float v[3]) {
    for (int a = 0; a < 3; ++a) sum[a] += v[a];
}

void AddNormal(SharedTable& table, const Corner* c[3], bool reversed) {
    float e1[3], e2[3], n[3];
    for (int a = 0; a < 3; ++a) {
        e1[a] = c[2]->p[a] - c[1]->p[a];
        e2[a] = c[1]->p[a] - c[0]->p[a];
    }
    Cross(e1, e2, n);
    if (reversed)
        for (float& x : n) x = -x;
    for (int i = 0; i < 3; ++i) AddTo(table.Entry(c[i]->shared).normal, n);
}

void AddTangents(SharedTable& table, const Corner* c[3]) {
    const float du1 = c[1]->u - c[0]->u, dv1 = c[1]->v - c[0]->v;
    const float du2 = c[2]->u - c[0]->u, dv2 = c[2]->v - c[0]->v;
    const float det = du1 * dv2 - dv1 * du2;
    if (!(std::fabs(det) > 1e-5f)) return;
    float t[3], b[3];
    for (int a = 0; a < 3; ++a) {
        const float d1 = c[1]->p[a] - c[0]->p[a], d2 = c[2]->p[a] - c[0]->p[a];
        t[a] = (dv2 * d1 - dv1 * d2) / det;
        b[a] = (du1 * d2 - du2 * d1) / det;
    }
    for (int i = 0; i < 3; ++i) {
        SharedSum& s = table.Entry(c[i]->shared);
        AddTo(s.tangent, t);
        AddTo(s.bitangent, b);
    }
}

// The normal computation walks every value from FIRST_MARKER_VALUE up as a
// marker; the one value that names no run continues like a strip that is
// never reversed.
RunMode MarkerMode(uint32_t colour) {
    switch (colour) {
        case MARKER_LIST: return RunMode::List;
        case MARKER_STRIP: return RunMode::Strip;
        case MARKER_FAN: return RunMode::Fan;
        default: return RunMode::Chain;
    }
}

uint8_t IndexOf(const float sum[3]) { return NearestNormalIndex(sum[0], sum[1], sum[2]); }

}  // namespace

// Each frame is summed over its own triangles only: the shared table and the
// run mode start afresh with every frame. The scratch is taken before any
// vertex is changed, for the frame with the most vertices.
bool MeshObject::ComputeNormals(uint8_t computeNormals, uint8_t shareByPosition, uint8_t computeTangents) {
    if (frames.count == 0 || frames[0].packed.count == 0) return true;
    const PackedVertex& first = frames[0].packed[0];
    const bool normals = computeNormals && !normalsValid;
    const bool tangents = computeTangents && first.tangentIndex == 0 && first.bitangentIndex == 0;
    if (!normals && !tangents) return true;
    int largest = 0;
    for (int f = 0; f < frames.count; ++f) largest = std::max(largest, frames[f].packed.count);
    std::unique_ptr<Corner[]> corners(new (std::nothrow) Corner[static_cast<size_t>(largest)]);
    SharedTable table;
    if (!corners || !table.Allocate(largest)) return false;
    normalsValid = 1;
    for (int f = 0; f < frames.count; ++f) {
        MeshFrame& frame = frames[f];
        const int n = frame.packed.count;
        std::fill(corners.get(), corners.get() + n, Corner{});
        table.Reset(n);
        TriangleWalk walk;
        for (int k = 0; k < n; ++k) {
            RenderVertex v;
            DecodeVertex(frame, k, v);
            Corner& c = corners[static_cast<size_t>(k)];
            if (v.colour >= FIRST_MARKER_VALUE) {
                walk.Start(MarkerMode(v.colour));
                continue;
            }
            const PackedVertex& p = frame.packed[k];
            c = Corner{{v.x, v.y, v.z}, v.u, v.v, 0};
            const uint32_t key = shareByPosition ? p.x + p.y * 256u + p.z * 65536u : static_cast<uint32_t>(k);
            c.shared = table.Find(key);
            int t[3];
            bool reversed = false;
            if (!walk.Add(k, t, reversed)) continue;
            const Corner* window[3] = {&corners[static_cast<size_t>(t[0])], &corners[static_cast<size_t>(t[1])],
                                       &corners[static_cast<size_t>(t[2])]};
            if (normals) AddNormal(table, window, reversed);
            if (tangents) AddTangents(table, window);
        }
        const SharedSum none = SharedSum{0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        for (int k = 0; k < n; ++k) {
            const int shared = corners[static_cast<size_t>(k)].shared;
            const SharedSum& s = table.Empty() ? none : table.Entry(shared);
            PackedVertex& p = frame.packed[k];
            if (normals) p.normalIndex = IndexOf(s.normal);
            if (tangents) {
                p.tangentIndex = IndexOf(s.tangent);
                p.bitangentIndex = IndexOf(s.bitangent);
            }
        }
    }
    BuildRenderLists();
    return true;
}
