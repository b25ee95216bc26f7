// The swr rasterizer: turns projected triangles, lines and points into RGB565
// pixels with an optional 16-bit depth buffer. Every drawer is one template
// instantiated per shader combination, so no flag is tested per pixel.
#pragma once

#include <cstdint>

// Vertex record shared by the geometry processor and the rasterizer. After
// projection x and y are 28.4 screen positions (y down) and z >> 16 (logical)
// is the depth-buffer value.
struct ClipVertex {
    int32_t x, y, z, w;
    int32_t varyings[8];
};

// Shader combination k = 8T + 4C + 2L + D: T texture with colour key, C vertex
// colour, L lighting, D depth test. Varyings are packed u, v, r, g, b, light.
template <int K>
struct FragShader {
    static constexpr int INDEX = K;
    static constexpr bool T = (K & 8) != 0;
    static constexpr bool C = (K & 4) != 0;
    static constexpr bool L = (K & 2) != 0;
    static constexpr bool D = (K & 1) != 0;
    static constexpr int VARYING_COUNT = 2 * T + 3 * C + L;
};
using FragShaderNone = FragShader<0>;
using FragShaderD = FragShader<1>;
using FragShaderL = FragShader<2>;
using FragShaderLD = FragShader<3>;
using FragShaderC = FragShader<4>;
using FragShaderCD = FragShader<5>;
using FragShaderCL = FragShader<6>;
using FragShaderCLD = FragShader<7>;
using FragShaderT = FragShader<8>;
using FragShaderTD = FragShader<9>;
using FragShaderTL = FragShader<10>;
using FragShaderTLD = FragShader<11>;
using FragShaderTC = FragShader<12>;
using FragShaderTCD = FragShader<13>;
using FragShaderTCL = FragShader<14>;
using FragShaderTCLD = FragShader<15>;

struct TriangleGradients {
    int32_t dx[10];  // change per pixel to the right
    int32_t dy[10];  // change per row down
};

// One edge of a triangle, stepped row by row without division: the column
// is a whole pixel plus a remainder over `denominator`.
struct TriangleEdge {
    int32_t x;
    int32_t xStep;
    int32_t remainderStep;
    int32_t denominator;
    int32_t remainder;
    int32_t y;
    int32_t rowsLeft;
    int32_t values[10];
    int32_t rowSteps[10];
    const TriangleGradients* gradients;
};

// 16.16 reciprocal of the rasterizer: 0x7FFFFFFF for 0.
int32_t RasterReciprocal(int32_t d);
// The same with 24-bit Newton corrections (used for the triangle area).
int32_t RasterReciprocal24(int32_t d);
// Floor division for d > 0: 0 <= remainder < d for every sign of n.
void FloorDivMod(int32_t n, int32_t d, int32_t* quotient, int32_t* remainder);

namespace swr {

class IRasterizer {
public:
    virtual ~IRasterizer() {}
    virtual int32_t GetVaryingCount() = 0;
    virtual void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void SubmitTriangle(const ClipVertex* a, const ClipVertex* b, const ClipVertex* c) = 0;
    virtual void SubmitLine(const ClipVertex* a, const ClipVertex* b) = 0;
    virtual void SubmitPoint(const ClipVertex* p) = 0;
};

class RasterizerTemplateShaderBase : public IRasterizer {
public:
    int32_t clipX0 = 0, clipY0 = 0;
    int32_t clipX1 = 0, clipY1 = 0;  // exclusive
    int32_t rowSkipOffset = 0, rowSkipMask = 0;
    int32_t varyingCount = 0;
    void (RasterizerTemplateShaderBase::*lineDrawer)(const ClipVertex*, const ClipVertex*) = nullptr;
    void (RasterizerTemplateShaderBase::*pointDrawer)(const ClipVertex*) = nullptr;

    // Size of the attached buffers; the clip rectangle never reaches past
    // them, whatever viewport is asked for. Unbounded until set.
    int32_t boundWidth = 0x7FFFFFFF, boundHeight = 0x7FFFFFFF;

    int32_t GetVaryingCount() override { return varyingCount; }
    void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void SubmitLine(const ClipVertex* a, const ClipVertex* b) override;
    void SubmitPoint(const ClipVertex* p) override;

    // Sets the buffer size and re-applies the last requested clip rectangle.
    void SetBufferBounds(int32_t width, int32_t height);

    template <class S> void SetFragmentShader();
    template <class S> void RasterizePoint(const ClipVertex* p);
    template <class S> void RasterizeLine(const ClipVertex* a, const ClipVertex* b);

protected:
    int32_t requestedClip[4] = {0, 0, 0, 0};
    bool RowVisible(int32_t y) const {
        return ((WrapRow(y) & rowSkipMask) == 0) && y >= clipY0 && y < clipY1;
    }
    int32_t WrapRow(int32_t y) const { return (int32_t)((uint32_t)y + (uint32_t)rowSkipOffset); }
};

class RasterizerSubdivAffine : public RasterizerTemplateShaderBase {
public:
    void (RasterizerSubdivAffine::*triangleDrawer)(const ClipVertex*, const ClipVertex*,
                                                    const ClipVertex*) = nullptr;
    uint8_t subdivisionEnabled = 1;
    int32_t areaThreshold = 0;

    void SubmitTriangle(const ClipVertex* a, const ClipVertex* b, const ClipVertex* c) override;

    template <class S> void SetFragmentShader();
    // Installs combination k (0..15) by number; other numbers are ignored.
    void SetFragmentShaderIndex(int k);
    template <class S>
    void RasterizeTriangle(const ClipVertex* p0, const ClipVertex* p1, const ClipVertex* p2);

private:
    template <class S, bool PERSPECTIVE>
    void FillTriangle(const ClipVertex* p0, const ClipVertex* p1, const ClipVertex* p2, int32_t area);
};

}  // namespace swr

// Fills one row of the subdivided (perspective-correct) path.
template <class S>
void RasterizeSpan(const TriangleEdge& left, const TriangleEdge& right, int32_t clipX0, int32_t clipX1);
