/*
 * Builds what the pixel runs read for one draw: a RunTexture from the bound texture, a FillContext
 * from the current fragment target with its flat colours left empty, and the look-up table that
 * FlatModulation forms pixels from. All three read only their arguments or the current target.
 */
#include "renderer/pixel_run.h"

#include "renderer/rasterizer.h"
#include "renderer/render_state.h"

namespace swr {

namespace {
// Beyond this size a texel coordinate times the size less one leaves 32 bits.
constexpr uint32_t MAX_STEPPED_SIZE = 1u << 15;
}  // namespace

RunTexture MakeRunTexture(const FragmentTarget& t) {
    RunTexture r;
    r.texels = t.texture;
    r.width = t.textureWidth;
    r.widthLess1 = t.textureWidth - 1;
    r.heightLess1 = t.textureHeight - 1;
    // Stepped addresses are allowed only for a present texture whose sides are both 1 to
    // MAX_STEPPED_SIZE texels; any other texture takes the exact fetch.
    r.steppable = t.texture && t.textureWidth >= 1 && t.textureWidth <= MAX_STEPPED_SIZE && t.textureHeight >= 1 &&
                  t.textureHeight <= MAX_STEPPED_SIZE;
    // The last row is only formed when steppable, so an empty size never scales the texel pointer.
    r.lastRow = r.steppable ? t.texture + (size_t)r.heightLess1 * t.textureWidth : t.texture;
    r.key = t.key;
    return r;
}

FillContext MakeFillContext() {
    FragmentTarget t = CurrentFragmentTarget();
    FillContext c = {t.color, t.depth, t.stride, MakeRunTexture(t), {}};
    return c;
}

void MakeFlatModulation(const uint32_t* c, uint16_t* table) {
    // The first FLAT_BLUE_COUNT entries are blue parts for each 5-bit blue value, then each entry
    // i holds red (i >> 6) and green (i & 63) joined into 16 bits.
    for (uint32_t i = 0; i < (uint32_t)FLAT_BLUE_COUNT; ++i) table[i] = (uint16_t)((c[2] * (i << 3)) >> 19);
    for (uint32_t i = 0; i < (uint32_t)FLAT_RED_GREEN_COUNT; ++i) {
        uint32_t red = (c[0] * ((i >> 6) << 3)) >> 19;
        uint32_t green = (c[1] * ((i & 63) << 2)) >> 18;
        table[FLAT_BLUE_COUNT + i] = (uint16_t)((red << 11) + (green << 5));
    }
}

}  // namespace swr
