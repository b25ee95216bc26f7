// Per-pixel fragment operation shared by the point, line, triangle and span
// drawers: depth test and write, texel fetch and colour key, colour formation,
// colour write. The combination S removes the steps it does not have at
// compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/rasterizer.h"
#include "renderer/render_state.h"

namespace swr {

// The key when keying is off: no 16-bit texel equals it.
constexpr uint32_t NO_COLOR_KEY = 0x10000u;

// The render targets as the drawers see them for one primitive.
struct FragmentTarget {
    uint16_t* color;
    uint16_t* depth;
    int32_t stride;
    const uint16_t* texture;
    uint32_t textureWidth;
    uint32_t textureHeight;
    // The colour key, or a value no 16-bit texel can equal when keying is off,
    // so the test costs no extra branch per pixel.
    uint32_t key;
};

// Reads the buffers, texture and colour key from the render state.
inline FragmentTarget CurrentFragmentTarget() {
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

inline uint32_t FetchTexel(const FragmentTarget& t, uint32_t u, uint32_t v) {
    uint32_t column = ((u & 0xFFFF) * (t.textureWidth - 1)) >> 16;
    uint32_t row = t.textureHeight - 1 - (((v & 0xFFFF) * (t.textureHeight - 1)) >> 16);
    return t.texture[(size_t)row * t.textureWidth + column];
}

inline uint32_t LightLevel(int32_t light) {
    int32_t e = light >> 16;
    return e < 0 ? 0u : e > 255 ? 255u : (uint32_t)e;
}

// The colour of a fragment whose texel (when T) is t; vary holds the
// varyings packed u, v, r, g, b, light.
template <class S> inline uint32_t FormColor(uint32_t t, const uint32_t* vary) {
    constexpr int c = S::T ? 2 : 0;        // first colour varying
    constexpr int l = c + (S::C ? 3 : 0);  // light varying
    if (S::T && !S::C) return t;
    if (!S::T && !S::C && !S::L) return 0xFFFF;
    if (!S::T && !S::C && S::L) {
        uint32_t e = LightLevel((int32_t)vary[l]);
        uint32_t rb = (255 * e) >> 11;
        return (rb << 11) + (((255 * e) >> 10) << 5) + rb;
    }
    uint32_t r8, g8, b8;
    if (S::T) {
        if (!S::L) {
            uint32_t red = (vary[c] * ((t >> 11) << 3)) >> 19;
            uint32_t green = (vary[c + 1] * (((t >> 5) & 63) << 2)) >> 18;
            uint32_t blue = (vary[c + 2] * ((t & 31) << 3)) >> 19;
            return (red << 11) + (green << 5) + blue;
        }
        r8 = (vary[c] * ((t >> 11) << 3)) >> 16;
        g8 = (vary[c + 1] * (((t >> 5) & 63) << 2)) >> 16;
        b8 = (vary[c + 2] * ((t & 31) << 3)) >> 16;
    } else {
        if (!S::L) {
            uint32_t red = (255 * vary[c]) >> 19;
            uint32_t green = (255 * vary[c + 1]) >> 18;
            uint32_t blue = (255 * vary[c + 2]) >> 19;
            return (red << 11) + (green << 5) + blue;
        }
        r8 = (255 * vary[c]) >> 16;
        g8 = (255 * vary[c + 1]) >> 16;
        b8 = (255 * vary[c + 2]) >> 16;
    }
    uint32_t e = LightLevel((int32_t)vary[l]);
    return (((e * r8) >> 11) << 11) + (((e * g8) >> 10) << 5) + ((e * b8) >> 11);
}

template <class S> inline void ShadePixel(const FragmentTarget& t, size_t index, uint32_t z, const uint32_t* vary) {
    if (S::D) {
        uint32_t d = z >> 16;
        if (t.depth[index] < d) return;
        // Written before the colour key: a keyed texel still occludes.
        t.depth[index] = (uint16_t)d;
    }
    uint32_t texel = 0;
    if (S::T) {
        texel = FetchTexel(t, vary[0], vary[1]);
        if (texel == t.key) return;
    }
    t.color[index] = (uint16_t)FormColor<S>(texel, vary);
}

}  // namespace swr
