// Triangle drawers: exact edge set-up and stepping, plane gradients from one
// reciprocal of the area, and the rows handed to runs of pixels (pixel_run.h),
// affinely or through the perspective-correct spans.
#include <algorithm>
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

// Sorts by y; the ties decide which short edge is on the left. Gives the
// vertices' numbers (submission order) and returns midLeft: the middle
// vertex lies left of the long edge.
bool SortByY(const ClipVertex* const p[3], int* top, int* mid, int* bottom) {
    bool midLeft;
    if (p[0]->y < p[1]->y) {
        if (p[0]->y < p[2]->y) {
            midLeft = p[1]->y < p[2]->y;
            *top = 0, *mid = midLeft ? 1 : 2, *bottom = midLeft ? 2 : 1;
        } else {
            *top = 2, *mid = 0, *bottom = 1, midLeft = true;
        }
    } else if (p[1]->y < p[2]->y) {
        midLeft = !(p[0]->y < p[2]->y);
        *top = 1, *mid = midLeft ? 2 : 0, *bottom = midLeft ? 0 : 2;
    } else {
        *top = 2, *mid = 1, *bottom = 0, midLeft = false;
    }
    return midLeft;
}

// The slot values of the three vertices: the affine fill reads them from
// the vertices as they stand, the perspective path divides them by w once.
template <class Layout, bool PERSPECTIVE> struct VertexSlots {
    const ClipVertex* const* p;
    explicit VertexSlots(const ClipVertex* const pv[3]) : p(pv) {}
    int32_t Value(int k, int slot) const { return slot == Layout::Z ? p[k]->z : p[k]->varyings[slot - Layout::VARY]; }
};

template <class Layout> struct VertexSlots<Layout, true> {
    int32_t values[3][FILL_SLOT_COUNT];
    explicit VertexSlots(const ClipVertex* const pv[3]) {
        for (int k = 0; k < 3; ++k) {
            int32_t q = 0;
            if (Layout::HAS_Q) values[k][0] = q = RasterReciprocal(pv[k]->w);
            values[k][Layout::Z] = pv[k]->z;
            for (int i = 0; i < Layout::NV; ++i)
                if (Layout::VaryingUsed(i)) values[k][Layout::VARY + i] = FixedMul(pv[k]->varyings[i], q);
        }
    }
    int32_t Value(int k, int slot) const { return values[k][slot]; }
};

// The plane gradients of every slot the layout uses.
template <class Layout, class Slots>
void SetupGradients(const ClipVertex* const pv[3], const Slots& v, int32_t areaReciprocal, TriangleGradients& g) {
    int64_t negInv = -(int64_t)areaReciprocal;
    int64_t dx1 = WrapSub(pv[0]->x, pv[1]->x), dx2 = WrapSub(pv[2]->x, pv[0]->x);
    int64_t dy1 = WrapSub(pv[0]->y, pv[1]->y), dy2 = WrapSub(pv[2]->y, pv[0]->y);
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot) {
        if (!Layout::Used(slot)) continue;
        int64_t dV1 = WrapSub(v.Value(0, slot), v.Value(1, slot));
        int64_t dV2 = WrapSub(v.Value(2, slot), v.Value(0, slot));
        int64_t nx = (int64_t)((uint64_t)(dy1 * dV2) - (uint64_t)(dV1 * dy2));
        int64_t ny = (int64_t)((uint64_t)(dV1 * dx2) - (uint64_t)(dV2 * dx1));
        g.dx[slot] = Low32(WrapMul64(nx, negInv) >> 28);
        g.dy[slot] = Low32(WrapMul64(ny, negInv) >> 28);
    }
}

// One edge's column, stepped row by row without division: a whole pixel
// plus a remainder over `denominator`; `y` is the row it is on.
struct EdgeWalk {
    int32_t x, xStep, remainder, remainderStep, denominator;
    int32_t y, rows;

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
    // k rows at once, with exactly the result of k single steps (wrapping
    // sums included): rows far above the clip rectangle would otherwise cost
    // one step each. Returns the carries.
    int32_t Skip(int32_t k) {
        int64_t total = (int64_t)remainder + (int64_t)k * remainderStep;
        int64_t carries = total / denominator;
        remainder = (int32_t)(total - carries * denominator);
        x = WrapAdd(x, WrapAdd(WrapMul(k, xStep), Low32(carries)));
        y += k;
        return Low32(carries);
    }
};

