// Records shared by the render front end, the geometry processor and the
// rasterizer, and the one global render state.
#pragma once

#include <cstdint>

#include "core/grow_array.h"
#include "renderer/geometry.h"
#include "renderer/rasterizer.h"

// Row-major 4x4 16.16 matrix applied to column vectors (translation in column 3).
struct FixedMatrix {
    int32_t m[16];
};
// A x B: per element the 64-bit sum of four products, shifted once by 16.
FixedMatrix MultiplyMatrix(const FixedMatrix& a, const FixedMatrix& b);
FixedMatrix IdentityMatrix();
// GL projection matrices from 16.16 arguments (perspective: fovy in degrees).
FixedMatrix BuildOrthoMatrix(int32_t l, int32_t r, int32_t b, int32_t t, int32_t n, int32_t f);
FixedMatrix BuildFrustumMatrix(int32_t l, int32_t r, int32_t b, int32_t t, int32_t n, int32_t f);
FixedMatrix BuildPerspectiveMatrix(int32_t fovy, int32_t aspect, int32_t n, int32_t f);

// 44-byte 16.16 vertex read by the geometry processor through slot 0.
struct FixedVertex {
    int32_t x, y, z;
    int32_t nx, ny, nz;
    int32_t r, g, b;
    int32_t u, v;
};
static_assert(sizeof(FixedVertex) == 44, "the vertex stage reads 44-byte records");

struct RenderObject {
    GrowArray<FixedVertex> vertexList;
    GrowArray<int32_t> indexList;
    int32_t hasTexCoords = 0, hasColors = 0, hasNormals = 0;

    void Draw() const;
};

struct RenderState {
    uint16_t* depthBuffer = nullptr;
    uint16_t* colorBuffer = nullptr;
    int32_t stride = 0;
    swr::RasterizerSubdivAffine rasterizer;
    GeometryProcessor geometry{&rasterizer};
    FixedMatrix projection = {};
    FixedMatrix modelview[16] = {};
    FixedMatrix mvp = {};
    int32_t lightDir[3] = {0, 0, 0};
    int32_t lightingEnabled = 0;
    int32_t depthTestEnabled = 0;
    int32_t matrixTop = 0;
    int32_t currentObject = -1;  // none, also before the frame is attached
    GrowArray<RenderObject> objects{128, 512};
    const uint16_t* texture = nullptr;
    uint16_t colorKey = 0;
    uint8_t colorKeyEnabled = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    // Rows of the attached buffers (not part of the console's record; bounds
    // the clip rectangle).
    int32_t bufferHeight = 0;
    // A depth-tested primitive may have written the attached depth buffer
    // since it was attached or last cleared (RenderDepthNeedsClear).
    bool depthWritten = true;
};

extern RenderState renderState;

// Render unit set-up and release (run at start-up and at exit; tests call
// InitRenderStatics to start from a clean state).
void InitRenderStatics();
void FreeRenderObjects();
void FreePrimitiveBuffers();
