// The side-by-side workloads of the renderer, drawn through the front end
// (RenderDrawPrimitives) as a program draws: full-screen fills of four
// layers and batches of 1,000 small textured triangles, in the states T
// (texture), TD (texture and depth test) and TCD (texture, smooth vertex
// colours and depth test). The same vertices as the side-by-side benchmark
// against TinyGL (its triangles from the C library's rand() seeded with 1),
// so that its figures and these counts speak of the same work. Used by
// bench_renderer (x86, Google Benchmark) and renderer_count.cpp (the
// instruction counts on the console's CPU, scripts/arm_instructions.sh).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "renderer/render.h"
#include "renderer/render_state.h"

namespace workloads {

constexpr int WIDTH = 320, HEIGHT = 240;
// Triangles of a batch, each drawn by one RenderDrawPrimitives call.
constexpr int BATCH_TRIANGLES = 1000;
// Floats per vertex: x, y, z, u, v, r, g, b, a.
constexpr int FLOATS = 9;
// Full-screen layers of a fill.
constexpr int FILL_LAYERS = 4;

enum State { STATE_T, STATE_TD, STATE_TCD, STATE_COUNT };
inline const char* StateName(int state) { return state == STATE_T ? "T" : state == STATE_TD ? "TD" : "TCD"; }

// Four full-screen quads at different depths in normalised device
// coordinates; with `colored`, a different colour at each corner.
inline std::vector<float> FillQuads(bool colored) {
    std::vector<float> v;
    for (int k = 0; k < FILL_LAYERS; ++k) {
        float z = 0.5f - 0.2f * (float)k;
        const float c[4][3] = {{1, 0.8f, 0.6f}, {0.6f, 1, 0.8f}, {0.8f, 0.6f, 1}, {1, 1, 1}};
        const float p[4][5] = {{-1, 1, z, 0, 0}, {-1, -1, z, 0, 1}, {1, -1, z, 1, 1}, {1, 1, z, 1, 0}};
        for (int i = 0; i < 4; ++i) {
            float r[FLOATS] = {p[i][0],
                               p[i][1],
                               p[i][2],
                               p[i][3],
                               p[i][4],
                               colored ? c[i][0] : 1,
                               colored ? c[i][1] : 1,
                               colored ? c[i][2] : 1,
                               1};
            v.insert(v.end(), r, r + FLOATS);
        }
    }
    return v;
}

// A batch of right triangles with legs of `leg` pixels (half of leg x leg
// pixels each), each corner its own colour.
inline std::vector<float> SmallTriangles(int leg) {
    std::vector<float> v;
    srand(1);
    for (int i = 0; i < BATCH_TRIANGLES; ++i) {
        float x = (float)(rand() % 300) / 160.0f - 1, y = 1 - (float)(rand() % 220) / 120.0f;
        float dx = (float)leg / 160.0f, dy = (float)leg / 120.0f;
        const float r[3][FLOATS] = {{x, y, 0, 0, 0, 1, 0.8f, 0.6f, 1},
                                    {x, y - dy, 0, 0, 1, 0.6f, 1, 0.8f, 1},
                                    {x + dx, y, 0, 1, 0, 0.8f, 0.6f, 1, 1}};
        for (const auto& a : r) v.insert(v.end(), a, a + FLOATS);
    }
    return v;
}

// The renderer's texture rows run the other way up (v = 0 is the last row):
// v flipped, so that both sides read the same texels.
inline std::vector<float> FlipV(std::vector<float> v) {
    for (size_t i = 0; i < v.size(); i += FLOATS) v[i + 4] = 1.0f - v[i + 4];
    return v;
}

// The target and texture of the workloads: a 256 x 256 texture of
// distinct colours, keyed by a colour that none of its texels has.
struct Target {
    std::vector<uint16_t> color = std::vector<uint16_t>(WIDTH * HEIGHT, 0);
    std::vector<uint16_t> depth = std::vector<uint16_t>(WIDTH * HEIGHT, 0xFFFF);
    std::vector<uint16_t> texture = std::vector<uint16_t>(256 * 256);

    Target() {
        std::vector<char> used(65536, 0);
        for (int i = 0; i < 256 * 256; i++) {
            uint32_t r = i & 255, g = (i >> 8) & 255, b = (i * 7) & 255;
            texture[i] = (uint16_t)(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xF8) >> 3));
            used[texture[i]] = 1;
        }
        uint16_t key = 0;
        while (used[key]) ++key;
        InitRenderStatics();
        RenderAttachFrame(color.data(), depth.data(), WIDTH, HEIGHT);
        RenderViewport(0, 0, WIDTH, HEIGHT);
        RenderBindTexture(texture.data(), 256, 256);
        RenderSetColorKey(key, 1);
        RenderCullFace(0);
        RenderLoadIdentity();
        RenderOrtho(-1, 1, -1, 1, 1.0f, -1.0f);  // the identity: vertices in device coordinates
    }
    void SetState(int state) { RenderEnableDepthTest(state != STATE_T); }
    void Clear() {
        std::fill(color.begin(), color.end(), 0);
        std::fill(depth.begin(), depth.end(), 0xFFFF);
    }
};

// The four layers of a fill, each quad one fan.
inline void DrawFill(const std::vector<float>& quads, bool colored) {
    for (int q = 0; q < FILL_LAYERS; ++q)
        RenderDrawPrimitives(6, 4, &quads[(size_t)q * 4 * FLOATS], 1, 0, 1, colored, 1);
}

// A batch of triangles as one list.
inline void DrawTriangles(const std::vector<float>& triangles, bool colored) {
    RenderDrawPrimitives(4, (int)(triangles.size() / FLOATS), triangles.data(), 1, 0, 1, colored, 1);
}

}  // namespace workloads