// The first row at or below a position.
inline int32_t RowAtOrBelow(int32_t y) { return WrapAdd(y, SUBPIXEL_ROUND_UP) >> SUBPIXEL_BITS; }

// The rows of an edge from row `first` to row `end` (those of its upper and
// lower vertex, RowAtOrBelow); false when it has none.
bool EdgeRows(EdgeWalk& edge, int32_t first, int32_t end) {
    edge.y = first;
    edge.rows = end - first;
    return edge.rows > 0;
}

// The edge's column on its first row and its stepping; false when positions
// beyond the 28.4 range give no usable slope.
bool EdgeColumns(EdgeWalk& edge, const ClipVertex* s, const ClipVertex* e) {
    int32_t dx = WrapSub(e->x, s->x);
    int32_t dy = WrapSub(e->y, s->y);
    edge.denominator = WrapMul(SUBPIXEL_ONE, dy);
    if (dy <= 0 || edge.denominator <= 0 || edge.denominator > 0x3FFFFFFF) return false;
    int32_t yOffset = WrapSub(WrapMul(SUBPIXEL_ONE, edge.y), s->y);
    int32_t numerator = WrapAdd(WrapAdd(WrapMul(s->x, dy), WrapMul(yOffset, dx)), WrapSub(edge.denominator, 1));
    FloorDivMod(numerator, edge.denominator, &edge.x, &edge.remainder);
    FloorDivMod(WrapMul(SUBPIXEL_ONE, dx), edge.denominator, &edge.xStep, &edge.remainderStep);
    return true;
}

// The values that a left edge carries: those at its column on its row, and
// their change from row to row when the column moves by xStep (one more dx
// when the remainder carries).
template <class Layout> struct EdgeValues {
    int32_t value[FILL_SLOT_COUNT];
    int32_t rowStep[FILL_SLOT_COUNT];

    // From the values of the edge's upper vertex s (vs), formed in 64 bits:
    // a wrapped 32-bit product would leave the plane.
    template <class Slots>
    void Start(const EdgeWalk& e, const ClipVertex* s, const Slots& vs, int k, const TriangleGradients& g) {
        int32_t xOffset = WrapSub(WrapMul(SUBPIXEL_ONE, e.x), s->x);
        int32_t yOffset = WrapSub(WrapMul(SUBPIXEL_ONE, e.y), s->y);
        for (int slot = Layout::FIRST; slot < Layout::END; ++slot) {
            if (!Layout::Used(slot)) continue;
            int64_t v = (int64_t)vs.Value(k, slot) + (((int64_t)xOffset * g.dx[slot]) >> SUBPIXEL_BITS) +
                        (((int64_t)yOffset * g.dy[slot]) >> SUBPIXEL_BITS);
            value[slot] = Low32(v);
            rowStep[slot] = WrapAdd(g.dy[slot], WrapMul(g.dx[slot], e.xStep));
        }
    }
    // k rows down with `carries` extra columns (EdgeWalk::Skip).
    void Skip(int32_t k, int32_t carries, const int32_t* dx) {
        for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
            if (Layout::Used(slot))
                value[slot] = WrapAdd(value[slot], WrapAdd(WrapMul(k, rowStep[slot]), WrapMul(carries, dx[slot])));
    }
    // Texture coordinates to fractions in their upper 16 bits
    // (FractionTexels): shifting multiplies by 2^16, which keeps the sums.
    void CoordinatesToFractions() {
        for (int slot = Layout::VARY; slot < Layout::VARY + 2; ++slot) {
            value[slot] = WrapShl(value[slot], 16);
            rowStep[slot] = WrapShl(rowStep[slot], 16);
        }
    }
};

