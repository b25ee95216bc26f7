// Render lists: every frame's runs expanded into a triangle list and handed
// to a render object of the front end; bounding spheres of the lists.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "renderer/render.h"
#include "renderer/render_state.h"
#include "scene3d/mesh.h"

namespace {

constexpr int FLOATS_PER_VERTEX = 12;  // x y z nx ny nz u v r g b a
constexpr int PRIMITIVE_TRIANGLES = 4;
// The collision tree reads the positions of the triangle list in place.
constexpr int FLOATS_PER_RENDER_VERTEX = sizeof(RenderVertex) / sizeof(float);
static_assert(sizeof(RenderVertex) % sizeof(float) == 0 && offsetof(RenderVertex, x) == 0 &&
                  offsetof(RenderVertex, y) == sizeof(float) && offsetof(RenderVertex, z) == 2 * sizeof(float),
              "positions lie at the start of each vertex");

// Drawing switches runs only on the three markers; every other value, the
// fourth marker value included, is a vertex.
bool RenderMarker(uint32_t w, RunMode& mode) {
    if (w == MARKER_STRIP) mode = RunMode::Strip;
    else if (w == MARKER_LIST) mode = RunMode::List;
    else if (w == MARKER_FAN) mode = RunMode::Fan;
    else return false;
    return true;
}

template <typename F>
void WalkRuns(const MeshObject& mesh, const MeshFrame& frame, F onTriangle) {
    TriangleWalk walk;
    for (int k = 0; k < frame.packed.count; ++k) {
        RunMode mode;
        if (RenderMarker(mesh.ColourAt(frame.packed[k].colourIndex), mode)) {
            walk.Start(mode);
            continue;
        }
        int t[3];
        bool reversed = false;
        if (!walk.Add(k, t, reversed)) continue;
        if (reversed) onTriangle(t[1], t[0], t[2]);
        else onTriangle(t[0], t[1], t[2]);
    }
}

// `decoded` has room for the frame's packed vertices, or is null when there
// was no memory for it: the frame then has no triangles.
void ExpandFrame(const MeshObject& mesh, MeshFrame& frame, RenderVertex* decoded) {
    const int triangles = FrameTriangleCount(mesh, frame);
    frame.triangles.Empty();
    if (triangles == 0 || !decoded) return;
    if (frame.triangles.capacity <= 3 * triangles) {
        frame.triangles.Free();
        if (!ReserveExactly(frame.triangles, 3 * triangles)) return;
    }
    for (int k = 0; k < frame.packed.count; ++k) mesh.DecodeVertex(frame, k, decoded[k]);
    RenderVertex* out = frame.triangles.data;
    WalkRuns(mesh, frame, [&out, decoded](int a, int b, int c) {
        *out++ = decoded[a];
        *out++ = decoded[b];
        *out++ = decoded[c];
    });
    frame.triangles.count = 3 * triangles;
}

// Scratch of n records, not initialised; null when there is no memory.
template <typename T>
std::unique_ptr<T[]> Scratch(int64_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n > 0 ? static_cast<size_t>(n) : 1]);
}

// True when every colour is white: the front end then skips the colours.
bool FillBuffer(const GrowArray<RenderVertex>& triangles, float* out) {
    bool white = true;
    for (int i = 0; i < triangles.count; ++i) {
        const RenderVertex& v = triangles[i];
        const float values[FLOATS_PER_VERTEX] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v, v.r, v.g, v.b, 1.0f};
        for (float x : values) *out++ = x;
        white = white && v.r == 1.0f && v.g == 1.0f && v.b == 1.0f;
    }
    return white;
}

bool RenderBlockExists(int first, int count) {
    return first >= 0 && static_cast<int64_t>(first) + count <= renderState.objects.count;
}

}  // namespace

void MeshObjectX::BuildRenderLists() {
    if (frames.count == 0) return;
    // Scratch sized from the largest frame: frames need not match frame 0.
    int largestPacked = 0, largestList = 0;
    for (int f = 0; f < frames.count; ++f)
        if (frames[f].packed.count > largestPacked) largestPacked = frames[f].packed.count;
    std::unique_ptr<RenderVertex[]> decoded = Scratch<RenderVertex>(largestPacked);
    for (int f = 0; f < frames.count; ++f) {
        frames[f].tree.Clear();
        ExpandFrame(*this, frames[f], decoded.get());
        if (frames[f].triangles.count > largestList) largestList = frames[f].triangles.count;
    }
    decoded.reset();
    if (!RenderBlockExists(renderFirst, frames.count) || renderReserved < frames.count) {
        renderFirst = RenderAllocObjects(frames.count);
        renderReserved = RenderBlockExists(renderFirst, frames.count) ? frames.count : 0;
        if (!renderReserved) renderFirst = -1;
    }
    renderIds.Empty();
    if (!renderIds.Reserve(frames.count)) return;
    std::unique_ptr<float[]> buffer = Scratch<float>(static_cast<int64_t>(largestList) * FLOATS_PER_VERTEX);
    for (int f = 0; f < frames.count; ++f) {
        // Without a render object the list would be drawn at once instead
        // of stored: such a frame draws nothing.
        renderIds.data[renderIds.count++] = renderFirst < 0 ? -1 : renderFirst + f;
        if (renderFirst < 0) continue;
        const GrowArray<RenderVertex>& list = frames[f].triangles;
        RenderBeginObject(renderFirst + f);
        // An object is left empty for a frame without triangles (or without
        // memory for the buffer): filling it would still give it the front
        // end's smallest lists, 24 KiB. The front end keeps its own copy of
        // the last list it drew and gives every object it fills at least the
        // room that copy ever had: it is let go before each frame, so that
        // no frame's object takes the room of a larger list drawn before it
        // (of this mesh, an earlier one or a polygon). The copy of the last
        // frame's list stays until the next list is drawn.
        if (list.count > 0 && buffer) {
            const int hasColours = FillBuffer(list, buffer.get()) ? 0 : 1;
            FreePrimitiveBuffers();
            RenderDrawPrimitives(PRIMITIVE_TRIANGLES, list.count, buffer.get(), 1, 1, 1, hasColours, 1);
        }
        RenderEndObject();
    }
}

