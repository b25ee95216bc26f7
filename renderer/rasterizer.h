// The swr rasterizer: turns projected triangles, lines and points into RGB565
// pixels with an optional 16-bit depth buffer. Every drawer is one template
// instantiated per shader combination, so no flag is tested per pixel.
#pragma once

#include <cstdint>

// Screen positions are 28.4 fixed point: SUBPIXEL_BITS below the pixel.
constexpr int SUBPIXEL_BITS = 4;
constexpr int32_t SUBPIXEL_ONE = 1 << SUBPIXEL_BITS;  // one pixel
// Added before the shift to round a position up to the next whole pixel.
constexpr int32_t SUBPIXEL_ROUND_UP = SUBPIXEL_ONE - 1;

// Vertex record shared by the geometry processor and the rasterizer. After
// projection x and y are 28.4 screen positions (y down) and z >> 16 (logical)
// is the depth-buffer value.
struct ClipVertex {
    int32_t x, y, z, w;
    int32_t varyings[8];
};

// Shader combination k = 8T + 4C + 2L + D: T texture with colour key, C vertex
// colour, L lighting, D depth test. Varyings are packed u, v, r, g, b, light.
template <int K> struct FragShader {
    static constexpr int INDEX = K;
    static constexpr bool T = (K & 8) != 0;
    static constexpr bool C = (K & 4) != 0;
    static constexpr bool L = (K & 2) != 0;
    static constexpr bool D = (K & 1) != 0;
    static constexpr int VARYING_COUNT = 2 * T + 3 * C + L;
};

// The sixteen combinations as X(k, name), in index order: the one list from
// which the names below, the dispatch by index and the drawers' instances
// are all made.
// clang-format off
#define QOR_SHADER_COMBINATIONS(X)                                                              \
    X(0, FragShaderNone) X(1, FragShaderD) X(2, FragShaderL) X(3, FragShaderLD)                 \
    X(4, FragShaderC) X(5, FragShaderCD) X(6, FragShaderCL) X(7, FragShaderCLD)                 \
    X(8, FragShaderT) X(9, FragShaderTD) X(10, FragShaderTL) X(11, FragShaderTLD)               \
    X(12, FragShaderTC) X(13, FragShaderTCD) X(14, FragShaderTCL) X(15, FragShaderTCLD)
// clang-format on
constexpr int SHADER_COMBINATION_COUNT = 16;
#define QOR_SHADER_ONE(K, NAME) +1
static_assert(0 QOR_SHADER_COMBINATIONS(QOR_SHADER_ONE) == SHADER_COMBINATION_COUNT, "one entry per combination");
#undef QOR_SHADER_ONE

#define QOR_SHADER_NAME(K, NAME) using NAME = FragShader<K>;
QOR_SHADER_COMBINATIONS(QOR_SHADER_NAME)
#undef QOR_SHADER_NAME

