// The mesh model: frames and their lifecycle, vertex decoding, the normal
// table lookup and the quantiser.
#include "scene3d/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool IsMarker(uint32_t colour) { return colour >= FIRST_MARKER_VALUE; }

}  // namespace

// Frames -----------------------------------------------------------------

void InitMeshFrame(MeshFrame& frame) { frame = MeshFrame(); }

void FreeMeshFrame(MeshFrame& frame) {
    frame.packed.Free();
    frame.buildVertices.Free();
    frame.triangles.Free();
    frame.tree.Clear();
}

namespace {

template <typename T>
void CopyList(GrowArray<T>& destination, const GrowArray<T>& source) {
    destination.Empty();
    if (source.count == 0 || !destination.Reserve(source.count)) return;
    std::memcpy(destination.data, source.data, sizeof(T) * static_cast<size_t>(source.count));
    destination.count = source.count;
}

}  // namespace

MeshFrame& CopyMeshFrame(MeshFrame& destination, const MeshFrame& source) {
    if (&destination == &source) return destination;
    CopyList(destination.packed, source.packed);
    CopyList(destination.buildVertices, source.buildVertices);
    CopyList(destination.triangles, source.triangles);
    destination.tree.Clear();
    for (int a = 0; a < 3; ++a) {
        destination.quantOrigin[a] = source.quantOrigin[a];
        destination.quantScale[a] = source.quantScale[a];
    }
    return destination;
}

// Meshes -----------------------------------------------------------------

MeshObject::MeshObject() = default;

MeshObject::~MeshObject() {
    Clear(1);
    renderIds.Free();
}

void MeshObject::Clear(uint8_t freeStorage) {
    if (freeStorage) {
        uCoords.Free();
        vCoords.Free();
        colours.Free();
        frames.Free();
    } else {
        uCoords.Empty();
        vCoords.Empty();
        colours.Empty();
        for (int f = 0; f < frames.count; ++f) {
            frames[f].packed.Empty();
            frames[f].buildVertices.Empty();
            frames[f].triangles.Empty();
            frames[f].tree.Clear();
        }
        frames.Empty();
    }
    normalsValid = 0;
}

uint32_t MeshObject::ColourAt(int index) const {
    return index < colours.count ? colours[index] : 0xFFFFFFu;
}

void SetVertexColour(RenderVertex& v, uint32_t colour) {
    v.colour = colour;
    if (IsMarker(colour)) {
        v.r = v.g = v.b = 1.0f;
        return;
    }
    v.r = static_cast<float>(colour & 0xFF) / 255.0f;
    v.g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    v.b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
}

const float* NormalEntry(int index) {
    return NORMAL_TABLE[index >= 0 && index < NORMAL_TABLE_SIZE ? index : 0];
}

void MeshObject::DecodeVertex(const MeshFrame& frame, int k, RenderVertex& out) const {
    const PackedVertex& p = frame.packed[k];
    const uint8_t bytes[3] = {p.x, p.y, p.z};
    float position[3];
    for (int a = 0; a < 3; ++a)
        position[a] = (static_cast<float>(bytes[a]) - frame.quantOrigin[a]) * frame.quantScale[a];
    const float* n = NormalEntry(p.normalIndex);
    const float* t = NormalEntry(p.tangentIndex);
    const float* b = NormalEntry(p.bitangentIndex);
    out = RenderVertex{position[0], position[1], position[2], n[0], n[1], n[2], 0, 0,
                       t[0], t[1], t[2], b[0], b[1], b[2], 0, 0, 0, 0};
    SetVertexColour(out, ColourAt(p.colourIndex));
    if (k < uCoords.count && k < vCoords.count) {
        out.u = uCoords[k];
        out.v = -vCoords[k];
    }
}

// The normal table -------------------------------------------------------