int FrameTriangleCount(const MeshObject& mesh, const MeshFrame& frame) {
    int triangles = 0;
    WalkRuns(mesh, frame, [&triangles](int, int, int) { ++triangles; });
    return triangles;
}

namespace {

// The room of the front end's lists for a frame's vertices: its own copy of
// the list (indices reserved three to a vertex), and the object's, which
// takes the room the copy has (scene3d reads the rule from the front end's
// arrays; it lets the copy go after each mesh).
int64_t FrontEndBytes(int64_t triangles) {
    const int64_t vertices = 3 * triangles;
    const GrowArray<FixedVertex> vertexRule;
    const GrowArray<int32_t> indexRule;
    auto room = [](const auto& rule, int64_t n) {
        const int64_t step = rule.growthStep, first = rule.initialCapacity;
        const int64_t once = n <= first ? first : step * (n / step + 1);
        return once <= first ? first : step * (once / step + 1);
    };
    return room(vertexRule, vertices) * static_cast<int64_t>(sizeof(FixedVertex)) +
           room(indexRule, 3 * vertices) * static_cast<int64_t>(sizeof(int32_t));
}

}  // namespace

void MeshExpansion::AddFrame(int packedVertices, int triangleCount) {
    ++frames;
    if (triangleCount > 0) frontEnd += FrontEndBytes(triangleCount);
    packed += packedVertices;
    triangles += triangleCount;
    largestPacked = std::max<int64_t>(largestPacked, packedVertices);
    largestTriangles = std::max<int64_t>(largestTriangles, triangleCount);
}


// Each list has room for one element more than it holds (the growth rule
// of lists reserved exactly). Every frame with triangles gets render lists
// of its own size; the scratch of decoding, of the float buffer, of the
// front end's copy and of building a tree is counted once, at the largest
// frame.
int64_t MeshExpansion::Bytes() const {
    const int64_t perFrame = static_cast<int64_t>(sizeof(MeshFrame)) + static_cast<int64_t>(sizeof(RenderObject)) +
                             static_cast<int64_t>(sizeof(int)) + static_cast<int64_t>(sizeof(PackedVertex)) +
                             static_cast<int64_t>(sizeof(RenderVertex)) + 3 * COLLISION_TREE_MAX_BYTES_PER_TRIANGLE;
    const int64_t kept = frames * perFrame + packed * static_cast<int64_t>(sizeof(PackedVertex)) +
                         triangles * (3 * static_cast<int64_t>(sizeof(RenderVertex)) + COLLISION_TREE_MAX_BYTES_PER_TRIANGLE) +
                         frontEnd;
    const int64_t scratch = largestPacked * static_cast<int64_t>(sizeof(RenderVertex)) +
                            3 * largestTriangles * FLOATS_PER_VERTEX * static_cast<int64_t>(sizeof(float)) +
                            FrontEndBytes(largestTriangles) + largestTriangles * COLLISION_TREE_BUILD_BYTES_PER_TRIANGLE;
    return kept + scratch;
}

int64_t BuiltMeshBytes(const MeshObject& mesh) {
    MeshExpansion expansion;
    for (int f = 0; f < mesh.frames.count; ++f)
        expansion.AddFrame(mesh.frames[f].packed.count, mesh.frames[f].triangles.count / 3);
    return expansion.Bytes() + static_cast<int64_t>(mesh.colours.capacity) * static_cast<int64_t>(sizeof(uint32_t)) +
           static_cast<int64_t>(mesh.uCoords.capacity + mesh.vCoords.capacity) * static_cast<int64_t>(sizeof(float));
}

void MeshObjectX::ComputeBounds() {
    for (int f = 0; f < frames.count; ++f) {
        MeshFrame& frame = frames[f];
        const GrowArray<RenderVertex>& list = frame.triangles;
        float centre[3] = {0, 0, 0};
        if (list.count > 0) {
            for (int i = 0; i < list.count; ++i) {
                centre[0] += list[i].x;
                centre[1] += list[i].y;
                centre[2] += list[i].z;
            }
            const float reciprocal = 1.0f / static_cast<float>(list.count);
            for (float& c : centre) c *= reciprocal;
        }
        float radius = 0;
        for (int i = 0; i < list.count; ++i) {
            const float dx = list[i].x - centre[0], dy = list[i].y - centre[1], dz = list[i].z - centre[2];
            const float s = dx * dx + dy * dy + dz * dz;
            const float d = static_cast<double>(s) > 1e-7 ? std::sqrt(s) : 0.0f;
            if (d > radius) radius = d;
        }
        for (int a = 0; a < 3; ++a) frame.boundCentre[a] = centre[a];
        frame.boundRadius = radius;
        // Without memory for it (or with coordinates too large for it) the
        // frame has no tree, and the queries test every triangle.
        frame.tree.Build(list.count > 0 ? &list.data[0].x : nullptr, FLOATS_PER_RENDER_VERTEX, list.count);
    }
}
