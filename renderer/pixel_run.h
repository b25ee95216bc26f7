// Runs of pixels: the inner loops of the triangle and span drawers. A run is
// a stretch of one row along which depth and varyings change by a fixed step
// per pixel. Each run forms its texel addresses and colours by the cheapest
// method that still gives, pixel for pixel, what ShadePixel (fragment.h)
// gives: the choice is made once per run or per triangle, never per pixel.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "renderer/fragment.h"

namespace swr {

// The most varyings a combination carries (u, v, r, g, b, light).
constexpr int MAX_VARYINGS = 6;

// One run: `count` pixels from `color` and `depth` on; depth and varyings
// (ClipVertex order) at the first pixel and their change per pixel. Only
// the combination's own fields are set: depth when D, the first
// VARYING_COUNT varyings.
struct PixelRun {
    uint16_t* color;
    uint16_t* depth;
    int32_t count;
    uint32_t z, dz;
    uint32_t vary[MAX_VARYINGS];
    uint32_t step[MAX_VARYINGS];
};

// The bound texture as the runs address it, set up once per draw.
struct RunTexture {
    const uint16_t* texels;
    const uint16_t* lastRow;  // the row that a v fraction of 0 reads
    uint32_t width, widthLess1, heightLess1;
    // Stepped addresses keep a texel coordinate times the size less one in
    // 32 bits, which larger textures would overflow.
    bool steppable;
    uint32_t key;
};

RunTexture MakeRunTexture(const FragmentTarget& t);

// What the drawer found out about a triangle's colours: the colour varyings
// when all three vertices have the same ones, and for textured combinations
// the look-up of every modulated texel (null until made): the blue parts of
// the texel's lower five bits, then the red and green parts of its upper
// eleven bits, in one table so that one register addresses both.
struct FlatColors {
    uint32_t vary[MAX_VARYINGS];
    const uint16_t* modulation;
};

// What the drawers need of the render state for one primitive.
struct FillContext {
    uint16_t* color;
    uint16_t* depth;
    int32_t stride;
    RunTexture texture;
    FlatColors flat;
};

FillContext MakeFillContext();

// --- texel addressing --------------------------------------------------------

// No texture.
struct NoTexels {
    uint32_t Fetch() const { return 0; }
    void Step() {}
};

// Any coordinates: the fetch of ShadePixel itself.
struct ExactTexels {
    const uint16_t* texels;
    uint32_t width, widthLess1, heightLess1;
    uint32_t u, du, v, dv;
    uint32_t Fetch() const {
        uint32_t column = ((u & 0xFFFF) * widthLess1) >> 16;
        uint32_t row = heightLess1 - (((v & 0xFFFF) * heightLess1) >> 16);
        return texels[(size_t)row * width + column];
    }
    void Step() {
        u += du;
        v += dv;
    }
};

// Coordinates that stay inside one repeat of the texture for the whole run:
// the fraction never wraps, so column and row are the upper halves of
// values stepped by one addition each (see TexelRowSum for the row's form).
struct LinearTexels {
    const uint16_t* texels;
    uint32_t width;
    uint32_t columnSum, columnStep, rowSum, rowStep;
    uint32_t Fetch() const { return texels[(rowSum >> 16) * width + (columnSum >> 16)]; }
    void Step() {
        columnSum += columnStep;
        rowSum += rowStep;
    }
};

// As LinearTexels, on a row of the texture that the whole run reads: v does
// not change along the run, as in sprites that are not turned.
struct RowTexels {
    const uint16_t* row;
    uint32_t columnSum, columnStep;
    uint32_t Fetch() const { return row[columnSum >> 16]; }
    void Step() { columnSum += columnStep; }
};

// The upper half of a 32 x 32-bit product. With the 16-bit fraction f of a
// coordinate held as f << 16, UpperHalf(f << 16, s) is the fetch's
// (f * s) >> 16 for every size less one s up to 2^16, and the fraction wraps
// by itself when the coordinate is stepped (one UMULL on the ARM).
inline uint32_t UpperHalf(uint32_t a, uint32_t b) { return (uint32_t)(((uint64_t)a * b) >> 32); }

// Coordinates held as fractions in their upper 16 bits (UpperHalf): right
// for coordinates that wrap as well as for those that do not, so a run needs
// no set-up and no cutting. The rows of narrow triangles, too short to pay
// for stepped sums, address texels this way.
struct FractionTexels {
    const uint16_t* lastRow;
    uint32_t width, widthLess1, heightLess1;
    uint32_t u, du, v, dv;
    uint32_t Fetch() const {
        ptrdiff_t up = (ptrdiff_t)UpperHalf(v, heightLess1) * (ptrdiff_t)width;
        return lastRow[(ptrdiff_t)UpperHalf(u, widthLess1) - up];
    }
    void Step() {
        u += du;
        v += dv;
    }
};

// As FractionTexels on the one texture row that the whole run reads.
struct FractionRowTexels {
    const uint16_t* row;
    uint32_t widthLess1;
    uint32_t u, du;
    uint32_t Fetch() const { return row[UpperHalf(u, widthLess1)]; }
    void Step() { u += du; }
};

// --- colour formation --------------------------------------------------------

// The texel unchanged: T, TL, and TC with white vertices, where the
// modulation by 1.0 reproduces every texel bit for bit.
struct PlainTexel {
    PlainTexel(const PixelRun&, const FlatColors&) {}
    uint32_t Form(uint32_t t) const { return t; }
    void Step() {}
};

// One colour for the whole triangle: untextured combinations without light
// whose colour, if any, is the same at all three vertices.
template <class S> struct ConstantColor {
    uint32_t color;
    ConstantColor(const PixelRun&, const FlatColors& flat) : color(FormColor<S>(0, flat.vary)) {}
    uint32_t Form(uint32_t) const { return color; }
    void Step() {}
};

// TC with one colour for the whole triangle, looked up: the red and green
// fields depend on the texel's upper eleven bits alone, the blue on its
// lower five, and the pixel is their sum taken to 16 bits.
struct FlatModulation {
    const uint16_t* redGreen;
    FlatModulation(const PixelRun&, const FlatColors& flat) : redGreen(flat.modulation + FLAT_BLUE_COUNT) {}
    // Both parts from one base, the blue part before it: its offset goes
    // into the address for nothing.
    uint32_t Form(uint32_t t) const {
        return (uint32_t)redGreen[t >> 5] + redGreen[(ptrdiff_t)(t & 31) - FLAT_BLUE_COUNT];
    }
    void Step() {}
};

// TC with colours that change across the triangle. Of FormColor's sum only
// the low 16 bits are stored, so each field needs only the bits of its
// product that land there: bits 19 to 23 of red's, 18 to 28 of green's,
// all of blue's. No texel field is shifted into place first: red is kept
// times 2^11 and blue times 8, each stepped as such (the same sums modulo
// 2^32), so that red times the texel's red bits, and green times its green
// bits masked where they stand, carry the bits wanted at the top of the
// product, and blue times its blue bits is FormColor's own product.
// The fields are then joined in the form that costs the CPU least: the
// ARM shifts an operand of an add for nothing but needs two instructions to
// mask eleven bits, so there each field is its product's top bits taken by
// one shift and the adds shift as they add; x86 masks with any constant.
struct VaryingModulation {
    uint32_t r11, g, b8, dr11, dg, db8;
    VaryingModulation(const PixelRun& run, const FlatColors&)
        : r11(run.vary[2] << 11),
          g(run.vary[3]),
          b8(run.vary[4] << 3),
          dr11(run.step[2] << 11),
          dg(run.step[3]),
          db8(run.step[4] << 3) {}
    uint32_t Form(uint32_t t) const {
#if defined(__arm__)
        uint32_t red = (r11 * (t >> 11)) >> 27;
        uint32_t green = (g * (t & 0x07E0)) >> 21;
        uint32_t blue = (b8 * (t & 31)) >> 19;
        return (((red << 6) + green) << 5) + blue;
#else
        uint32_t red = (r11 * (t >> 11)) & 0xF8000000u;
        uint32_t green = (g * (t & 0x07E0)) >> 21;
        uint32_t blue = (b8 * (t & 31)) >> 19;
        return ((red + (green << 21)) >> 16) + blue;
#endif
    }
    void Step() {
        r11 += dr11;
        g += dg;
        b8 += db8;
    }
};

// Every varying stepped and the colour formed as ShadePixel forms it: the
// lit combinations and untextured vertex colours.
template <class S> struct AnyColor {
    uint32_t vary[MAX_VARYINGS], step[MAX_VARYINGS];
    AnyColor(const PixelRun& run, const FlatColors&) {
        for (int i = 0; i < S::VARYING_COUNT; ++i) {
            vary[i] = run.vary[i];
            step[i] = run.step[i];
        }
    }
    uint32_t Form(uint32_t t) const { return FormColor<S>(t, vary); }
    void Step() {
        for (int i = 0; i < S::VARYING_COUNT; ++i) vary[i] += step[i];
    }
};

// Fills the table of FlatModulation for the colour varyings c (r, g, b).
void MakeFlatModulation(const uint32_t* c, uint16_t* table);

// --- runs ----------------------------------------------------------------------

// Pixels per turn of a run's loop: long runs go four at a time; the short
// rows of narrow triangles one at a time, where the remainder's dispatch
// would cost more than the turns it saves.
constexpr int RUN_UNROLL = 4;
constexpr int SHORT_RUN_UNROLL = 1;

// Depth test and write, texel and colour key, colour, in ShadePixel's order;
// every value steps after every pixel, written or not.
template <class S, int UNROLL = RUN_UNROLL, class Texels, class Colors>
__attribute__((always_inline)) inline void ShadeRunWith(const PixelRun& run, uint32_t key, Texels texels,
                                                        Colors colors) {
    static_assert(UNROLL >= 1 && UNROLL <= 4, "the pixels beyond whole turns are drawn by a switch of three cases");
    // Both rows are addressed from the run's end by one index that counts up
    // to zero: the loop costs little per pixel.
    const ptrdiff_t n = run.count > 0 ? run.count : 0;
    uint16_t* color = run.color + n;
    uint16_t* depth = S::D ? run.depth + n : nullptr;
    uint32_t z = S::D ? run.z : 0;
    const uint32_t dz = S::D ? run.dz : 0;
    auto shade = [&](ptrdiff_t i) __attribute__((always_inline)) {
        bool visible = true;
        if (S::D) {
            uint16_t d = (uint16_t)(z >> 16);
            visible = depth[i] >= d;
            if (visible) depth[i] = d;
            z += dz;
        }
        if (visible) {
            uint32_t t = texels.Fetch();
            if (!S::T || t != key) color[i] = (uint16_t)colors.Form(t);
        }
        texels.Step();
        colors.Step();
    };
    ptrdiff_t i = -n;
    // The pixels beyond whole turns first, straight through.
    switch (n % UNROLL) {
        case 3: shade(i++); [[fallthrough]];
        case 2: shade(i++); [[fallthrough]];
        case 1: shade(i++); [[fallthrough]];
        default: break;
    }
    for (; i < 0; i += UNROLL)
        for (int k = 0; k < UNROLL; ++k) shade(i + k);
}

// True when the 16-bit fraction of a coordinate that starts at c and changes
// by dc per pixel never wraps within n pixels, so that it is linear there.
inline bool FractionStaysLinear(uint32_t c, uint32_t dc, int32_t n) {
    int64_t last = (int64_t)(c & 0xFFFF) + (int64_t)(n - 1) * (int32_t)dc;
    return last >= 0 && last <= 0xFFFF;
}

// How many pixels from the start the fraction of such a coordinate stays
// linear (at least one).
inline int64_t LinearPixels(uint32_t c, uint32_t dc) {
    int64_t f = c & 0xFFFF, d = (int32_t)dc;
    if (d > 0) return (0xFFFF - f) / d + 1;
    if (d < 0) return f / -d + 1;
    return INT64_MAX;
}

// The row of ShadePixel's fetch is h - 1 - ((f * (h - 1)) >> 16) for the
// fraction f of v; with g = 0xFFFF - f it is (g * (h - 1) + h + 0xFFFE) >> 16,
// an upper half of a value linear in v while f does not wrap.
inline uint32_t TexelRowSum(uint32_t v, uint32_t heightLess1) {
    return (0xFFFF - (v & 0xFFFF)) * heightLess1 + heightLess1 + 0xFFFF;
}

// How the runs that share one set of steps address texels: made once per
// triangle by the affine fill, once per block by the perspective spans.
struct TexelPlan {
    uint32_t columnStep, rowStep;
    bool rowFixed;  // v does not change along a run
};

inline TexelPlan PlanTexels(const RunTexture& tex, const PixelRun& run) {
    return {run.step[0] * tex.widthLess1, (uint32_t)0 - run.step[1] * tex.heightLess1, run.step[1] == 0};
}

// How the runs of a triangle address texels, when that is known for the
// whole triangle; ANY leaves it to each run.
enum class RunTexels { ANY, FIXED_ROW, PLANE, EXACT };

// The runs use a fixed texture row: known from MODE, or from the plan.
template <RunTexels MODE> inline bool RowFixed(const TexelPlan& plan) {
    return MODE == RunTexels::FIXED_ROW || (MODE == RunTexels::ANY && plan.rowFixed);
}

// A run whose texture coordinates stay inside one repeat of the texture.
template <class S, RunTexels MODE = RunTexels::ANY, class Colors>
__attribute__((always_inline)) inline void ShadeSteppedRun(const RunTexture& tex, const TexelPlan& plan,
                                                           const PixelRun& run, const Colors& colors) {
    uint32_t u = run.vary[0], v = run.vary[1];
    uint32_t columnSum = (u & 0xFFFF) * tex.widthLess1;
    if (RowFixed<MODE>(plan)) {
        const uint16_t* row = tex.texels + (TexelRowSum(v, tex.heightLess1) >> 16) * tex.width;
        return ShadeRunWith<S>(run, tex.key, RowTexels{row, columnSum, plan.columnStep}, colors);
    }
    LinearTexels linear = {tex.texels,  tex.width, columnSum, plan.columnStep, TexelRowSum(v, tex.heightLess1),
                           plan.rowStep};
    ShadeRunWith<S>(run, tex.key, linear, colors);
}

// Out of line: runs of textures too large for stepped sums are rare, and the
// run they take by value keeps the common runs' values in registers.
template <class S, class Colors>
__attribute__((noinline)) void ShadeExactRun(const RunTexture& tex, PixelRun run, Colors colors) {
    ExactTexels exact = {tex.texels,  tex.width,   tex.widthLess1, tex.heightLess1,
                         run.vary[0], run.step[0], run.vary[1],    run.step[1]};
    ShadeRunWith<S>(run, tex.key, exact, colors);
}

// Moves a run n pixels on.
template <class S> inline void AdvanceRun(PixelRun& run, int32_t n) {
    run.color += n;
    if (S::D) run.depth += n;
    run.count -= n;
    if (S::D) run.z += (uint32_t)n * run.dz;
    for (int i = 0; i < S::VARYING_COUNT; ++i) run.vary[i] += (uint32_t)n * run.step[i];
}

// Stretches shorter than this take the exact fetch: setting up stepped
// addresses costs more than it saves on a few pixels.
constexpr int64_t MIN_STEPPED_STRETCH = 4;

// A run whose texture coordinates wrap: cut where they wrap, each stretch
// drawn with stepped addresses where it is long enough to pay for them.
// Out of line: it is rare, and the common runs keep their registers.
template <class S, class Colors> __attribute__((noinline)) void ShadeWrappingRun(const RunTexture& tex,
                                                                                 const TexelPlan& plan, PixelRun run,
                                                                                 const FlatColors& flat) {
    while (run.count > 0) {
        int64_t n = LinearPixels(run.vary[0], run.step[0]);
        if (!plan.rowFixed) n = std::min(n, LinearPixels(run.vary[1], run.step[1]));
        PixelRun stretch = run;
        stretch.count = (int32_t)std::min<int64_t>(n, run.count);
        Colors colors(stretch, flat);
        if (stretch.count >= MIN_STEPPED_STRETCH)
            ShadeSteppedRun<S>(tex, plan, stretch, colors);
        else
            ShadeExactRun<S>(tex, stretch, colors);
        AdvanceRun<S>(run, stretch.count);
    }
}

template <class S, class Colors, RunTexels MODE = RunTexels::ANY>
__attribute__((always_inline)) inline void ShadeRun(const RunTexture& tex, const TexelPlan& plan, const PixelRun& run,
                                                    const FlatColors& flat) {
    if (!S::T) return ShadeRunWith<S>(run, 0, NoTexels{}, Colors(run, flat));
    int32_t n = run.count;
    if (MODE == RunTexels::EXACT || (MODE == RunTexels::ANY && !tex.steppable))
        return ShadeExactRun<S>(tex, run, Colors(run, flat));
    if (!FractionStaysLinear(run.vary[0], run.step[0], n) ||
        (!RowFixed<MODE>(plan) && !FractionStaysLinear(run.vary[1], run.step[1], n)))
        return ShadeWrappingRun<S, Colors>(tex, plan, run, flat);
    ShadeSteppedRun<S, MODE>(tex, plan, run, Colors(run, flat));
}

}  // namespace swr
