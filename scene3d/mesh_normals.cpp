// Vertex normals and tangents of a packed mesh, summed per shared vertex over
// the triangles of the frame's runs and stored as normal-table indices.
#include <cmath>
#include <vector>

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
class SharedTable {
public:
    void Reset(int expected) {
        entries.clear();
        int size = 16;
        while (size < 2 * expected) size *= 2;
        buckets.assign(static_cast<size_t>(size), -1);
    }
    int Find(uint32_t key) {
        const size_t mask = buckets.size() - 1;
        size_t b = (key * 2654435761u) & mask;
        while (buckets[b] >= 0) {
            if (entries[static_cast<size_t>(buckets[b])].key == key) return buckets[b];
            b = (b + 1) & mask;
        }
        buckets[b] = static_cast<int>(entries.size());
        entries.push_back(SharedSum{key, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
        return buckets[b];
    }
    std::vector<SharedSum> entries;

private:
    std::vector<int> buckets;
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
    for (int i = 0; i < 3; ++i) AddTo(table.entries[static_cast<size_t>(c[i]->shared)].normal, n);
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
        SharedSum& s = table.entries[static_cast<size_t>(c[i]->shared)];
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
// run mode start afresh with every frame.
void MeshObject::ComputeNormals(uint8_t computeNormals, uint8_t shareByPosition, uint8_t computeTangents) {
    if (frames.count == 0 || frames[0].packed.count == 0) return;
    const PackedVertex& first = frames[0].packed[0];
    const bool normals = computeNormals && !normalsValid;
    const bool tangents = computeTangents && first.tangentIndex == 0 && first.bitangentIndex == 0;
    if (!normals && !tangents) return;
    normalsValid = 1;
    std::vector<Corner> corners;
    SharedTable table;
    for (int f = 0; f < frames.count; ++f) {
        MeshFrame& frame = frames[f];
        const int n = frame.packed.count;
        corners.assign(static_cast<size_t>(n), Corner{});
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
            const SharedSum& s = table.entries.empty() ? none : table.entries[static_cast<size_t>(shared)];
            PackedVertex& p = frame.packed[k];
            if (normals) p.normalIndex = IndexOf(s.normal);
            if (tangents) {
                p.tangentIndex = IndexOf(s.tangent);
                p.bitangentIndex = IndexOf(s.bitangent);
            }
        }
    }
    BuildRenderLists();
}
