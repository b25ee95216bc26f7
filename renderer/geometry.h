// Geometry processor: transforms indexed vertices by the combined matrix,
// batches them, clips against the view volume, projects to 28.4 screen
// positions, culls or orders the winding, and submits to the rasterizer.
#pragma once

#include <cstdint>

#include "core/grow_array.h"
#include "renderer/rasterizer.h"

struct FixedVertex;

struct VertexAttribSlot {
    int32_t stride;
    const void* pointer;
};

// Vertex-stage combinations: T texture coordinates, C colour, L light term.
template <int K> struct VertShader {
    static constexpr bool T = (K & 4) != 0;
    static constexpr bool C = (K & 2) != 0;
    static constexpr bool L = (K & 1) != 0;
};
using VertShaderNone = VertShader<0>;
using VertShaderL = VertShader<1>;
using VertShaderC = VertShader<2>;
using VertShaderCL = VertShader<3>;
using VertShaderT = VertShader<4>;
using VertShaderTL = VertShader<5>;
using VertShaderTC = VertShader<6>;
using VertShaderTCL = VertShader<7>;

// How much of the combined matrix a transform has to apply
// (GeometryProcessor::TransformVertex).
enum class MatrixForm { GENERAL, AFFINE, SCALING };

class GeometryProcessor {
public:
    static constexpr int MAX_VERTICES = 480;
    // A batch holds 32 triangles; each clipped polygon can have at most 3 + 2
    // vertices per plane, and every vertex past the third adds a triangle.
    static constexpr int MAX_POLYGON = 3 + 2 * 6;
    static constexpr int MAX_INDICES = 96 + 32 * 3 * (MAX_POLYGON - 3);

    VertexAttribSlot attribs[8] = {};
    void (GeometryProcessor::*vertexRoutine)(int32_t, const int32_t*) = nullptr;
    void (GeometryProcessor::*listRoutine)(int32_t, const int32_t*, int32_t) = nullptr;
    int32_t primitiveMode = 0;
    ClipVertex vertices[MAX_VERTICES];
    int32_t vertexCount = 0;
    int32_t indices[MAX_INDICES];
    int32_t indexCount = 0;
    int32_t centerX = 0, centerY = 0;
    int32_t halfWidth = 0, halfHeight = 0;
    int32_t depthHalfRange = 0x1FFFFFFF, depthCenter = 0x1FFFFFFF;
    int32_t cullMode = 2;
    swr::IRasterizer* rasterizer;

    explicit GeometryProcessor(swr::IRasterizer* r) : rasterizer(r) {}

    void SetVertexAttribPointer(int index, int32_t stride, const void* pointer);
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void SetDepthRange(int32_t nearVal, int32_t farVal);
    void SetCullMode(int32_t mode) { cullMode = mode; }
    template <class V> void SetVertexShader();
    // Installs vertex combination k = 4T + 2C + L (0..7).
    void SetVertexShaderIndex(int k);

    void DrawTriangles(int32_t count, const int32_t* idx);
    // Draws count / 3 triangles of the vertexTotal records in slot 0 with
    // exactly the pixels of one DrawTriangles(3, ...) call per triangle, in
    // order, but transforms and projects each vertex only once.
    void DrawTriangleList(int32_t count, const int32_t* idx, int32_t vertexTotal);
    void DrawLines(int32_t count, const int32_t* idx);
    void DrawPoints(int32_t count, const int32_t* idx);

    template <class V> void ProcessVertices(int32_t count, const int32_t* idx);
    template <class V> void ProcessTriangleList(int32_t count, const int32_t* idx, int32_t vertexTotal);
    void PrepareBatch() {}
    ClipVertex* AllocVertex();  // null once every slot is taken
    int32_t PushIndex(int32_t slot);
    void Flush();
    void FlushTriangles();
    void FlushLines();
    void FlushPoints();

    // Clipping and projection.
    int32_t InterpolateVertex(int32_t t, int32_t from, int32_t to);  // new slot or -1
    void ClipTriangles();
    void ClipLines();
    void ClipPoints();
    void ProjectVertices();

    // The vertices of a triangle list, by index: transformed, and projected
    // in place when inside the view volume (only triangles outside it are
    // clipped, and those transform their vertices anew).
    struct ListVertex {
        ClipVertex vertex;
        bool outside;
    };
    GrowArray<ListVertex> listVertices;

private:
    const FixedVertex& Record(int32_t i) const;
    template <class V, MatrixForm FORM = MatrixForm::GENERAL>
    void TransformVertex(const FixedVertex& p, ClipVertex* out);
    template <class V, MatrixForm FORM> void TransformList(int32_t vertexTotal);
    bool ClipOneTriangle(int32_t first, uint32_t planes);
    void ProjectVertex(ClipVertex& v) const;
    void SubmitCulled(const ClipVertex* a, const ClipVertex* b, const ClipVertex* c);
};

// Distance of a vertex to clip plane `plane` (0..5); inside when >= 0.
int32_t ClipDistance(const ClipVertex& v, int plane);
uint32_t ClipOutcode(const ClipVertex& v);
// Fraction (24 bits) of the way from A to B where the distance reaches 0,
// clamped to [0, 1].
int32_t ClipParameter(int32_t dA, int32_t dB);
