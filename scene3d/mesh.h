// Meshes: quantised animation frames, their normals, render lists and bounds.
//
// A mesh keeps every vertex of every frame in seven bytes (three coordinate
// bytes, three direction bytes into NORMAL_TABLE, one colour-table byte), so
// meshes stay small on a console with 64 MB and no floating-point unit.
// Floats are decoded once, when render lists are built, never per drawn frame.
//
//   fill buildVertices (markers start list, strip or fan runs)
//   -> Quantise -> optionally ComputeNormals -> BuildRenderLists -> ComputeBounds
//
// Files: scene3d/qvx_file.h. Drawing: scene3d/spectrel3d.h.
#pragma once

#include <cstdint>

#include "core/grow_array.h"
#include "scene3d/collision_tree.h"

// Colour values that start a new run of triangles instead of naming a colour.
constexpr uint32_t MARKER_LIST = 0xFFFFFFFFu;
constexpr uint32_t MARKER_STRIP = 0xFFFFFFFEu;
constexpr uint32_t MARKER_FAN = 0xFFFFFFFDu;
// Quantising and normals treat every value from here up as a marker.
constexpr uint32_t FIRST_MARKER_VALUE = 0xFFFFFFFCu;

constexpr int NORMAL_TABLE_SIZE = 162;
// The MD2 model format's 162 unit directions.
extern const float NORMAL_TABLE[NORMAL_TABLE_SIZE][3];

// A colour index is one byte; four values are kept free for the markers.
constexpr int MAX_COLOUR_ENTRIES = 256;
constexpr int MAX_MESH_COLOURS = MAX_COLOUR_ENTRIES - 4;

// Lists whose size is known before they are filled get exactly that room
// (plus the one the growth rule adds) instead of the rule's first 512; the
// step stays 1 for any later growth of that list.
template <typename T>
bool ReserveExactly(GrowArray<T>& list, int n) {
    list.growthStep = list.initialCapacity = 1;
    return n <= 0 || list.Reserve(n);
}

// One expanded vertex; also the builder's float vertex.
struct RenderVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;  // expanded vertices carry -v of the stored coordinate
    float tx, ty, tz;
    float bx, by, bz;
    uint32_t colour;  // 0xBBGGRR, or a marker
    float r, g, b;    // colour / 255; white for markers and values >= FIRST_MARKER_VALUE
};

struct PackedVertex {
    uint8_t x, y, z;
    uint8_t normalIndex, tangentIndex, bitangentIndex;
    uint8_t colourIndex;
};

struct MeshFrame {
    GrowArray<PackedVertex> packed;        // drawing order, markers included
    GrowArray<RenderVertex> buildVertices;  // consumed by Quantise
    GrowArray<RenderVertex> triangles;      // three vertices per triangle
    float quantOrigin[3] = {0, 0, 0};  // byte value of coordinate 0, per axis
    float quantScale[3] = {1, 1, 1};   // coordinate step of one byte unit
    float boundRadius = 0;
    float boundCentre[3] = {0, 0, 0};
    // The collision queries' tree of `triangles`, made with the bounds.
    CollisionTree tree;
};

void InitMeshFrame(MeshFrame& frame);
void FreeMeshFrame(MeshFrame& frame);
// Lists and quantisation copied; the bounds and the collision tree are not.
MeshFrame& CopyMeshFrame(MeshFrame& destination, const MeshFrame& source);

class MeshObject {
public:
    MeshObject();
    virtual ~MeshObject();
    MeshObject(const MeshObject&) = default;
    MeshObject& operator=(const MeshObject&) = default;

    virtual void BuildRenderLists() {}

    // 0 empties every list and keeps its storage; 1 frees it. The render
    // objects, ta and tb stay.
    void Clear(uint8_t freeStorage);
    // False when a frame could not have the memory to be packed (that frame
    // keeps its float vertices), or the colour table found none for a new
    // colour (the frame is packed only in part): either way the mesh is not
    // whole, and its callers fail it as a load without memory.
    bool Quantise();
    // False, with the mesh as it was, when there is no memory for the
    // scratch of the computation.
    bool ComputeNormals(uint8_t computeNormals, uint8_t shareByPosition, uint8_t computeTangents);