namespace {

// How far a direction is from a table entry, as the lookup measures it:
// |(d - t) . d|, which for a unit d is 1 - cos of the angle between them.
float Deviation(const float* t, float x, float y, float z) {
    return std::fabs((x - t[0]) * x + (y - t[1]) * y + (z - t[2]) * z);
}

// The scan over the given entries (in rising order) of a direction that has
// been brought to unit length: the entry of the smallest deviation, the
// later one of a tie, the first of deviation 0 at once.
template <typename Entries>
uint8_t NearestOf(float x, float y, float z, int count, Entries entry) {
    float best = 10000.0f;
    int bestIndex = 0;
    for (int k = 0; k < count; ++k) {
        const int i = entry(k);
        const float m = Deviation(NORMAL_TABLE[i], x, y, z);
        if (best >= m) {
            if (m == 0.0f) return static_cast<uint8_t>(i);
            best = m;
            bestIndex = i;
        }
    }
    return static_cast<uint8_t>(bestIndex);
}

// The entries that can be nearest to a direction, by cell of the cube the
// directions are projected on (8 x 8 cells on each face): an entry is kept
// for a cell when its distance from the cell's middle direction is at most
// the nearest entry's plus twice the cell's radius (no direction of the cell
// is farther from the middle) plus 0.01, far more than the rounding of the
// deviations can move a tie. Each cell is also grown by 1e-3 of a face so
// that rounding at a cell's edge cannot place a direction outside it. Cells
// keep 3 to 12 entries; one keeping more than CELL_ENTRIES would be scanned.
constexpr int CELLS_PER_EDGE = 8;
constexpr int CELL_COUNT = 6 * CELLS_PER_EDGE * CELLS_PER_EDGE;
constexpr int CELL_ENTRIES = 16;
constexpr float CELL_GROWTH = 1e-3f;
constexpr float CANDIDATE_ROOM = 0.01f;

struct NormalCells {
    uint8_t count[CELL_COUNT];  // 0: scan the whole table
    uint8_t entries[CELL_COUNT][CELL_ENTRIES];

    NormalCells() {
        for (int face = 0; face < 6; ++face)
            for (int i = 0; i < CELLS_PER_EDGE; ++i)
                for (int j = 0; j < CELLS_PER_EDGE; ++j) Fill(face, i, j);
    }

    // The unit direction at (u, v) of a face: the face's axis +-1, the next
    // two axes u and v.
    static void Direction(int face, float u, float v, float out[3]) {
        const int axis = face / 2;
        out[axis] = face % 2 ? -1.0f : 1.0f;
        out[(axis + 1) % 3] = u;
        out[(axis + 2) % 3] = v;
        const float l = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        for (int a = 0; a < 3; ++a) out[a] /= l;
    }

    static float Distance2(const float* a, const float* b) {
        const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
        return x * x + y * y + z * z;
    }

    void Fill(int face, int i, int j) {
        const float step = 2.0f / CELLS_PER_EDGE;
        const float u0 = -1 + i * step - CELL_GROWTH, u1 = -1 + (i + 1) * step + CELL_GROWTH;
        const float v0 = -1 + j * step - CELL_GROWTH, v1 = -1 + (j + 1) * step + CELL_GROWTH;
        float middle[3], corner[3];
        Direction(face, 0.5f * (u0 + u1), 0.5f * (v0 + v1), middle);
        float radius2 = 0;
        for (float u : {u0, u1})
            for (float v : {v0, v1}) {
                Direction(face, u, v, corner);
                radius2 = std::max(radius2, Distance2(middle, corner));
            }
        float distance2[NORMAL_TABLE_SIZE];
        float nearest2 = 1e30f;
        for (int t = 0; t < NORMAL_TABLE_SIZE; ++t) {
            distance2[t] = Distance2(middle, NORMAL_TABLE[t]);
            nearest2 = std::min(nearest2, distance2[t]);
        }
        const float reach = std::sqrt(nearest2) + 2 * std::sqrt(radius2) + CANDIDATE_ROOM;
        const int cell = Cell(face, i, j);
        int n = 0;
        for (int t = 0; t < NORMAL_TABLE_SIZE; ++t) {
            if (distance2[t] > reach * reach) continue;
            if (n == CELL_ENTRIES) {
                n = 0;
                break;
            }
            entries[cell][n++] = static_cast<uint8_t>(t);
        }
        count[cell] = static_cast<uint8_t>(n);
    }