// What the row walk needs of the rasterizer: the clip rectangle and the row
// skipping.
struct RowWindow {
    int32_t clipX0, clipX1, clipY0, clipY1;
    int32_t skipOffset, skipMask;
    bool Skips(int32_t y) const { return (((uint32_t)y + (uint32_t)skipOffset) & (uint32_t)skipMask) != 0; }
};

// The rows of a half are walked in batches of this many: first the two
// edges into a list of rows, then the rows drawn. Each loop then keeps few
// values live, and the pixel loops are not starved of registers by the
// edges' stepping.
constexpr int ROW_BATCH = 32;

// A batch of listed rows: each row's left and right columns as the edges
// give them and the values at its left column. Kept as separate arrays, so
// that the compiler does not gather a row's stores into vector registers.
struct RowList {
    int32_t left[ROW_BATCH], right[ROW_BATCH];
    int32_t value[FILL_SLOT_COUNT][ROW_BATCH];
};

// Steps the two edges over `rows` rows (at most ROW_BATCH), listing them.
// Out of line: the edges' stepping then keeps no registers from the rows.
template <class Layout>
__attribute__((noinline)) void ListRows(EdgeWalk& left, EdgeWalk& right, EdgeValues<Layout>& values, const int32_t* dx, int32_t rows,
                     RowList& list) {
    EdgeWalk l = left, r = right;
    EdgeValues<Layout> v;
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
        if (Layout::Used(slot)) v.value[slot] = values.value[slot];
    for (int32_t i = 0; i < rows; ++i) {
        list.left[i] = l.x;
        list.right[i] = r.x;
        for (int slot = Layout::FIRST; slot < Layout::END; ++slot) {
            if (!Layout::Used(slot)) continue;
            list.value[slot][i] = v.value[slot];
            v.value[slot] = WrapAdd(v.value[slot], values.rowStep[slot]);
        }
        if (l.Step())
            for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
                if (Layout::Used(slot)) v.value[slot] = WrapAdd(v.value[slot], dx[slot]);
        r.Step();
    }
    left.x = l.x, left.remainder = l.remainder;
    right.x = r.x, right.remainder = r.remainder;
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
        if (Layout::Used(slot)) values.value[slot] = v.value[slot];
}

// Empties the listed rows that row skipping leaves out.
inline void SkipRows(const RowWindow& w, int32_t y, int32_t rows, RowList& list) {
    for (int32_t i = 0; i < rows; ++i)
        if (w.Skips(y + i)) list.right[i] = list.left[i];
}

// Skips the rows of a half above the clip rectangle at once and cuts those
// from its bottom on: rows only grow, so nothing after them is drawn.
// Returns the rows left to walk; `leaves` tells that the walk ends there.
template <class Layout>
inline int32_t ClipHalfRows(const RowWindow& w, EdgeWalk& left, EdgeWalk& right, EdgeValues<Layout>& values,
                     const int32_t* dx, int32_t rows, bool* leaves) {
    if (left.y < w.clipY0) {
        int64_t above = (int64_t)w.clipY0 - left.y;
        int32_t k = above < rows ? (int32_t)above : rows;
        values.Skip(k, left.Skip(k), dx);
        right.Skip(k);
        rows -= k;
    }
    int64_t inside = (int64_t)w.clipY1 - left.y;
    *leaves = rows >= inside;
    if (*leaves) rows = inside > 0 ? (int32_t)inside : 0;
    return rows;
}

// Takes the values of a row `cut` columns on, past the clip rectangle's
// left side.
template <class Layout> inline void CutRowStart(int32_t* value, const int32_t* dx, uint32_t cut) {
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
        if (Layout::Used(slot)) value[slot] = (int32_t)((uint32_t)value[slot] + cut * (uint32_t)dx[slot]);
}

// Draws listed row i: its pixels inside the clip columns, the values taken
// to the first of them (a clipped row adds dx per column cut).
template <class Layout, class Fill>
inline void DrawListedRow(const Fill& fill, const RowWindow& w, int32_t y, const RowList& list, int32_t i,
                          const int32_t* dx) {
    int32_t xs = std::max(list.left[i], w.clipX0), xe = std::min(list.right[i], w.clipX1);
    if (xs >= xe) return;
    int32_t value[FILL_SLOT_COUNT];
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
        if (Layout::Used(slot)) value[slot] = list.value[slot][i];
    if (xs != list.left[i]) CutRowStart<Layout>(value, dx, (uint32_t)xs - (uint32_t)list.left[i]);
    fill(y, xs, xe - xs, value);
}

