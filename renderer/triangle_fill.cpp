// Triangle drawers: exact edge set-up and stepping, plane gradients from one
// reciprocal of the area, and the rows handed to runs of pixels (pixel_run.h),
// affinely or through the perspective-correct spans.
#include <initializer_list>
#include <type_traits>

#include "renderer/fixed_math.h"
#include "renderer/pixel_run.h"
#include "renderer/rasterizer.h"

namespace swr {

namespace {

// Slot layout of one fill: the affine fill keeps z in slot 0 and varying i in
// slot 1 + i; the perspective path keeps q = 1/w in 0, z in 1, varying i * q
// in 2 + i. Only the slots whose values reach a pixel are computed and
// stepped: not the light of TL and TLD, which the colour never reads, and
// not the colours of a FLAT triangle, which are the same at every pixel.
template <class S, bool PERSPECTIVE, bool FLAT> struct SlotLayout {
    static constexpr int NV = S::VARYING_COUNT;
    static constexpr bool HAS_Q = PERSPECTIVE && NV > 0;
    static constexpr int Z = PERSPECTIVE ? 1 : 0;
    static constexpr int VARY = PERSPECTIVE ? 2 : 1;
    static constexpr int COLOR = S::T ? 2 : 0;
    static constexpr int LIGHT = COLOR + (S::C ? 3 : 0);
    static constexpr int END = VARY + NV;
    static constexpr bool VaryingUsed(int i) {
        return !(S::C && FLAT && i >= COLOR && i < COLOR + 3) && !(S::L && S::T && !S::C && i == LIGHT);
    }
    static constexpr bool Used(int slot) {
        return (slot == 0 && HAS_Q) || (slot == Z && S::D) || (slot >= VARY && slot < END && VaryingUsed(slot - VARY));
    }
    static constexpr int FirstUsed() {
        int slot = 0;
        while (slot < END && !Used(slot)) ++slot;
        return slot;
    }
    static constexpr int FIRST = FirstUsed();
    static constexpr bool HAS_VALUES = FIRST < END;
};

// The colours of a combination when no vertex colour is flat: the
// perspective spans always form them this way.
template <class S> using VaryingColors = typename std::conditional<
    S::T && !S::C, PlainTexel,
    typename std::conditional<
        S::T && S::C && !S::L, VaryingModulation,
        typename std::conditional<!S::T && !S::C && !S::L, ConstantColor<S>, AnyColor<S>>::type>::type>::type;

// Sorts by y; the ties decide which short edge is on the left. Returns
// midLeft: the middle vertex lies left of the long edge.
bool SortByY(const ClipVertex* p0, const ClipVertex* p1, const ClipVertex* p2, const ClipVertex** top,
             const ClipVertex** mid, const ClipVertex** bottom) {
    const ClipVertex* order[3];
    bool midLeft;
    if (p0->y < p1->y) {
        if (p0->y < p2->y) {
            midLeft = p1->y < p2->y;
            order[0] = p0, order[1] = midLeft ? p1 : p2, order[2] = midLeft ? p2 : p1;
        } else {
            order[0] = p2, order[1] = p0, order[2] = p1, midLeft = true;
        }
    } else if (p1->y < p2->y) {
        midLeft = !(p0->y < p2->y);
        order[0] = p1, order[1] = midLeft ? p2 : p0, order[2] = midLeft ? p0 : p2;
    } else {
        order[0] = p2, order[1] = p1, order[2] = p0, midLeft = false;
    }
    *top = order[0], *mid = order[1], *bottom = order[2];
    return midLeft;
}

// Per-vertex slot values (submission order) and the plane gradients of
// every slot the layout uses.
template <class Layout, class S>
void SetupSlots(const ClipVertex* const pv[3], int32_t area, int32_t values[3][FILL_SLOT_COUNT], TriangleGradients& g) {
    for (int k = 0; k < 3; ++k) {
        int32_t q = 0;
        if (Layout::HAS_Q) {
            q = RasterReciprocal(pv[k]->w);
            values[k][0] = q;
        }
        if (S::D) values[k][Layout::Z] = pv[k]->z;
        for (int i = 0; i < Layout::NV; ++i)
            if (Layout::VaryingUsed(i))
                values[k][Layout::VARY + i] = Layout::HAS_Q ? FixedMul(pv[k]->varyings[i], q) : pv[k]->varyings[i];
    }
    int64_t negInv = -(int64_t)RasterReciprocal24(area);
    int64_t dx1 = WrapSub(pv[0]->x, pv[1]->x), dx2 = WrapSub(pv[2]->x, pv[0]->x);
    int64_t dy1 = WrapSub(pv[0]->y, pv[1]->y), dy2 = WrapSub(pv[2]->y, pv[0]->y);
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

// Sets up an edge from s (upper) to e (lower); false when it has no rows.
bool SetupEdgeRows(TriangleEdge& edge, const ClipVertex* s, const ClipVertex* e) {
    int32_t y0 = WrapAdd(s->y, SUBPIXEL_ROUND_UP) >> SUBPIXEL_BITS;
    int32_t y1 = WrapAdd(e->y, SUBPIXEL_ROUND_UP) >> SUBPIXEL_BITS;
    edge.y = y0;
    edge.rowsLeft = y1 - y0;
    return edge.rowsLeft > 0;
}

// Sets up the column stepping of an edge, and its values when it is a left
// edge: only the left edge of a row carries values.
template <class Layout> bool SetupEdge(TriangleEdge& edge, const ClipVertex* s, const ClipVertex* e, const int32_t* vs,
                                       const TriangleGradients& g, bool carriesValues) {
    int32_t y0 = edge.y;
    int32_t dx = WrapSub(e->x, s->x);
    int32_t dy = WrapSub(e->y, s->y);
    edge.denominator = WrapMul(SUBPIXEL_ONE, dy);
    // Positions beyond the 28.4 range give no usable slope.
    if (dy <= 0 || edge.denominator <= 0 || edge.denominator > 0x3FFFFFFF) return false;
    int32_t yOffset = WrapSub(WrapMul(SUBPIXEL_ONE, y0), s->y);
    int32_t numerator = WrapAdd(WrapAdd(WrapMul(s->x, dy), WrapMul(yOffset, dx)), WrapSub(edge.denominator, 1));
    FloorDivMod(numerator, edge.denominator, &edge.x, &edge.remainder);
    FloorDivMod(WrapMul(SUBPIXEL_ONE, dx), edge.denominator, &edge.xStep, &edge.remainderStep);
    edge.gradients = &g;
    if (!carriesValues) return true;
    int32_t xOffset = WrapSub(WrapMul(SUBPIXEL_ONE, edge.x), s->x);
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot) {
        if (!Layout::Used(slot)) continue;
        // Formed in 64 bits: a wrapped 32-bit product would leave the plane.
        int64_t v = (int64_t)vs[slot] + (((int64_t)xOffset * g.dx[slot]) >> SUBPIXEL_BITS) +
                    (((int64_t)yOffset * g.dy[slot]) >> SUBPIXEL_BITS);
        edge.values[slot] = Low32(v);
        edge.rowSteps[slot] = WrapAdd(g.dy[slot], WrapMul(g.dx[slot], edge.xStep));
    }
    return true;
}

// The column stepping of an edge, kept in locals while its rows are walked.
struct ColumnStepper {
    int32_t x, xStep, remainder, remainderStep, denominator;
    explicit ColumnStepper(const TriangleEdge& e)
        : x(e.x), xStep(e.xStep), remainder(e.remainder), remainderStep(e.remainderStep), denominator(e.denominator) {}
    // One row down; true when the remainder carried one column more.
    bool Step() {
        x = WrapAdd(x, xStep);
        uint32_t rem = (uint32_t)remainder + (uint32_t)remainderStep;
        bool carry = rem >= (uint32_t)denominator;
        if (carry) {
            x = WrapAdd(x, 1);
            rem -= (uint32_t)denominator;
        }
        remainder = (int32_t)rem;
        return carry;
    }
    void StoreTo(TriangleEdge& e) const {
        e.x = x;
        e.remainder = remainder;
    }
};

// Steps an edge by k rows at once, with exactly the result of k single
// steps (wrapping sums included): rows far above the clip rectangle would
// otherwise cost one step each.
template <class Layout> void SkipEdgeRows(TriangleEdge& edge, int32_t k, bool carriesValues) {
    int64_t total = (int64_t)edge.remainder + (int64_t)k * edge.remainderStep;
    int64_t carries = total / edge.denominator;
    edge.remainder = (int32_t)(total - carries * edge.denominator);
    edge.x = WrapAdd(edge.x, WrapAdd(WrapMul(k, edge.xStep), Low32(carries)));
    if (carriesValues) {
        for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
            if (Layout::Used(slot))
                edge.values[slot] = WrapAdd(
                    edge.values[slot],
                    WrapAdd(WrapMul(k, edge.rowSteps[slot]), WrapMul(Low32(carries), edge.gradients->dx[slot])));
    }
    edge.y += k;
    edge.rowsLeft -= k;
}

// The clip rectangle's columns and the row skipping, as the rows see them.
struct RowWindow {
    int32_t clipX0, clipX1;
    int32_t rowSkipOffset, rowSkipMask;
    bool Skips(int32_t y) const {
        return rowSkipMask != 0 && (((uint32_t)y + (uint32_t)rowSkipOffset) & (uint32_t)rowSkipMask) != 0;
    }
};

// Points a run at column x of the row that starts at `rowStart`.
template <class S>
inline void PlaceRun(const FillContext& c, PixelRun& run, size_t rowStart, int32_t x, int32_t count) {
    run.color = c.color + rowStart + (size_t)x;
    if (S::D) run.depth = c.depth + rowStart + (size_t)x;
    run.count = count;
}

// One row of the affine fill: from the left edge's column and values to the
// right edge's column. `steps` holds the triangle's steps and flat colours.
template <class S, class Layout, class Colors>
inline void FillAffineRow(const FillContext& c, const TexelPlan& plan, const PixelRun& steps, size_t rowStart,
                          int32_t xs, const int32_t* value, int32_t rightX, const RowWindow& w) {
    int32_t xe = rightX < w.clipX1 ? rightX : w.clipX1;
    PixelRun run = steps;
    if (S::D) run.z = (uint32_t)value[Layout::Z];
    for (int i = 0; i < Layout::NV; ++i)
        if (Layout::VaryingUsed(i)) run.vary[i] = (uint32_t)value[Layout::VARY + i];
    if (w.clipX0 > xs) {
        uint32_t skip = (uint32_t)w.clipX0 - (uint32_t)xs;
        run.z += skip * run.dz;
        for (int i = 0; i < Layout::NV; ++i)
            if (Layout::VaryingUsed(i)) run.vary[i] += skip * run.step[i];
        xs = w.clipX0;
    }
    if (xs >= xe) return;
    PlaceRun<S>(c, run, rowStart, xs, xe - xs);
    ShadeRun<S, Colors>(c.texture, plan, run, c.flat);
}

// The run of an affine fill before its first row: steps from the gradients,
// flat colours as they stand with no step.
template <class S, class Layout> PixelRun AffineRunSteps(const TriangleGradients& g, const FlatColors& flat) {
    PixelRun run = {};
    if (S::D) run.dz = (uint32_t)g.dx[Layout::Z];
    for (int i = 0; i < Layout::NV; ++i) {
        run.vary[i] = flat.vary[i];
        if (Layout::VaryingUsed(i)) run.step[i] = (uint32_t)g.dx[Layout::VARY + i];
    }
    return run;
}

// Perspective-correct span: exact division at both ends of every block of
// SPAN_BLOCK pixels, linear steps inside it. A block's start equals the
// previous block's end (same q, same sums), so that end is kept.
template <class S, class Colors> void FillSpan(const FillContext& c, size_t rowStart, int32_t leftX,
                                               const int32_t* value, const int32_t* dx, int32_t rightX, int32_t clipX0,
                                               int32_t clipX1) {
    using Layout = SlotLayout<S, true, false>;
    constexpr int NV = S::VARYING_COUNT;
    int32_t xs = leftX > clipX0 ? leftX : clipX0;
    int32_t xe = rightX < clipX1 ? rightX : clipX1;
    if (xe <= xs) return;
    int32_t q = NV > 0 ? value[0] : 0, dq = NV > 0 ? dx[0] : 0;
    int32_t z = S::D ? value[1] : 0, dz = S::D ? dx[1] : 0;
    int32_t V[MAX_VARYINGS] = {}, dV[MAX_VARYINGS] = {}, start[MAX_VARYINGS] = {};
    for (int i = 0; i < NV; ++i)
        if (Layout::VaryingUsed(i)) V[i] = value[2 + i], dV[i] = dx[2 + i];
    if (leftX < clipX0) {
        int32_t skip = WrapSub(clipX0, leftX);
        q = WrapAdd(q, WrapMul(skip, dq));
        z = WrapAdd(z, WrapMul(skip, dz));
        for (int i = 0; i < NV; ++i) V[i] = WrapAdd(V[i], WrapMul(skip, dV[i]));
    }
    int32_t w0 = NV > 0 ? RasterReciprocal(q) : 0;
    for (int i = 0; i < NV; ++i)
        if (Layout::VaryingUsed(i)) start[i] = FixedMul(V[i], w0);
    PixelRun run = {};
    // Divides the varyings at the run's end, n pixels on; `span` divides the
    // difference into steps.
    auto divideEnd = [&](int32_t n, auto span) {
        int32_t w1 = NV > 0 ? RasterReciprocal(WrapAdd(q, WrapMul(n, dq))) : 0;
        for (int i = 0; i < NV; ++i) {
            if (!Layout::VaryingUsed(i)) continue;
            V[i] = WrapAdd(V[i], WrapMul(n, dV[i]));
            int32_t end = FixedMul(V[i], w1);
            run.vary[i] = (uint32_t)start[i];
            run.step[i] = (uint32_t)span(WrapSub(end, start[i]));
            start[i] = end;
        }
        q = WrapAdd(q, WrapMul(n, dq));
    };
    for (; xs + SPAN_BLOCK <= xe; xs += SPAN_BLOCK) {
        divideEnd(SPAN_BLOCK, [](int32_t d) { return d / SPAN_BLOCK; });
        run.z = (uint32_t)z;
        run.dz = (uint32_t)(WrapMul(SPAN_BLOCK, dz) / SPAN_BLOCK);
        z = WrapAdd(z, WrapMul(SPAN_BLOCK, dz));
        PlaceRun<S>(c, run, rowStart, xs, SPAN_BLOCK);
        ShadeRun<S, Colors>(c.texture, PlanTexels(c.texture, run), run, c.flat);
    }
    int32_t n = xe - xs;
    if (n == 0) return;
    int32_t r = NV > 0 || S::D ? RasterReciprocal(WrapShl(n, 16)) : 0;
    divideEnd(n, [r](int32_t d) { return FixedMul(d, r); });
    run.z = (uint32_t)z;
    run.dz = S::D ? (uint32_t)FixedMul(WrapMul(n, dz), r) : 0;
    PlaceRun<S>(c, run, rowStart, xs, n);
    ShadeRun<S, Colors>(c.texture, PlanTexels(c.texture, run), run, c.flat);
}

// Walks `rows` rows of one half of a triangle from its left edge to its
// right edge and fills the rows that are not skipped. The edges' stepping
// lives in locals meanwhile and goes back into their records for the next
// half (nothing reads a right edge's row, nor the rows left of any edge).
template <class S, class Layout, class Colors, bool PERSPECTIVE>
void WalkRows(const FillContext& c, const TexelPlan& plan, const PixelRun& steps, const RowWindow& w,
              TriangleEdge& left, TriangleEdge& right, int32_t rows) {
    ColumnStepper l(left), r(right);
    const int32_t* dx = left.gradients->dx;
    int32_t value[FILL_SLOT_COUNT], rowStep[FILL_SLOT_COUNT];
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
        if (Layout::Used(slot)) value[slot] = left.values[slot], rowStep[slot] = left.rowSteps[slot];
    int32_t y = left.y;
    size_t rowStart = (size_t)y * (size_t)c.stride;
    for (; rows > 0; --rows, ++y, rowStart += (size_t)c.stride) {
        if (!w.Skips(y)) {
            if (PERSPECTIVE)
                FillSpan<S, Colors>(c, rowStart, l.x, value, dx, r.x, w.clipX0, w.clipX1);
            else
                FillAffineRow<S, Layout, Colors>(c, plan, steps, rowStart, l.x, value, r.x, w);
        }
        bool carry = l.Step();
        for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
            if (Layout::Used(slot)) value[slot] = WrapAdd(WrapAdd(value[slot], rowStep[slot]), carry ? dx[slot] : 0);
        r.Step();
    }
    l.StoreTo(left);
    r.StoreTo(right);
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
        if (Layout::Used(slot)) left.values[slot] = value[slot];
    left.y = y;
}

// The three vertices carry the same colour varyings.
template <class S> bool SameColors(const ClipVertex* a, const ClipVertex* b, const ClipVertex* c) {
    constexpr int FIRST = S::T ? 2 : 0;
    for (int i = FIRST; i < FIRST + 3; ++i)
        if (a->varyings[i] != b->varyings[i] || a->varyings[i] != c->varyings[i]) return false;
    return true;
}

// Triangles of one flat modulating colour, drawn one after another, make its
// look-up once they reach this doubled area (2048 pixels): its 2080 entries
// cost less than what the look-up saves over that many pixels.
constexpr int32_t FLAT_TABLE_AREA = 2048 * 2 * SUBPIXEL_ONE * SUBPIXEL_ONE;

}  // namespace

template <class S>
void RasterizeSpan(const TriangleEdge& left, const TriangleEdge& right, int32_t clipX0, int32_t clipX1) {
    FillContext c = MakeFillContext();
    FillSpan<S, VaryingColors<S>>(c, (size_t)left.y * (size_t)c.stride, left.x, left.values, left.gradients->dx,
                                  right.x, clipX0, clipX1);
}

template <class S>
void RasterizerSubdivAffine::RasterizeTriangle(const ClipVertex* p0, const ClipVertex* p1, const ClipVertex* p2) {
    int32_t minX = p0->x, maxX = p0->x, minY = p0->y, maxY = p0->y;
    for (const ClipVertex* p : {p1, p2}) {
        if (p->x < minX) minX = p->x;
        if (p->x > maxX) maxX = p->x;
        if (p->y < minY) minY = p->y;
        if (p->y > maxY) maxY = p->y;
    }
    if ((minX >> SUBPIXEL_BITS) >= clipX1 || (minY >> SUBPIXEL_BITS) >= clipY1 || (maxX >> SUBPIXEL_BITS) < clipX0 ||
        (maxY >> SUBPIXEL_BITS) < clipY0)
        return;
    int32_t area = WrapSub(WrapMul(WrapSub(p2->y, p0->y), WrapSub(p0->x, p1->x)),
                           WrapMul(WrapSub(p0->y, p1->y), WrapSub(p2->x, p0->x)));
    if (area <= MAX_EMPTY_AREA) return;
    FillContext c = MakeFillContext();
    if (subdivisionEnabled && area >= areaThreshold)
        FillTriangle<S, true, VaryingColors<S>>(c, p0, p1, p2, area);
    else if (S::C && SameColors<S>(p0, p1, p2))
        FillFlatTriangle<S>(c, p0, p1, p2, area);
    else
        FillTriangle<S, false, VaryingColors<S>>(c, p0, p1, p2, area);
}

// A triangle of one vertex colour: its colours are not interpolated, and a
// textured one forms them as cheaply as the colour allows.
template <class S> void RasterizerSubdivAffine::FillFlatTriangle(FillContext& c, const ClipVertex* p0,
                                                                 const ClipVertex* p1, const ClipVertex* p2,
                                                                 int32_t area) {
    constexpr int FIRST = S::T ? 2 : 0;
    for (int i = FIRST; i < FIRST + 3; ++i) c.flat.vary[i] = (uint32_t)p0->varyings[i];
    const uint32_t* rgb = c.flat.vary + FIRST;
    if (!S::T || S::L) {
        using Colors = typename std::conditional<!S::T && !S::L, ConstantColor<S>, AnyColor<S>>::type;
        return FillTriangle<S, false, Colors, true>(c, p0, p1, p2, area);
    }
    if (rgb[0] == 0x10000 && rgb[1] == 0x10000 && rgb[2] == 0x10000)
        return FillTriangle<S, false, PlainTexel, true>(c, p0, p1, p2, area);
    c.flat.modulation = FlatModulationFor(rgb, area);
    if (!c.flat.modulation) return FillTriangle<S, false, VaryingModulation, true>(c, p0, p1, p2, area);
    FillTriangle<S, false, FlatModulation, true>(c, p0, p1, p2, area);
}

const uint16_t* RasterizerSubdivAffine::FlatModulationFor(const uint32_t* rgb, int32_t area) {
    bool same = rgb[0] == flatTableColor[0] && rgb[1] == flatTableColor[1] && rgb[2] == flatTableColor[2];
    if (same && flatTableValid) return flatModulation;
    if (!same) {
        for (int i = 0; i < 3; ++i) flatTableColor[i] = rgb[i];
        flatTableValid = false;
        flatColorArea = 0;
    }
    flatColorArea += area;
    if (flatColorArea < FLAT_TABLE_AREA) return nullptr;
    MakeFlatModulation(rgb, flatModulation);
    flatTableValid = true;
    return flatModulation;
}

template <class S, bool PERSPECTIVE, class Colors, bool FLAT>
void RasterizerSubdivAffine::FillTriangle(const FillContext& c, const ClipVertex* p0, const ClipVertex* p1,
                                          const ClipVertex* p2, int32_t area) {
    using Layout = SlotLayout<S, PERSPECTIVE, FLAT>;
    const ClipVertex *top, *mid, *bottom;
    bool midLeft = SortByY(p0, p1, p2, &top, &mid, &bottom);
    const ClipVertex* pv[3] = {p0, p1, p2};
    int32_t values[3][FILL_SLOT_COUNT];
    TriangleGradients g;
    if (Layout::HAS_VALUES) SetupSlots<Layout, S>(pv, area, values, g);
    auto slotValues = [&](const ClipVertex* v) -> const int32_t* { return values[v == p0 ? 0 : v == p1 ? 1 : 2]; };

    TriangleEdge upper, longEdge, lower;
    bool hasUpper = SetupEdgeRows(upper, top, mid);
    bool hasLong = SetupEdgeRows(longEdge, top, bottom);
    bool hasLower = SetupEdgeRows(lower, mid, bottom);
    if (!hasLong) return;
    if (!SetupEdge<Layout>(longEdge, top, bottom, slotValues(top), g, !midLeft)) return;
    if (hasUpper && !SetupEdge<Layout>(upper, top, mid, slotValues(top), g, midLeft)) return;
    if (hasLower && !SetupEdge<Layout>(lower, mid, bottom, slotValues(mid), g, midLeft)) return;

    PixelRun run = {};
    if (!PERSPECTIVE && Layout::HAS_VALUES) run = AffineRunSteps<S, Layout>(g, c.flat);
    TexelPlan plan = {};
    if (!PERSPECTIVE && S::T) plan = PlanTexels(c.texture, run);
    RowWindow window = {clipX0, clipX1, rowSkipOffset, rowSkipMask};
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
        // Rows only grow: nothing from the clip rectangle's bottom on can be
        // drawn, and the rows left are at or below its top.
        int64_t inside = (int64_t)clipY1 - left->y;
        bool leaves = rows >= inside;
        if (leaves) rows = inside > 0 ? (int32_t)inside : 0;
        WalkRows<S, Layout, Colors, PERSPECTIVE>(c, plan, run, window, *left, *right, rows);
        if (leaves) return;
    }
}

// One instance of the triangle and span drawers per combination.
#define QOR_INSTANTIATE(K, NAME)                                                                        \
    template void RasterizerSubdivAffine::RasterizeTriangle<NAME>(const ClipVertex*, const ClipVertex*, \
                                                                  const ClipVertex*);                   \
    template void RasterizeSpan<NAME>(const TriangleEdge&, const TriangleEdge&, int32_t, int32_t);
QOR_SHADER_COMBINATIONS(QOR_INSTANTIATE)
#undef QOR_INSTANTIATE

}  // namespace swr