    static int Cell(int face, int i, int j) { return (face * CELLS_PER_EDGE + i) * CELLS_PER_EDGE + j; }

    static int Step(float c) {
        const int k = static_cast<int>((c + 1.0f) * (CELLS_PER_EDGE / 2));
        return k < 0 ? 0 : k >= CELLS_PER_EDGE ? CELLS_PER_EDGE - 1 : k;
    }

    // The cell of a unit direction: the face of its largest coordinate.
    static int CellOf(const float d[3]) {
        const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
        const int axis = ax >= ay ? (ax >= az ? 0 : 2) : (ay >= az ? 1 : 2);
        const float major = std::fabs(d[axis]);
        const int face = 2 * axis + (d[axis] < 0.0f ? 1 : 0);
        return Cell(face, Step(d[(axis + 1) % 3] / major), Step(d[(axis + 2) % 3] / major));
    }
};

const NormalCells& TheNormalCells() {
    static const NormalCells cells;
    return cells;
}

}  // namespace

uint8_t ScanNormalTable(float x, float y, float z) {
    const float s = x * x + y * y + z * z;
    if (static_cast<double>(s) > 1e-7) {
        const float l = std::sqrt(s);
        if (l != 0.0f) {
            x /= l;
            y /= l;
            z /= l;
        }
    }
    return NearestOf(x, y, z, NORMAL_TABLE_SIZE, [](int k) { return k; });
}

// Directions that are not brought to unit length (too short, or not
// finite) are scanned; so is a cell that keeps too many entries.
uint8_t NearestNormalIndex(float x, float y, float z) {
    const float s = x * x + y * y + z * z;
    if (!(static_cast<double>(s) > 1e-7) || !std::isfinite(s)) return ScanNormalTable(x, y, z);
    const float l = std::sqrt(s);
    const float d[3] = {x / l, y / l, z / l};
    const NormalCells& cells = TheNormalCells();
    const int cell = NormalCells::CellOf(d);
    const int n = cells.count[cell];
    if (n == 0) return ScanNormalTable(x, y, z);
    const uint8_t* entries = cells.entries[cell];
    return NearestOf(d[0], d[1], d[2], n, [entries](int k) { return entries[k]; });
}

// Quantising -------------------------------------------------------------

uint8_t QuantiseCoordinate(float c, float scale, float origin) {
    const float q = c / scale + origin;
    if (!(q > 0.0f)) return 0;  // negative or NaN
    if (q >= 255.0f) return 255;
    return static_cast<uint8_t>(q);
}

