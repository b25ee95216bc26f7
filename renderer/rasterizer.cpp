#include "renderer/rasterizer.h"

#include "renderer/fixed_math.h"
#include "renderer/fragment.h"
#include "renderer/render_state.h"

namespace swr {

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

int32_t RasterReciprocal(int32_t d) {
    if (d == 0) return 0x7FFFFFFF;
    return FixedReciprocal(d);
}

int32_t RasterReciprocal24(int32_t d) {
    if (d == 0) return 0x7FFFFFFF;
    int32_t m = d < 0 ? WrapNeg(d) : d;
    int32_t r = ReciprocalSeed((uint32_t)m);
    for (int step = 0; step < 2; ++step) {
        int32_t f = WrapSub(0x2000000, Low32(((int64_t)m * r) >> 8));
        r = Low32(((int64_t)r * f) >> 24);
    }
    return d < 0 ? WrapNeg(r) : r;
}

void FloorDivMod(int32_t n, int32_t d, int32_t* quotient, int32_t* remainder) {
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

FragmentTarget CurrentFragmentTarget() {
    FragmentTarget t;
    t.color = renderState.colorBuffer;
    t.depth = renderState.depthBuffer;
    t.stride = renderState.stride;
    t.texture = renderState.texture;
    t.textureWidth = (uint32_t)renderState.textureWidth;
    t.textureHeight = (uint32_t)renderState.textureHeight;
    t.key = renderState.colorKeyEnabled ? renderState.colorKey : NO_COLOR_KEY;
    return t;
}

// ---------------------------------------------------------------------------
// Rasterizer state
// ---------------------------------------------------------------------------

namespace {
int32_t ClampBound(int64_t v, int32_t bound) {
    if (v < 0) return 0;
    return v > bound ? bound : (int32_t)v;
}
}  // namespace

void RasterizerTemplateShaderBase::SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    requestedClip[0] = x;
    requestedClip[1] = y;
    requestedClip[2] = width;
    requestedClip[3] = height;
    clipX0 = ClampBound(x, boundWidth);
    clipY0 = ClampBound(y, boundHeight);
    clipX1 = ClampBound((int64_t)x + width, boundWidth);
    clipY1 = ClampBound((int64_t)y + height, boundHeight);
}

void RasterizerTemplateShaderBase::SetBufferBounds(int32_t width, int32_t height) {
    boundWidth = width < 0 ? 0 : width;
    boundHeight = height < 0 ? 0 : height;
    SetClipRect(requestedClip[0], requestedClip[1], requestedClip[2], requestedClip[3]);
}

void RasterizerTemplateShaderBase::SubmitLine(const ClipVertex* a, const ClipVertex* b) {
    if (lineDrawer) (this->*lineDrawer)(a, b);
}

void RasterizerTemplateShaderBase::SubmitPoint(const ClipVertex* p) {
    if (pointDrawer) (this->*pointDrawer)(p);
}

void RasterizerSubdivAffine::SubmitTriangle(const ClipVertex* a, const ClipVertex* b,
                                            const ClipVertex* c) {
    if (triangleDrawer) (this->*triangleDrawer)(a, b, c);
}

template <class S>
void RasterizerTemplateShaderBase::SetFragmentShader() {
    varyingCount = S::VARYING_COUNT;
    lineDrawer = &RasterizerTemplateShaderBase::RasterizeLine<S>;
    pointDrawer = &RasterizerTemplateShaderBase::RasterizePoint<S>;
}

template <class S>
void RasterizerSubdivAffine::SetFragmentShader() {
    RasterizerTemplateShaderBase::SetFragmentShader<S>();
    triangleDrawer = &RasterizerSubdivAffine::RasterizeTriangle<S>;
}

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

template <class S>
void RasterizerTemplateShaderBase::RasterizePoint(const ClipVertex* p) {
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

template <class S>
void RasterizerTemplateShaderBase::RasterizeLine(const ClipVertex* a, const ClipVertex* b) {
    constexpr int NV = S::VARYING_COUNT;
    int32_t X = a->x >> SUBPIXEL_BITS, Y = a->y >> SUBPIXEL_BITS;
    int32_t X1 = b->x >> SUBPIXEL_BITS, Y1 = b->y >> SUBPIXEL_BITS;
    int64_t dx = (int64_t)X1 - X, dy = (int64_t)Y1 - Y;
    if (dx == 0 && dy == 0) return;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    bool xMajor = adx > ady;
    int64_t n64 = xMajor ? adx : ady;
    if (n64 > 0x7FFFFFFF) return;  // cannot be stepped in 32 bits
    int32_t n = (int32_t)n64;
    int32_t majorStep = (xMajor ? dx : dy) > 0 ? 1 : -1;

    LineStep minor;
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
        if (X < clipX0 || X >= clipX1 || !RowVisible(Y)) continue;
        ShadePixel<S>(t, (size_t)Y * (size_t)t.stride + (size_t)X, z, vary);
    }
}

// ---------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------

template <class S>
void RasterizerSubdivAffine::RasterizeTriangle(const ClipVertex* p0, const ClipVertex* p1,
                                               const ClipVertex* p2) {
    int32_t minX = p0->x, maxX = p0->x, minY = p0->y, maxY = p0->y;
    for (const ClipVertex* p : {p1, p2}) {
        if (p->x < minX) minX = p->x;
        if (p->x > maxX) maxX = p->x;
        if (p->y < minY) minY = p->y;
        if (p->y > maxY) maxY = p->y;
    }
    if ((minX >> SUBPIXEL_BITS) >= clipX1 || (minY >> SUBPIXEL_BITS) >= clipY1 ||
        (maxX >> SUBPIXEL_BITS) < clipX0 || (maxY >> SUBPIXEL_BITS) < clipY0)
        return;
    int32_t area = WrapSub(WrapMul(WrapSub(p2->y, p0->y), WrapSub(p0->x, p1->x)),
                           WrapMul(WrapSub(p0->y, p1->y), WrapSub(p2->x, p0->x)));
    if (area <= MAX_EMPTY_AREA) return;
    if (subdivisionEnabled && area >= areaThreshold)
        FillTriangle<S, true>(p0, p1, p2, area);
    else
        FillTriangle<S, false>(p0, p1, p2, area);
}

namespace {

// Slot layout of one fill: the affine fill keeps z in slot 0 and varying i in
// slot 1 + i; the perspective path keeps q = 1/w in 0, z in 1, varying i * q
// in 2 + i. Only the slots of the combination are computed and stepped.
template <class S, bool PERSPECTIVE>
struct SlotLayout {
    static constexpr int NV = S::VARYING_COUNT;
    static constexpr bool HAS_Q = PERSPECTIVE && NV > 0;
    static constexpr int Z = PERSPECTIVE ? 1 : 0;
    static constexpr int VARY = PERSPECTIVE ? 2 : 1;
    static constexpr int FIRST = HAS_Q ? 0 : (S::D ? Z : VARY);
    static constexpr int END = VARY + NV;
    static constexpr bool Used(int slot) {
        return (slot == 0 && HAS_Q) || (slot == Z && S::D) || (slot >= VARY && slot < END);
    }
};

// Sets up an edge from s (upper) to e (lower); false when it has no rows.
bool SetupEdgeRows(TriangleEdge& edge, const ClipVertex* s, const ClipVertex* e) {
    int32_t y0 = WrapAdd(s->y, SUBPIXEL_ROUND_UP) >> SUBPIXEL_BITS;
    int32_t y1 = WrapAdd(e->y, SUBPIXEL_ROUND_UP) >> SUBPIXEL_BITS;
    edge.y = y0;
    edge.rowsLeft = y1 - y0;
    return edge.rowsLeft > 0;
}

template <class Layout>
bool SetupEdge(TriangleEdge& edge, const ClipVertex* s, const ClipVertex* e, const int32_t* vs,
               const TriangleGradients& g) {
    int32_t y0 = edge.y;
    int32_t dx = WrapSub(e->x, s->x);
    int32_t dy = WrapSub(e->y, s->y);
    edge.denominator = WrapMul(SUBPIXEL_ONE, dy);
    // Positions beyond the 28.4 range give no usable slope.
    if (dy <= 0 || edge.denominator <= 0 || edge.denominator > 0x3FFFFFFF) return false;
    int32_t yOffset = WrapSub(WrapMul(SUBPIXEL_ONE, y0), s->y);
    int32_t numerator = WrapAdd(WrapAdd(WrapMul(s->x, dy), WrapMul(yOffset, dx)),
                                WrapSub(edge.denominator, 1));
    FloorDivMod(numerator, edge.denominator, &edge.x, &edge.remainder);
    FloorDivMod(WrapMul(SUBPIXEL_ONE, dx), edge.denominator, &edge.xStep, &edge.remainderStep);
    int32_t xOffset = WrapSub(WrapMul(SUBPIXEL_ONE, edge.x), s->x);
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot) {
        if (!Layout::Used(slot)) continue;
        // Formed in 64 bits: a wrapped 32-bit product would leave the plane.
        int64_t v = (int64_t)vs[slot] + (((int64_t)xOffset * g.dx[slot]) >> SUBPIXEL_BITS) +
                    (((int64_t)yOffset * g.dy[slot]) >> SUBPIXEL_BITS);
        edge.values[slot] = Low32(v);
        edge.rowSteps[slot] = WrapAdd(g.dy[slot], WrapMul(g.dx[slot], edge.xStep));
    }
    edge.gradients = &g;
    return true;
}

template <class Layout>
inline void StepEdge(TriangleEdge& edge, bool carriesValues) {
    edge.x = WrapAdd(edge.x, edge.xStep);
    uint32_t rem = (uint32_t)edge.remainder + (uint32_t)edge.remainderStep;
    if (carriesValues) {
        for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
            if (Layout::Used(slot))
                edge.values[slot] = WrapAdd(edge.values[slot], edge.rowSteps[slot]);
    }
    if (rem >= (uint32_t)edge.denominator) {
        edge.x = WrapAdd(edge.x, 1);
        rem -= (uint32_t)edge.denominator;
        if (carriesValues) {
            for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
                if (Layout::Used(slot))
                    edge.values[slot] = WrapAdd(edge.values[slot], edge.gradients->dx[slot]);
        }
    }
    edge.remainder = (int32_t)rem;
    edge.y += 1;
    edge.rowsLeft -= 1;
}

// Steps an edge by k rows at once, with exactly the result of k single
// steps (wrapping sums included): rows far above the clip rectangle would
// otherwise cost one step each.
template <class Layout>
void SkipEdgeRows(TriangleEdge& edge, int32_t k, bool carriesValues) {
    int64_t total = (int64_t)edge.remainder + (int64_t)k * edge.remainderStep;
    int64_t carries = total / edge.denominator;
    edge.remainder = (int32_t)(total - carries * edge.denominator);
    edge.x = WrapAdd(edge.x, WrapAdd(WrapMul(k, edge.xStep), Low32(carries)));
    if (carriesValues) {
        for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
            if (Layout::Used(slot))
                edge.values[slot] = WrapAdd(edge.values[slot],
                                            WrapAdd(WrapMul(k, edge.rowSteps[slot]),
                                                    WrapMul(Low32(carries), edge.gradients->dx[slot])));
    }
    edge.y += k;
    edge.rowsLeft -= k;
}

template <class S>
inline void FillAffineRow(const FragmentTarget& t, const TriangleEdge& left, int32_t rightX,
                          int32_t clipX0, int32_t clipX1) {
    using Layout = SlotLayout<S, false>;
    constexpr int NV = S::VARYING_COUNT;
    const int32_t* dx = left.gradients->dx;
    int32_t xs = left.x;
    int32_t xe = rightX < clipX1 ? rightX : clipX1;
    uint32_t z = S::D ? (uint32_t)left.values[Layout::Z] : 0;
    uint32_t dz = S::D ? (uint32_t)dx[Layout::Z] : 0;
    uint32_t vary[NV > 0 ? NV : 1];
    uint32_t dv[NV > 0 ? NV : 1];
    for (int i = 0; i < NV; ++i) {
        vary[i] = (uint32_t)left.values[Layout::VARY + i];
        dv[i] = (uint32_t)dx[Layout::VARY + i];
    }
    if (clipX0 > xs) {
        uint32_t skip = (uint32_t)clipX0 - (uint32_t)xs;
        z += skip * dz;
        for (int i = 0; i < NV; ++i) vary[i] += skip * dv[i];
        xs = clipX0;
    }
    if (xs >= xe) return;
    size_t index = (size_t)left.y * (size_t)t.stride + (size_t)xs;
    for (int32_t n = xe - xs; n > 0; --n, ++index) {
        ShadePixel<S>(t, index, z, vary);
        z += dz;
        for (int i = 0; i < NV; ++i) vary[i] += dv[i];
    }
}

}  // namespace

