// Shared set-up of the renderer tests: a 320x240 colour and depth buffer
// attached to a freshly initialised render state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "renderer/render.h"
#include "renderer/render_state.h"

class RasterTest : public ::testing::Test {
protected:
    static constexpr int W = 320, H = 240;
    std::vector<uint16_t> color = std::vector<uint16_t>(W * H, 0);
    std::vector<uint16_t> depth = std::vector<uint16_t>(W * H, 0xFFFF);
    swr::RasterizerSubdivAffine& r = renderState.rasterizer;

    void SetUp() override {
        InitRenderStatics();
        RenderAttachFrame(color.data(), depth.data(), W, H);
        RenderViewport(0, 0, W, H);
    }
    void TearDown() override { InitRenderStatics(); }

    uint16_t& Pixel(int x, int y) { return color[y * W + x]; }
    uint16_t& Depth(int x, int y) { return depth[y * W + x]; }
    int CountWritten(uint16_t background = 0) const {
        int n = 0;
        for (uint16_t c : color) n += c != background;
        return n;
    }
    std::vector<std::pair<int, int>> Written(uint16_t background = 0) const {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (color[y * W + x] != background) out.push_back({x, y});
        return out;
    }
    void Clear(uint16_t c = 0, uint16_t d = 0xFFFF) {
        std::fill(color.begin(), color.end(), c);
        std::fill(depth.begin(), depth.end(), d);
    }
};

// Twice the triangle's signed area in screen sub-pixels: positive when the
// rasterizer draws it (counter-clockwise on the screen).
inline int64_t DoubledArea(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    return (int64_t)(c.y - a.y) * (a.x - b.x) - (int64_t)(a.y - b.y) * (c.x - a.x);
}

// A small deterministic generator: scenes must not depend on the standard
// library's distributions, which differ between implementations.
struct SceneRandom {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 32);
    }
    int32_t Range(int32_t lo, int32_t hi) { return lo + (int32_t)(Next() % (uint32_t)(hi - lo + 1)); }
    bool OneIn(uint32_t n) { return Next() % n == 0; }
};

// Random texels, with the default colour key, white and black among them.
inline std::vector<uint16_t> MakeTexture(SceneRandom& rng, int width, int height) {
    std::vector<uint16_t> t((size_t)width * height);
    for (uint16_t& texel : t) {
        uint32_t pick = rng.Next() % 16;
        texel = pick == 0 ? 0xF810 : pick == 1 ? 0xFFFF : pick == 2 ? 0 : (uint16_t)rng.Next();
    }
    return t;
}

inline ClipVertex V(int32_t x, int32_t y, int32_t z = 0, int32_t w = 0x10000,
                    std::initializer_list<int32_t> varyings = {}) {
    ClipVertex v = {x, y, z, w, {0, 0, 0, 0, 0, 0, 0, 0}};
    int i = 0;
    for (int32_t a : varyings) v.varyings[i++] = a;
    return v;
}