// Draws listed row i of a triangle that needs no clipping.
template <class Layout, class Fill>
inline void DrawUnclippedRow(const Fill& fill, int32_t y, const RowList& list, int32_t i) {
    int32_t n = list.right[i] - list.left[i];
    if (n <= 0) return;
    int32_t value[FILL_SLOT_COUNT];
    for (int slot = Layout::FIRST; slot < Layout::END; ++slot)
        if (Layout::Used(slot)) value[slot] = list.value[slot][i];
    fill(y, list.left[i], n, value);
}

// Walks one half of a triangle from its left edge to its right edge and
// fills the rows that have pixels; true when the walk reached the clip
// rectangle's bottom. UNCLIPPED: the triangle lies inside the clip
// rectangle and no row is skipped (RowPath::COMPACT_UNCLIPPED).
template <bool UNCLIPPED, class Layout, class Fill>
inline bool WalkHalf(const Fill& fill, const RowWindow& w, EdgeWalk& left, EdgeWalk& right,
                     EdgeValues<Layout>& values, const int32_t* dx, int32_t rows) {
    bool leaves = false;
    if (!UNCLIPPED) rows = ClipHalfRows(w, left, right, values, dx, rows, &leaves);
    int32_t y = left.y;
    RowList list;
    while (rows > 0) {
        int32_t batch = std::min(rows, ROW_BATCH);
        ListRows(left, right, values, dx, batch, list);
        if (!UNCLIPPED && w.skipMask) SkipRows(w, y, batch, list);
        for (int32_t i = 0; i < batch; ++i) {
            if (UNCLIPPED)
                DrawUnclippedRow<Layout>(fill, y + i, list, i);
            else
                DrawListedRow<Layout>(fill, w, y + i, list, i, dx);
        }
        y += batch;
        rows -= batch;
    }
    left.y = right.y = y;
    return leaves;
}

// What every fill of the affine path holds: the target, and the steps along
// a row and the flat colours (`steps`).
struct AffineRows {
    const FillContext& c;
    PixelRun steps;
};

// Points a run at column x of the row that starts at `rowStart`.
template <class S>
inline void PlaceRun(const FillContext& c, PixelRun& run, size_t rowStart, int32_t x, int32_t count) {
    run.color = c.color + rowStart + (size_t)x;
    if (S::D) run.depth = c.depth + rowStart + (size_t)x;
    run.count = count;
}

// The run of n pixels of row y from column xs on, with the values there;
// steps and flat colours from `steps`. Field by field: a row copies only
// what the combination carries.
template <class S, class Layout>
inline PixelRun RunAt(const AffineRows& a, int32_t y, int32_t xs, int32_t n, const int32_t* value) {
    PixelRun run;
    if (S::D) run.z = (uint32_t)value[Layout::Z], run.dz = a.steps.dz;
    for (int i = 0; i < Layout::NV; ++i) {
        run.vary[i] = Layout::VaryingUsed(i) ? (uint32_t)value[Layout::VARY + i] : a.steps.vary[i];
        run.step[i] = a.steps.step[i];
    }
    PlaceRun<S>(a.c, run, (size_t)y * (size_t)a.c.stride, xs, n);
    return run;
}

// The rows of the affine fill as runs whose texel addressing is chosen per
// run (pixel_run.h): wide rows pay for its set-up. What holds for the whole
// triangle is chosen once, through MODE.
template <class S, class Layout, class Colors, RunTexels MODE> struct RunRows : AffineRows {
    TexelPlan plan;
    void operator()(int32_t y, int32_t xs, int32_t n, const int32_t* value) const {
        PixelRun run = RunAt<S, Layout>(*this, y, xs, n, value);
        ShadeRun<S, Colors, MODE>(c.texture, plan, run, c.flat);
    }
};