template <class S, bool PERSPECTIVE>
void RasterizerSubdivAffine::FillTriangle(const ClipVertex* p0, const ClipVertex* p1,
                                          const ClipVertex* p2, int32_t area) {
    using Layout = SlotLayout<S, PERSPECTIVE>;
    constexpr int NV = S::VARYING_COUNT;
    constexpr bool HAS_VALUES = Layout::FIRST < Layout::END;

    // Sort by y; the ties decide which short edge is on the left.
    const ClipVertex *top, *mid, *bottom;
    bool midLeft;
    if (p0->y < p1->y) {
        if (p0->y < p2->y) {
            top = p0;
            if (p1->y < p2->y) { mid = p1; bottom = p2; midLeft = true; }
            else { mid = p2; bottom = p1; midLeft = false; }
        } else {
            top = p2; mid = p0; bottom = p1; midLeft = true;
        }
    } else {
        if (p1->y < p2->y) {
            top = p1;
            if (p0->y < p2->y) { mid = p0; bottom = p2; midLeft = false; }
            else { mid = p2; bottom = p0; midLeft = true; }
        } else {
            top = p2; mid = p1; bottom = p0; midLeft = false;
        }
    }

    // Per-vertex slot values in submission order.
    int32_t values[3][FILL_SLOT_COUNT] = {};
    TriangleGradients g = {};
    const ClipVertex* pv[3] = {p0, p1, p2};
    if (HAS_VALUES) {
        for (int k = 0; k < 3; ++k) {
            int32_t q = 0;
            if (Layout::HAS_Q) {
                q = RasterReciprocal(pv[k]->w);
                values[k][0] = q;
            }
            if (S::D) values[k][Layout::Z] = pv[k]->z;
            for (int i = 0; i < NV; ++i)
                values[k][Layout::VARY + i] =
                    PERSPECTIVE ? FixedMul(pv[k]->varyings[i], q) : pv[k]->varyings[i];
        }
        int32_t invA = RasterReciprocal24(area);
        int64_t negInv = -(int64_t)invA;
        int64_t dx1 = WrapSub(p0->x, p1->x), dx2 = WrapSub(p2->x, p0->x);
        int64_t dy1 = WrapSub(p0->y, p1->y), dy2 = WrapSub(p2->y, p0->y);
        for (int slot = Layout::FIRST; slot < Layout::END; ++slot) {
            if (!Layout::Used(slot)) continue;
            int64_t dV1 = WrapSub(values[0][slot], values[1][slot]);
            int64_t dV2 = WrapSub(values[2][slot], values[0][slot]);
            int64_t nx = (int64_t)((uint64_t)(dy1 * dV2) - (uint64_t)(dV1 * dy2));
            int64_t ny = (int64_t)((uint64_t)(dV1 * dx2) - (uint64_t)(dV2 * dx1));
            g.dx[slot] = Low32(WrapMul64(nx, negInv) >> 28);
            g.dy[slot] = Low32(WrapMul64(ny, negInv) >> 28);
        }
    }
    auto slotValues = [&](const ClipVertex* v) -> const int32_t* {
        return values[v == p0 ? 0 : v == p1 ? 1 : 2];
    };

    TriangleEdge upper, longEdge, lower;
    bool hasUpper = SetupEdgeRows(upper, top, mid);
    bool hasLong = SetupEdgeRows(longEdge, top, bottom);
    bool hasLower = SetupEdgeRows(lower, mid, bottom);
    if (!hasLong) return;
    if (!SetupEdge<Layout>(longEdge, top, bottom, slotValues(top), g)) return;
    if (hasUpper && !SetupEdge<Layout>(upper, top, mid, slotValues(top), g)) return;
    if (hasLower && !SetupEdge<Layout>(lower, mid, bottom, slotValues(mid), g)) return;

    FragmentTarget t = CurrentFragmentTarget();
    for (int half = 0; half < 2; ++half) {
        TriangleEdge* shortEdge = half == 0 ? &upper : &lower;
        if (!(half == 0 ? hasUpper : hasLower)) continue;
        TriangleEdge* left = midLeft ? shortEdge : &longEdge;
        TriangleEdge* right = midLeft ? &longEdge : shortEdge;
        int32_t rows = shortEdge->rowsLeft;
        if (left->y < clipY0 && rows > 0) {
            int64_t above = (int64_t)clipY0 - left->y;
            int32_t k = above < rows ? (int32_t)above : rows;
            SkipEdgeRows<Layout>(*left, k, true);
            SkipEdgeRows<Layout>(*right, k, false);
            rows -= k;
        }
        for (; rows > 0; --rows) {
            int32_t y = left->y;
            // Rows only grow: nothing below the clip rectangle can be drawn.
            if (y >= clipY1) return;
            if (RowVisible(y)) {
                if (PERSPECTIVE)
                    RasterizeSpan<S>(*left, *right, clipX0, clipX1);
                else
                    FillAffineRow<S>(t, *left, right->x, clipX0, clipX1);
            }
            StepEdge<Layout>(*left, true);
            StepEdge<Layout>(*right, false);
        }
    }
}

