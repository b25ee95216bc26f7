/*
 * Holds the reciprocals, the clip rectangle clamped to the buffer, and the point and line drawers
 * of the rasterizer. SetFragmentShader installs member-function pointers for one shader
 * combination, and the Submit calls dispatch through them. Both drawers shade pixels through
 * ShadePixel on the current fragment target. Lines step every value by an exact whole step plus a
 * remainder.
 */
#include "renderer/rasterizer.h"

#include "renderer/fixed_math.h"
#include "renderer/fragment.h"
#include "renderer/render_state.h"

namespace swr {

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

int32_t RasterReciprocal(int32_t d) {
    // A zero divisor gives the largest positive value instead of a division.
    if (d == 0) return 0x7FFFFFFF;
    return FixedReciprocal(d);
}

int32_t RasterReciprocal24(int32_t d) {
    if (d == 0) return 0x7FFFFFFF;
    // Works on the magnitude and restores the sign at the end, so the seed only ever sees a
    // non-negative value.
    int32_t m = d < 0 ? WrapNeg(d) : d;
    int32_t r = ReciprocalSeed((uint32_t)m);
    // Two refinements of the seed, each r times (constant less m times r) in fixed point, as in
    // Newton's method for 1/m.
    for (int step = 0; step < 2; ++step) {
        int32_t f = WrapSub(0x2000000, Low32(((int64_t)m * r) >> 8));
        r = Low32(((int64_t)r * f) >> 24);
    }
    return d < 0 ? WrapNeg(r) : r;
}

// ---------------------------------------------------------------------------
// Rasterizer state
// ---------------------------------------------------------------------------

namespace {
// Takes a 64-bit value so that x + width cannot overflow before it is clamped to [0, bound].
int32_t ClampBound(int64_t v, int32_t bound) {
    if (v < 0) return 0;
    return v > bound ? bound : (int32_t)v;
}
}  // namespace

void RasterizerTemplateShaderBase::SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The requested rectangle is kept unclamped so that SetBufferBounds can clamp it again against
    // new bounds.
    requestedClip[0] = x;
    requestedClip[1] = y;
    requestedClip[2] = width;
    requestedClip[3] = height;
    clipX0 = ClampBound(x, boundWidth);
    clipY0 = ClampBound(y, boundHeight);
    // For example x = -10, width 30, boundWidth 20 gives clipX0 = 0 and clipX1 = 20.
    clipX1 = ClampBound((int64_t)x + width, boundWidth);
    clipY1 = ClampBound((int64_t)y + height, boundHeight);
}

void RasterizerTemplateShaderBase::SetBufferBounds(int32_t width, int32_t height) {
    // Negative sizes become an empty buffer, and the last requested rectangle is clamped again
    // against it.
    boundWidth = width < 0 ? 0 : width;
    boundHeight = height < 0 ? 0 : height;
    SetClipRect(requestedClip[0], requestedClip[1], requestedClip[2], requestedClip[3]);
}

void RasterizerTemplateShaderBase::SubmitLine(const ClipVertex* a, const ClipVertex* b) {
    // Until a fragment shader is installed the pointer is null and nothing is drawn.
    if (lineDrawer) (this->*lineDrawer)(a, b);
}

void RasterizerTemplateShaderBase::SubmitPoint(const ClipVertex* p) {
    if (pointDrawer) (this->*pointDrawer)(p);
}

void RasterizerSubdivAffine::SubmitTriangle(const ClipVertex* a, const ClipVertex* b, const ClipVertex* c) {
    if (triangleDrawer) (this->*triangleDrawer)(a, b, c);
}

template <class S> void RasterizerTemplateShaderBase::SetFragmentShader() {
    varyingCount = S::VARYING_COUNT;
    lineDrawer = &RasterizerTemplateShaderBase::RasterizeLine<S>;
    pointDrawer = &RasterizerTemplateShaderBase::RasterizePoint<S>;
}

template <class S> void RasterizerSubdivAffine::SetFragmentShader() {
    RasterizerTemplateShaderBase::SetFragmentShader<S>();
    triangleDrawer = &RasterizerSubdivAffine::RasterizeTriangle<S>;
}