// The rows of a narrow triangle: texture coordinates held as fractions
// (FractionTexels), so that a row needs no addressing set-up; ROW_FIXED
// when v's fraction is the same along every row.
template <class S, class Layout, class Colors, bool ROW_FIXED> struct CompactRows : AffineRows {
    void operator()(int32_t y, int32_t xs, int32_t n, const int32_t* value) const {
        PixelRun run = RunAt<S, Layout>(*this, y, xs, n, value);
        Colors colors(run, c.flat);
        const RunTexture& tex = c.texture;
        if (!S::T) return ShadeRunWith<S, SHORT_RUN_UNROLL>(run, 0, NoTexels{}, colors);
        if (ROW_FIXED) {
            const uint16_t* texels = tex.lastRow - (ptrdiff_t)UpperHalf(run.vary[1], tex.heightLess1) * tex.width;
            asm("" : "+r"(texels));
            FractionRowTexels fetch = {texels, tex.widthLess1, run.vary[0], run.step[0]};
            return ShadeRunWith<S, SHORT_RUN_UNROLL>(run, tex.key, fetch, colors);
        }
        FractionTexels fetch = {tex.lastRow,  tex.width,   tex.widthLess1, tex.heightLess1,
                                run.vary[0], run.step[0], run.vary[1],    run.step[1]};
        ShadeRunWith<S, SHORT_RUN_UNROLL>(run, tex.key, fetch, colors);
    }
};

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

// The rows of the perspective-correct path, each handed to FillSpan with
// the values at its first pixel.
template <class S, class Colors> struct SpanRows {
    const FillContext& c;
    const int32_t* dx;
    void operator()(int32_t y, int32_t xs, int32_t n, const int32_t* value) const {
        FillSpan<S, Colors>(c, (size_t)y * (size_t)c.stride, xs, value, dx, xs + n, xs, xs + n);
    }
};

// A triangle, set up: its gradients, its three edges (upper short, long,
// lower short) and the values of those that begin a left side.
template <class Layout> struct TriangleSetup {
    TriangleGradients g;
    EdgeWalk upper, longEdge, lower;
    bool hasUpper, hasLower, midLeft;
    EdgeValues<Layout> upperValues, lowerValues;

    // Both halves; the long edge is the left side of both or the right side
    // of both, and goes on with its values when it is the left side.
    template <bool UNCLIPPED = false, class Fill> void Walk(const Fill& fill, const RowWindow& w) {
        EdgeWalk& upperLeft = midLeft ? upper : longEdge;
        EdgeWalk& upperRight = midLeft ? longEdge : upper;
        EdgeWalk& lowerLeft = midLeft ? lower : longEdge;
        EdgeWalk& lowerRight = midLeft ? longEdge : lower;
        EdgeValues<Layout>& lowerLeftValues = midLeft ? lowerValues : upperValues;
        if (hasUpper && WalkHalf<UNCLIPPED>(fill, w, upperLeft, upperRight, upperValues, g.dx, upper.rows)) return;
        if (hasLower) WalkHalf<UNCLIPPED>(fill, w, lowerLeft, lowerRight, lowerLeftValues, g.dx, lower.rows);
    }
    // Texture coordinates to fractions (FractionTexels): the gradients and
    // the values that were started.
    void CoordinatesToFractions() {
        for (int slot = Layout::VARY; slot < Layout::VARY + 2; ++slot) {
            g.dx[slot] = WrapShl(g.dx[slot], 16);
            g.dy[slot] = WrapShl(g.dy[slot], 16);
        }
        if (hasUpper || !midLeft) upperValues.CoordinatesToFractions();
        if (hasLower && midLeft) lowerValues.CoordinatesToFractions();
    }
};