namespace swr {

// Slots a triangle fill interpolates: q = 1/w (perspective only), z, and
// the varyings.
constexpr int FILL_SLOT_COUNT = 2 + 8;
// The perspective span divides exactly at both ends of blocks of this many
// pixels and steps linearly inside them.
constexpr int SPAN_BLOCK = 16;
// A triangle whose doubled area (in 28.4 units squared) is at most this,
// under a sixteenth of a square pixel, draws nothing.
constexpr int32_t MAX_EMPTY_AREA = 15;

// Entries of the look-up of a flat modulated colour: one per value of a
// texel's red and green bits, one per value of its blue bits.
constexpr int FLAT_RED_GREEN_COUNT = 1 << 11;
constexpr int FLAT_BLUE_COUNT = 1 << 5;

struct FillContext;

// How the affine fill draws a triangle's rows: as runs with texel
// addressing chosen per run, as compact runs (narrow triangles), or as
// compact runs that need no clipping (narrow triangles wholly inside the
// clip rectangle, rows not skipped).
enum class RowPath { RUNS, COMPACT, COMPACT_UNCLIPPED };

struct TriangleGradients {
    int32_t dx[FILL_SLOT_COUNT];  // change per pixel to the right
    int32_t dy[FILL_SLOT_COUNT];  // change per row down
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
    int32_t values[FILL_SLOT_COUNT];
    int32_t rowSteps[FILL_SLOT_COUNT];
    const TriangleGradients* gradients;
};

// 16.16 reciprocal of the rasterizer: 0x7FFFFFFF for 0.
int32_t RasterReciprocal(int32_t d);
// The same with 24-bit Newton corrections (used for the triangle area).
int32_t RasterReciprocal24(int32_t d);
// Floor division for d > 0: 0 <= remainder < d for every sign of n. Inline:
// the triangle set-up divides twice per edge.
inline void FloorDivMod(int32_t n, int32_t d, int32_t* quotient, int32_t* remainder) {
    if (d <= 0) {  // callers pass positive divisors; keep a defined answer anyway
        *quotient = 0;
        *remainder = 0;
        return;
    }
    // d > 0, so the truncating division cannot overflow; a negative remainder
    // moves the quotient down one step.
    int32_t q = n / d;
    int32_t r = n % d;
    if (r < 0) {
        q -= 1;
        r += d;
    }
    *quotient = q;
    *remainder = r;
}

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
    bool RowVisible(int32_t y) const { return ((WrapRow(y) & rowSkipMask) == 0) && y >= clipY0 && y < clipY1; }
    int32_t WrapRow(int32_t y) const { return (int32_t)((uint32_t)y + (uint32_t)rowSkipOffset); }
};

class RasterizerSubdivAffine : public RasterizerTemplateShaderBase {
public:
    void (RasterizerSubdivAffine::*triangleDrawer)(const ClipVertex*, const ClipVertex*, const ClipVertex*) = nullptr;
    uint8_t subdivisionEnabled = 1;
    int32_t areaThreshold = 0;

    void SubmitTriangle(const ClipVertex* a, const ClipVertex* b, const ClipVertex* c) override;

    template <class S> void SetFragmentShader();
    // Installs combination k (0..15) by number; other numbers are ignored.
    void SetFragmentShaderIndex(int k);
    template <class S> void RasterizeTriangle(const ClipVertex* p0, const ClipVertex* p1, const ClipVertex* p2);

private:
    template <class S, bool PERSPECTIVE, class Colors, bool FLAT = false>
    void FillTriangle(const FillContext& c, const ClipVertex* p0, const ClipVertex* p1, const ClipVertex* p2,
                      int32_t area, RowPath path);
    template <class S> void FillFlatTriangle(FillContext& c, const ClipVertex* p0, const ClipVertex* p1,
                                             const ClipVertex* p2, int32_t area, RowPath path);
    // The row path of a triangle with the bounding box (28.4) given.
    RowPath ChooseRowPath(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) const;
    // The reciprocal of a doubled area, kept for the last area: the two
    // triangles of a quad, and series of equal tiles, share theirs.
    int32_t AreaReciprocal(int32_t area);
    int32_t lastArea = 0;
    int32_t lastAreaReciprocal = 0x7FFFFFFF;
    // The look-up of the flat colour that the last textured triangles were
    // modulated by (pixel_run.h), kept because series of triangles share a
    // colour; made once they have covered enough pixels to pay for it.
    const uint16_t* FlatModulationFor(const uint32_t* rgb, int32_t area);
    uint16_t flatModulation[FLAT_BLUE_COUNT + FLAT_RED_GREEN_COUNT];
    uint32_t flatTableColor[3] = {0, 0, 0};
    bool flatTableValid = false;
    int64_t flatColorArea = 0;
};

// Fills one row of the subdivided (perspective-correct) path.
template <class S>
void RasterizeSpan(const TriangleEdge& left, const TriangleEdge& right, int32_t clipX0, int32_t clipX1);

}  // namespace swr