// A k that matches no combination leaves the installed drawers as they were.
void RasterizerSubdivAffine::SetFragmentShaderIndex(int k) {
    switch (k) {
#define QOR_SHADER_CASE(K, NAME) \
    case K: SetFragmentShader<NAME>(); break;
        QOR_SHADER_COMBINATIONS(QOR_SHADER_CASE)
#undef QOR_SHADER_CASE
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

template <class S> void RasterizerTemplateShaderBase::RasterizePoint(const ClipVertex* p) {
    // The depth buffer is marked written even when the point then falls outside the clip
    // rectangle.
    if (S::D) renderState.depthWritten = true;
    // The 28.4 positions are cut to whole pixels by an arithmetic shift, rounding towards negative
    // infinity.
    int32_t X = p->x >> SUBPIXEL_BITS;
    int32_t Y = p->y >> SUBPIXEL_BITS;
    if (X < clipX0 || X >= clipX1) return;
    if (!RowVisible(Y)) return;
    FragmentTarget t = CurrentFragmentTarget();
    uint32_t vary[8];
    for (int i = 0; i < 8; ++i) vary[i] = (uint32_t)p->varyings[i];
    ShadePixel<S>(t, (size_t)Y * (size_t)t.stride + (size_t)X, (uint32_t)p->z, vary);
}

// ---------------------------------------------------------------------------
// Lines: exact DDA, every stepped value a whole step plus a remainder.
// ---------------------------------------------------------------------------

namespace {
struct LineStep {
    int32_t q, r, acc;
};
}  // namespace

template <class S> void RasterizerTemplateShaderBase::RasterizeLine(const ClipVertex* a, const ClipVertex* b) {
    if (S::D) renderState.depthWritten = true;
    constexpr int NV = S::VARYING_COUNT;
    int32_t X = a->x >> SUBPIXEL_BITS, Y = a->y >> SUBPIXEL_BITS;
    int32_t X1 = b->x >> SUBPIXEL_BITS, Y1 = b->y >> SUBPIXEL_BITS;
    int64_t dx = (int64_t)X1 - X, dy = (int64_t)Y1 - Y;
    // A line whose ends fall in one pixel draws nothing.
    if (dx == 0 && dy == 0) return;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // On equal extents y is the major axis.
    bool xMajor = adx > ady;
    int64_t n64 = xMajor ? adx : ady;
    if (n64 > 0x7FFFFFFF) return;  // cannot be stepped in 32 bits
    int32_t n = (int32_t)n64;
    int32_t majorStep = (xMajor ? dx : dy) > 0 ? 1 : -1;

    LineStep minor;
    // The minor delta is split into a whole step q and a remainder r per pixel. For example dy = 3
    // over n = 4 gives q = 0, r = 3: acc runs 3, 6→2, 5→1, 4→0, adding one three times, so the
    // minor coordinate moves exactly 3.
    FloorDivMod(Low32(xMajor ? dy : dx), n, &minor.q, &minor.r);
    minor.acc = 0;
    LineStep depth = {0, 0, 0};
    uint32_t z = (uint32_t)a->z;
    if (S::D) FloorDivMod(WrapSub(b->z, a->z), n, &depth.q, &depth.r);
    LineStep vs[NV > 0 ? NV : 1];
    uint32_t vary[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < NV; ++i) {
        FloorDivMod(WrapSub(b->varyings[i], a->varyings[i]), n, &vs[i].q, &vs[i].r);
        vs[i].acc = 0;
        vary[i] = (uint32_t)a->varyings[i];
    }

    FragmentTarget t = CurrentFragmentTarget();
    int32_t& major = xMajor ? X : Y;
    int32_t& minorCoord = xMajor ? Y : X;
    // The major coordinate steps before each pixel, so the pixel of a is never drawn and the pixel
    // of b is the last one drawn.
    for (int32_t i = 0; i < n; ++i) {
        major = WrapAdd(major, majorStep);
        auto step = [n](LineStep& s, uint32_t& value) {
            s.acc += s.r;
            value += (uint32_t)s.q;
            if (s.acc >= n) {
                value += 1;
                s.acc -= n;
            }
        };
        uint32_t mc = (uint32_t)minorCoord;
        step(minor, mc);
        minorCoord = (int32_t)mc;
        if (S::D) step(depth, z);
        for (int k = 0; k < NV; ++k) step(vs[k], vary[k]);
        // Pixels outside the clip rectangle are skipped only after every value has stepped, so the
        // values of the visible pixels stay exact.
        if (X < clipX0 || X >= clipX1 || !RowVisible(Y)) continue;
        ShadePixel<S>(t, (size_t)Y * (size_t)t.stride + (size_t)X, z, vary);
    }
}

// One instance of the point and line drawers and of the installers per
// combination (the triangle and span drawers are in triangle_fill.cpp).
#define QOR_INSTANTIATE(K, NAME)                                                                           \
    template void RasterizerTemplateShaderBase::SetFragmentShader<NAME>();                                 \
    template void RasterizerSubdivAffine::SetFragmentShader<NAME>();                                       \
    template void RasterizerTemplateShaderBase::RasterizeLine<NAME>(const ClipVertex*, const ClipVertex*); \
    template void RasterizerTemplateShaderBase::RasterizePoint<NAME>(const ClipVertex*);
// Instantiates these templates once for each combination listed by QOR_SHADER_COMBINATIONS.
QOR_SHADER_COMBINATIONS(QOR_INSTANTIATE)
#undef QOR_INSTANTIATE

}  // namespace swr