// Walks a triangle's rows as runs (RunRows), their texel addressing chosen
// for the whole triangle where the texture and the steps allow.
template <class S, class Layout, class Colors>
void WalkRuns(TriangleSetup<Layout>& t, const RowWindow& w, const AffineRows& rows) {
    if (!S::T) return t.Walk(RunRows<S, Layout, Colors, RunTexels::ANY>{rows, {}}, w);
    TexelPlan plan = PlanTexels(rows.c.texture, rows.steps);
    if (!rows.c.texture.steppable) return t.Walk(RunRows<S, Layout, Colors, RunTexels::EXACT>{rows, plan}, w);
    if (plan.rowFixed) return t.Walk(RunRows<S, Layout, Colors, RunTexels::FIXED_ROW>{rows, plan}, w);
    t.Walk(RunRows<S, Layout, Colors, RunTexels::PLANE>{rows, plan}, w);
}

// Sorts, computes the gradients and sets up the edges and their values;
// false when nothing can be drawn.
template <class Layout, bool PERSPECTIVE>
bool SetupTriangle(TriangleSetup<Layout>& t, const ClipVertex* const pv[3], int32_t areaReciprocal) {
    int top, mid, bottom;
    t.midLeft = SortByY(pv, &top, &mid, &bottom);
    VertexSlots<Layout, PERSPECTIVE> slots(pv);
    if (Layout::HAS_VALUES) SetupGradients<Layout>(pv, slots, areaReciprocal, t.g);
    // Each vertex's row once: the edges' stores could alias the vertices,
    // and would make them read again.
    int32_t topRow = RowAtOrBelow(pv[top]->y), midRow = RowAtOrBelow(pv[mid]->y);
    int32_t bottomRow = RowAtOrBelow(pv[bottom]->y);
    t.hasUpper = EdgeRows(t.upper, topRow, midRow);
    t.hasLower = EdgeRows(t.lower, midRow, bottomRow);
    if (!EdgeRows(t.longEdge, topRow, bottomRow) || !EdgeColumns(t.longEdge, pv[top], pv[bottom])) return false;
    if (t.hasUpper && !EdgeColumns(t.upper, pv[top], pv[mid])) return false;
    if (t.hasLower && !EdgeColumns(t.lower, pv[mid], pv[bottom])) return false;
    if (!Layout::HAS_VALUES) return true;
    if (!t.midLeft) {
        t.upperValues.Start(t.longEdge, pv[top], slots, top, t.g);
        return true;
    }
    if (t.hasUpper) t.upperValues.Start(t.upper, pv[top], slots, top, t.g);
    if (t.hasLower) t.lowerValues.Start(t.lower, pv[mid], slots, mid, t.g);
    return true;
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

// Triangles narrower than this many pixels draw their rows as compact runs:
// rows shorter than about half of it do not pay for per-run texel set-up.
constexpr int32_t NARROW_WIDTH = 48;

// Positions (28.4) below this, and not below the clip rectangle's top left
// corner, keep every product of the edges' set-up inside 32 bits.
constexpr int32_t EXACT_EDGE_LIMIT = 1 << 14;

}  // namespace

template <class S>
void RasterizeSpan(const TriangleEdge& left, const TriangleEdge& right, int32_t clipX0, int32_t clipX1) {
    if (S::D) renderState.depthWritten = true;
    FillContext c = MakeFillContext();
    FillSpan<S, VaryingColors<S>>(c, (size_t)left.y * (size_t)c.stride, left.x, left.values, left.gradients->dx,
                                  right.x, clipX0, clipX1);
}

template <class S>
void RasterizerSubdivAffine::RasterizeTriangle(const ClipVertex* p0, const ClipVertex* p1, const ClipVertex* p2) {
    if (S::D) renderState.depthWritten = true;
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
    RowPath path = ChooseRowPath(minX, minY, maxX, maxY);
    if (subdivisionEnabled && area >= areaThreshold)
        FillTriangle<S, true, VaryingColors<S>>(c, p0, p1, p2, area, path);
    else if (S::C && SameColors<S>(p0, p1, p2))
        FillFlatTriangle<S>(c, p0, p1, p2, area, path);
    else
        FillTriangle<S, false, VaryingColors<S>>(c, p0, p1, p2, area, path);
}