// ---------------------------------------------------------------------------
// Perspective-correct spans: exact division at both ends of every block of
// SPAN_BLOCK pixels, linear steps inside it.
// ---------------------------------------------------------------------------

template <class S>
void RasterizeSpan(const TriangleEdge& left, const TriangleEdge& right, int32_t clipX0,
                   int32_t clipX1) {
    constexpr int NV = S::VARYING_COUNT;
    const int32_t* dx = left.gradients->dx;
    int32_t xs = left.x > clipX0 ? left.x : clipX0;
    int32_t xe = right.x < clipX1 ? right.x : clipX1;
    int32_t q = NV > 0 ? left.values[0] : 0;
    int32_t dq = NV > 0 ? dx[0] : 0;
    int32_t z = S::D ? left.values[1] : 0;
    int32_t dz = S::D ? dx[1] : 0;
    int32_t V[NV > 0 ? NV : 1];
    int32_t dV[NV > 0 ? NV : 1];
    for (int i = 0; i < NV; ++i) {
        V[i] = left.values[2 + i];
        dV[i] = dx[2 + i];
    }
    if (left.x < clipX0) {
        int32_t skip = WrapSub(clipX0, left.x);
        q = WrapAdd(q, WrapMul(skip, dq));
        z = WrapAdd(z, WrapMul(skip, dz));
        for (int i = 0; i < NV; ++i) V[i] = WrapAdd(V[i], WrapMul(skip, dV[i]));
    }
    FragmentTarget t = CurrentFragmentTarget();
    size_t rowBase = (size_t)left.y * (size_t)t.stride;
    uint32_t vary[NV > 0 ? NV : 1];
    uint32_t step[NV > 0 ? NV : 1];

    auto drawRun = [&](int32_t from, int32_t count, uint32_t zRun, uint32_t zStep) {
        size_t index = rowBase + (size_t)from;
        for (int32_t i = 0; i < count; ++i, ++index) {
            ShadePixel<S>(t, index, zRun, vary);
            zRun += zStep;
            for (int k = 0; k < NV; ++k) vary[k] += step[k];
        }
    };

    while (xs + SPAN_BLOCK <= xe) {
        if (NV > 0) {
            int32_t w0 = RasterReciprocal(q);
            int32_t w1 = RasterReciprocal(WrapAdd(q, WrapMul(SPAN_BLOCK, dq)));
            for (int i = 0; i < NV; ++i) {
                int32_t start = FixedMul(V[i], w0);
                int32_t end = FixedMul(WrapAdd(V[i], WrapMul(SPAN_BLOCK, dV[i])), w1);
                vary[i] = (uint32_t)start;
                step[i] = (uint32_t)(WrapSub(end, start) / SPAN_BLOCK);
            }
        }
        int32_t zStep = WrapMul(SPAN_BLOCK, dz) / SPAN_BLOCK;
        drawRun(xs, SPAN_BLOCK, (uint32_t)z, (uint32_t)zStep);
        q = WrapAdd(q, WrapMul(SPAN_BLOCK, dq));
        z = WrapAdd(z, WrapMul(SPAN_BLOCK, dz));
        for (int i = 0; i < NV; ++i) V[i] = WrapAdd(V[i], WrapMul(SPAN_BLOCK, dV[i]));
        xs += SPAN_BLOCK;
    }

    int32_t n = xe - xs;
    if (n == 0) return;
    if (NV == 0 && !S::D) {
        if (n > 0) drawRun(xs, n, 0, 0);
        return;
    }
    int32_t r = RasterReciprocal(WrapShl(n, 16));
    int32_t zStep = S::D ? FixedMul(WrapMul(n, dz), r) : 0;
    if (NV > 0) {
        int32_t w0 = RasterReciprocal(q);
        int32_t w1 = RasterReciprocal(WrapAdd(q, WrapMul(n, dq)));
        for (int i = 0; i < NV; ++i) {
            int32_t start = FixedMul(V[i], w0);
            int32_t end = FixedMul(WrapAdd(V[i], WrapMul(n, dV[i])), w1);
            vary[i] = (uint32_t)start;
            step[i] = (uint32_t)FixedMul(WrapSub(end, start), r);
        }
    }
    if (n < 0) return;
    drawRun(xs, n, (uint32_t)z, (uint32_t)zStep);
}

// One instance of every drawer per combination.
#define QOR_INSTANTIATE(K, NAME)                                                                \
    template void RasterizerTemplateShaderBase::SetFragmentShader<NAME>();                      \
    template void RasterizerSubdivAffine::SetFragmentShader<NAME>();                            \
    template void RasterizerSubdivAffine::RasterizeTriangle<NAME>(const ClipVertex*, const ClipVertex*, \
                                                                  const ClipVertex*);           \
    template void RasterizerTemplateShaderBase::RasterizeLine<NAME>(const ClipVertex*, const ClipVertex*); \
    template void RasterizerTemplateShaderBase::RasterizePoint<NAME>(const ClipVertex*);        \
    template void RasterizeSpan<NAME>(const TriangleEdge&, const TriangleEdge&, int32_t, int32_t);
QOR_SHADER_COMBINATIONS(QOR_INSTANTIATE)
#undef QOR_INSTANTIATE

}  // namespace swr