    // Decodes packed vertex k of a frame. Indices past the colour table read
    // as white, past the texture coordinates as (0, 0), past the normal
    // table as entry 0: files may hold any byte.
    void DecodeVertex(const MeshFrame& frame, int k, RenderVertex& out) const;
    uint32_t ColourAt(int index) const;

    GrowArray<MeshFrame> frames;
    GrowArray<float> uCoords;  // one pair per vertex position, shared by all frames
    GrowArray<float> vCoords;
    GrowArray<uint32_t> colours;  // distinct values in order of first appearance, markers too
    int normalsValid = 0;         // 1: ComputeNormals keeps the normal indices
    GrowArray<int> renderIds{1, 1};  // render object of each frame, -1 when none could be had
    // The block of render objects this mesh owns: rebuilding reuses it, so
    // reloading an object does not grow the front end's table.
    int renderFirst = -1;
    int renderReserved = 0;

private:
    int ColourIndexFor(uint32_t value);
};

// One part of an object slot.
class MeshObjectX : public MeshObject {
public:
    // Also drops each frame's collision tree, which belonged to the old lists.
    void BuildRenderLists() override;
    // A bounding sphere per frame; a frame without triangles gets centre 0,
    // radius 0. Then the collision tree of each frame's triangle list.
    void ComputeBounds();

    int ta = 0;  // the scene's texture numbers of the part, from 0
    int tb = 0;
};

// The table entry nearest to a direction; ties go to the later entry, a zero
// direction gives entry 0. A direction's length is brought to 1 first
// (unless its square is 1e-7 or less); the nearest entry is then the one of
// smallest |(d - t) . d|, the first whose measure is exactly 0.
uint8_t NearestNormalIndex(float x, float y, float z);
// The same answer by measuring every entry of the table; NearestNormalIndex
// measures only the few entries near the direction.
uint8_t ScanNormalTable(float x, float y, float z);
const float* NormalEntry(int index);  // entry 0 for an index past the table

// The byte of coordinate c: (c / scale + origin), truncated, kept in 0..255
// (NaN 0).
uint8_t QuantiseCoordinate(float c, float scale, float origin);
void SetVertexColour(RenderVertex& v, uint32_t colour);

// The triangles a frame's render list will hold (scene3d/mesh_render.cpp).
int FrameTriangleCount(const MeshObject& mesh, const MeshFrame& frame);

// What a mesh costs in memory once its render lists, render objects and
// collision trees are built, and while they are built: added up frame by
// frame as a file is read, so that a load can stop as soon as the mesh it
// reads would pass its bound (scene3d/mesh_render.cpp).
class MeshExpansion {
public:
    void AddFrame(int packedVertices, int triangles);
    // Bytes of frame records, packed vertices, triangle lists, render
    // objects and trees, and the scratch of building them.
    int64_t Bytes() const;

private:
    int64_t frames = 0;
    int64_t frontEnd = 0;  // the front end's lists of the frames with triangles
    int64_t packed = 0, triangles = 0;
    int64_t largestPacked = 0, largestTriangles = 0;
};

// What a mesh whose render lists are built costs as MeshExpansion counts it,
// with its colour table and texture coordinates.
int64_t BuiltMeshBytes(const MeshObject& mesh);

// The runs of a vertex stream as triangles: list, strip (every second
// triangle reversed) or fan.
enum class RunMode { List, Strip, Fan, Chain };  // Chain: a strip never reversed
struct TriangleWalk {
    int slot[3] = {0, 0, 0};
    int filled = 0;
    int parity = 0;
    RunMode mode = RunMode::List;

    void Start(RunMode m) {
        filled = 0;
        parity = 0;
        mode = m;
    }
    // Adds vertex k; true when it completes a triangle, then `corners` holds
    // the last three vertices in stream order and `reversed` tells that the
    // triangle is drawn as (corners[1], corners[0], corners[2]).
    bool Add(int k, int corners[3], bool& reversed);
};