// A triangle of one vertex colour: its colours are not interpolated, and a
// textured one forms them as cheaply as the colour allows.
template <class S> void RasterizerSubdivAffine::FillFlatTriangle(FillContext& c, const ClipVertex* p0,
                                                                 const ClipVertex* p1, const ClipVertex* p2,
                                                                 int32_t area, RowPath path) {
    constexpr int FIRST = S::T ? 2 : 0;
    for (int i = FIRST; i < FIRST + 3; ++i) c.flat.vary[i] = (uint32_t)p0->varyings[i];
    const uint32_t* rgb = c.flat.vary + FIRST;
    if (!S::T || S::L) {
        using Colors = typename std::conditional<!S::T && !S::L, ConstantColor<S>, AnyColor<S>>::type;
        return FillTriangle<S, false, Colors, true>(c, p0, p1, p2, area, path);
    }
    if (rgb[0] == 0x10000 && rgb[1] == 0x10000 && rgb[2] == 0x10000)
        return FillTriangle<S, false, PlainTexel, true>(c, p0, p1, p2, area, path);
    c.flat.modulation = FlatModulationFor(rgb, area);
    if (!c.flat.modulation) return FillTriangle<S, false, VaryingModulation, true>(c, p0, p1, p2, area, path);
    FillTriangle<S, false, FlatModulation, true>(c, p0, p1, p2, area, path);
}

int32_t RasterizerSubdivAffine::AreaReciprocal(int32_t area) {
    if (area != lastArea) {
        lastArea = area;
        lastAreaReciprocal = RasterReciprocal24(area);
    }
    return lastAreaReciprocal;
}

RowPath RasterizerSubdivAffine::ChooseRowPath(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) const {
    if ((uint32_t)WrapSub(maxX, minX) >= (uint32_t)(NARROW_WIDTH * SUBPIXEL_ONE)) return RowPath::RUNS;
    // Within this bound the edges' set-up cannot wrap, so every row lies in
    // the columns and rows of the bounding box, rounded up as the edges are.
    if (rowSkipMask != 0 || maxX >= EXACT_EDGE_LIMIT || maxY >= EXACT_EDGE_LIMIT) return RowPath::COMPACT;
    auto up = [](int32_t v) { return WrapAdd(v, SUBPIXEL_ROUND_UP) >> SUBPIXEL_BITS; };
    bool inside = up(minX) >= clipX0 && up(maxX) <= clipX1 && up(minY) >= clipY0 && up(maxY) <= clipY1;
    return inside ? RowPath::COMPACT_UNCLIPPED : RowPath::COMPACT;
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
                                          const ClipVertex* p2, int32_t area, RowPath path) {
    using Layout = SlotLayout<S, PERSPECTIVE, FLAT>;
    const ClipVertex* pv[3] = {p0, p1, p2};
    TriangleSetup<Layout> t;
    int32_t areaReciprocal = Layout::HAS_VALUES ? AreaReciprocal(area) : 0;
    if (!SetupTriangle<Layout, PERSPECTIVE>(t, pv, areaReciprocal)) return;
    // Formed where a walk clips: the unclipped one reads none of it.
    auto window = [this] { return RowWindow{clipX0, clipX1, clipY0, clipY1, rowSkipOffset, rowSkipMask}; };
    if constexpr (PERSPECTIVE) {
        t.Walk(SpanRows<S, Colors>{c, t.g.dx}, window());
    } else if (path != RowPath::RUNS && (!S::T || c.texture.steppable)) {
        if (S::T) t.CoordinatesToFractions();
        AffineRows rows = {c, AffineRunSteps<S, Layout>(t.g, c.flat)};
        bool rowFixed = S::T && rows.steps.step[1] == 0;
        if (path == RowPath::COMPACT_UNCLIPPED) {
            if (rowFixed) return t.template Walk<true>(CompactRows<S, Layout, Colors, true>{rows}, RowWindow{});
            return t.template Walk<true>(CompactRows<S, Layout, Colors, false>{rows}, RowWindow{});
        }
        if (rowFixed) return t.Walk(CompactRows<S, Layout, Colors, true>{rows}, window());
        t.Walk(CompactRows<S, Layout, Colors, false>{rows}, window());
    } else {
        AffineRows rows = {c, AffineRunSteps<S, Layout>(t.g, c.flat)};
        WalkRuns<S, Layout, Colors>(t, window(), rows);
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