namespace {

int ColourDistance(uint32_t a, uint32_t b) {
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

}  // namespace

// Only the first 256 entries can be named by a byte, and four of those stay
// free for the markers: past MAX_MESH_COLOURS a new colour takes the nearest
// existing one instead of an index that wraps onto another entry (possibly a
// marker, which would turn the vertex into the start of a new run). -1 when
// the table has room but no memory to grow.
int MeshObject::ColourIndexFor(uint32_t value) {
    const int reachable = colours.count < MAX_COLOUR_ENTRIES ? colours.count : MAX_COLOUR_ENTRIES;
    int plainColours = 0;
    for (int i = 0; i < reachable; ++i) {
        if (colours[i] == value) return i;
        plainColours += !IsMarker(colours[i]);
    }
    const bool room = colours.count < MAX_COLOUR_ENTRIES && (IsMarker(value) || plainColours < MAX_MESH_COLOURS);
    // A table with room that cannot grow has no memory: the nearest colour
    // would turn a marker into a plain vertex and change the triangles.
    if (room) return colours.Append(value) ? colours.count - 1 : -1;
    int nearest = 0, nearestDistance = 0x7FFFFFFF;
    for (int i = 0; i < reachable; ++i) {
        const int d = ColourDistance(colours[i], value);
        if (!IsMarker(colours[i]) && d < nearestDistance) {
            nearest = i;
            nearestDistance = d;
        }
    }
    return nearest;
}

namespace {

void AxisRange(const GrowArray<RenderVertex>& vertices, float low[3], float high[3]) {
    bool first = true;
    for (int a = 0; a < 3; ++a) low[a] = high[a] = 0.0f;
    for (int i = 0; i < vertices.count; ++i) {
        const RenderVertex& v = vertices[i];
        if (IsMarker(v.colour)) continue;
        const float c[3] = {v.x, v.y, v.z};
        for (int a = 0; a < 3; ++a) {
            if (first || c[a] < low[a]) low[a] = c[a];
            if (first || c[a] > high[a]) high[a] = c[a];
        }
        first = false;
    }
}

}  // namespace

bool MeshObject::Quantise() {
    bool packedAll = true;
    uCoords.Free();
    vCoords.Free();
    uint32_t lastColour = 0;
    int lastIndex = -1;  // most vertices repeat the colour before them
    for (int f = 0; f < frames.count; ++f) {
        MeshFrame& frame = frames[f];
        const int n = frame.buildVertices.count;
        frame.packed.Empty();
        float low[3], high[3];
        AxisRange(frame.buildVertices, low, high);
        for (int a = 0; a < 3; ++a) {
            float scale = (high[a] - low[a]) / 255.0f;
            if (scale == 0.0f) scale = 1.0f;
            frame.quantScale[a] = scale;
            frame.quantOrigin[a] = -low[a] / scale;
        }
        if (!ReserveExactly(frame.packed, n) ||
            (f == 0 && (!ReserveExactly(uCoords, n) || !ReserveExactly(vCoords, n)))) {
            packedAll = false;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const RenderVertex& v = frame.buildVertices[i];
            PackedVertex p = {0, 0, 0, 0, 0, 0, 0};
            if (lastIndex < 0 || v.colour != lastColour) {
                lastColour = v.colour;
                lastIndex = ColourIndexFor(v.colour);
                if (lastIndex < 0) return false;
            }
            p.colourIndex = static_cast<uint8_t>(lastIndex);
            if (!IsMarker(v.colour)) {
                p.normalIndex = NearestNormalIndex(v.nx, v.ny, v.nz);
                p.x = QuantiseCoordinate(v.x, frame.quantScale[0], frame.quantOrigin[0]);
                p.y = QuantiseCoordinate(v.y, frame.quantScale[1], frame.quantOrigin[1]);
                p.z = QuantiseCoordinate(v.z, frame.quantScale[2], frame.quantOrigin[2]);
            }
            if (f == 0) {
                uCoords.data[uCoords.count++] = v.u;
                vCoords.data[vCoords.count++] = v.v;
            }
            frame.packed.data[frame.packed.count++] = p;
        }
        frame.buildVertices.Empty();
    }
    normalsValid = 0;
    return packedAll;
}

// Triangle runs ----------------------------------------------------------

bool TriangleWalk::Add(int k, int corners[3], bool& reversed) {
    slot[filled++] = k;
    if (filled < 3) return false;
    corners[0] = slot[0];
    corners[1] = slot[1];
    corners[2] = slot[2];
    reversed = false;
    switch (mode) {
        case RunMode::List:
            filled = 0;
            return true;
        case RunMode::Strip:
        case RunMode::Chain:
            reversed = mode == RunMode::Strip && parity == 1;
            parity = 1 - parity;
            slot[0] = slot[1];
            break;
        case RunMode::Fan:
            break;
    }
    slot[1] = slot[2];
    filled = 2;
    return true;
}
