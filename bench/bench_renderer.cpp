// Software renderer throughput into a 320x240 RGB565 buffer with a 16-bit
// depth buffer: fill rate, triangle rate and two small scenes. Each benchmark
// reports its rate and the time-stamp-counter cycles per pixel or triangle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
static uint64_t Cycles() { return __rdtsc(); }
#else
static uint64_t Cycles() { return 0; }
#endif

#include "renderer/render.h"
#include "renderer/render_state.h"

namespace {

const int W = 320, H = 240;

struct Target {
    std::vector<uint16_t> color = std::vector<uint16_t>(W * H, 0);
    std::vector<uint16_t> depth = std::vector<uint16_t>(W * H, 0xFFFF);
    std::vector<uint16_t> texture;
    Target(int texSize) : texture((size_t)texSize * texSize) {
        for (int y = 0; y < texSize; ++y)
            for (int x = 0; x < texSize; ++x)
                texture[(size_t)y * texSize + x] = (uint16_t)(((x ^ y) & 8) ? 0x7BEF : (x * 31 / texSize) << 11 | 0x1F);
        InitRenderStatics();
        RenderAttachFrame(color.data(), depth.data(), W, H);
        RenderViewport(0, 0, W, H);
        RenderBindTexture(texture.data(), texSize, texSize);
    }
    void ClearDepth() { std::fill(depth.begin(), depth.end(), 0xFFFF); }
};

// Combination by name: T, TD, TCD.
int Combination(int k) { return k == 0 ? 8 : k == 1 ? 9 : 13; }
const char* CombinationName(int k) { return k == 0 ? "T" : k == 1 ? "TD" : "TCD"; }

ClipVertex Vert(int x, int y, int32_t z, int32_t u, int32_t v) {
    ClipVertex c = {x * 16, y * 16, z, 0x10000, {u, v, 0xC000, 0xE000, 0x10000, 0, 0, 0}};
    return c;
}

void Report(benchmark::State& state, uint64_t cycles, int64_t units, const char* unit) {
    state.SetItemsProcessed(units);
    state.counters[std::string("cycles/") + unit] =
        benchmark::Counter(units ? (double)cycles / (double)units : 0.0);
    state.SetLabel(CombinationName((int)state.range(0)) + std::string(" tex ") +
                   std::to_string(state.range(1)));
}

// (1) Fill rate: the whole screen as two triangles, drawn directly by the rasterizer.
void BM_FillFullScreen(benchmark::State& state) {
    Target t((int)state.range(1));
    swr::RasterizerSubdivAffine& r = renderState.rasterizer;
    r.SetFragmentShaderIndex(Combination((int)state.range(0)));
    ClipVertex a = Vert(0, 0, 0x1000000, 0, 0x10000), b = Vert(0, H, 0x2000000, 0, 0),
               c = Vert(W, H, 0x3000000, 0xFFFF, 0), d = Vert(W, 0, 0x2000000, 0xFFFF, 0x10000);
    uint64_t cycles = 0;
    int64_t pixels = 0;
    for (auto _ : state) {
        t.ClearDepth();
        uint64_t c0 = Cycles();
        r.SubmitTriangle(&a, &b, &c);
        r.SubmitTriangle(&a, &c, &d);
        cycles += Cycles() - c0;
        pixels += W * H;
        benchmark::ClobberMemory();
    }
    Report(state, cycles, pixels, "pixel");
}

// (1b) Fill rate through the whole front end: a full-screen 2D fan.
void BM_FillFullScreenFan(benchmark::State& state) {
    Target t((int)state.range(1));
    RenderCullFace(0x404);
    RenderLoadIdentity();
    RenderOrtho(0, W, H, 0, -1.0f, 1.0f);
    RenderEnableDepthTest(state.range(0) != 0);
    const float quad[32] = {0, 0, 0, 1, 0.75f, 0.875f, 1, 1, 0, H, 0, 0, 0.75f, 0.875f, 1, 1,
                            W, H, 1, 0, 0.75f, 0.875f, 1, 1, W, 0, 1, 1, 0.75f, 0.875f, 1, 1};
    bool colored = state.range(0) == 2;
    uint64_t cycles = 0;
    int64_t pixels = 0;
    for (auto _ : state) {
        t.ClearDepth();
        uint64_t c0 = Cycles();
        RenderDrawPrimitives(6, 4, quad, 0, 0, 1, colored, 1);
        cycles += Cycles() - c0;
        pixels += W * H;
        benchmark::ClobberMemory();
    }
    Report(state, cycles, pixels, "pixel");
}

// (1c) Large triangles: 100 right triangles of 150-pixel legs spread over the screen.
void BM_FillLargeTriangles(benchmark::State& state) {
    Target t((int)state.range(1));
    swr::RasterizerSubdivAffine& r = renderState.rasterizer;
    r.SetFragmentShaderIndex(Combination((int)state.range(0)));
    std::vector<ClipVertex> v;
    for (int i = 0; i < 100; ++i) {
        int x = (i * 37) % (W - 150), y = (i * 23) % (H - 150);
        v.push_back(Vert(x, y, 0x1000000, 0, 0x10000));
        v.push_back(Vert(x, y + 150, 0x1000000 + i * 0x10000, 0, 0));
        v.push_back(Vert(x + 150, y, 0x1000000, 0x10000, 0x10000));
    }
    uint64_t cycles = 0;
    int64_t pixels = 0;
    for (auto _ : state) {
        t.ClearDepth();
        uint64_t c0 = Cycles();
        for (size_t i = 0; i < v.size(); i += 3) r.SubmitTriangle(&v[i], &v[i + 1], &v[i + 2]);
        cycles += Cycles() - c0;
        pixels += 100 * 150 * 150 / 2;
        benchmark::ClobberMemory();
    }
    Report(state, cycles, pixels, "pixel");
}

// (2) Triangle rate for triangles of a given pixel area (8, 32, 128).
void BM_SmallTriangles(benchmark::State& state) {
    Target t((int)state.range(1));
    swr::RasterizerSubdivAffine& r = renderState.rasterizer;
    r.SetFragmentShaderIndex(Combination((int)state.range(0)));
    int area = (int)state.range(2);
    int leg16 = (int)std::lround(std::sqrt(2.0 * area) * 16);
    std::vector<ClipVertex> v;
    for (int i = 0; i < 1000; ++i) {
        int x = (i * 53) % (W * 16 - leg16), y = (i * 29) % (H * 16 - leg16);
        ClipVertex a = {x, y, 0x1000000, 0x10000, {0, 0, 0x10000, 0x10000, 0x10000}};
        ClipVertex b = {x, y + leg16, 0x1000000, 0x10000, {0, 0x10000, 0x10000, 0x10000, 0x10000}};
        ClipVertex c = {x + leg16, y, 0x1000000, 0x10000, {0x10000, 0, 0x10000, 0x10000, 0x10000}};
        v.push_back(a);
        v.push_back(b);
        v.push_back(c);
    }
    uint64_t cycles = 0;
    int64_t triangles = 0;
    for (auto _ : state) {
        t.ClearDepth();
        uint64_t c0 = Cycles();
        for (size_t i = 0; i < v.size(); i += 3) r.SubmitTriangle(&v[i], &v[i + 1], &v[i + 2]);
        cycles += Cycles() - c0;
        triangles += 1000;
        benchmark::ClobberMemory();
    }
    Report(state, cycles, triangles, "triangle");
    state.SetLabel(CombinationName((int)state.range(0)) + std::string(" tex ") + std::to_string(state.range(1)) +
                   " area " + std::to_string(area));
}

// (3a) 200 rotated 32x32 textured sprites through the 2D front end.
void BM_SceneSprites(benchmark::State& state) {
    Target t((int)state.range(1));
    RenderCullFace(0x404);
    RenderLoadIdentity();
    RenderOrtho(0, W, H, 0, -1.0f, 1.0f);
    RenderEnableDepthTest(state.range(0) != 0);
    std::vector<float> sprites;
    for (int i = 0; i < 200; ++i) {
        float cx = 20.0f + (float)((i * 47) % 280), cy = 20.0f + (float)((i * 31) % 200);
        float angle = (float)i * 0.1f, cs = std::cos(angle) * 16.0f, sn = std::sin(angle) * 16.0f;
        const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (auto& k : corner) {
            float x = cx + k[0] * cs - k[1] * sn, y = cy + k[0] * sn + k[1] * cs;
            float s[8] = {x, y, (k[0] + 1) / 2, (1 - k[1]) / 2, 1, 0.5f, 0.75f, 1};
            sprites.insert(sprites.end(), s, s + 8);
        }
    }
    bool colored = state.range(0) == 2;
    uint64_t cycles = 0;
    int64_t triangles = 0;
    for (auto _ : state) {
        t.ClearDepth();
        uint64_t c0 = Cycles();
        for (int i = 0; i < 200; ++i) RenderDrawPrimitives(6, 4, &sprites[(size_t)i * 32], 0, 0, 1, colored, 1);
        cycles += Cycles() - c0;
        triangles += 400;
        benchmark::ClobberMemory();
    }
    Report(state, cycles, triangles, "triangle");
}

// (3b) A 1,000-triangle textured mesh (a sphere-like grid) with depth test,
// stored as a render object and drawn in perspective.
void BM_SceneMesh(benchmark::State& state) {
    Target t((int)state.range(1));
    RenderPerspective(60, 4.0f / 3.0f, 1, 100);
    RenderEnableDepthTest(1);
    RenderCullFace(0x404);
    RenderLookAt(0, 0, 4, 0, 0, 0, 0, 1, 0);
    const int rings = 20, segs = 25;  // 2 * 20 * 25 = 1000 triangles
    auto point = [&](int ri, int si, float* out) {
        float th = 3.14159265f * (float)ri / rings, ph = 2 * 3.14159265f * (float)si / segs;
        float x = std::sin(th) * std::cos(ph), y = std::cos(th), z = std::sin(th) * std::sin(ph);
        float v[12] = {x, y, z, x, y, z, (float)si / segs * 4, (float)ri / rings * 2, 1, 0.8f, 0.6f, 1};
        for (int k = 0; k < 12; ++k) out[k] = v[k];
    };
    std::vector<float> data;
    for (int ri = 0; ri < rings; ++ri)
        for (int si = 0; si < segs; ++si) {
            float p[4][12];
            point(ri, si, p[0]);
            point(ri + 1, si, p[1]);
            point(ri + 1, si + 1, p[2]);
            point(ri, si + 1, p[3]);
            for (int k : {0, 1, 2, 0, 2, 3}) data.insert(data.end(), p[k], p[k] + 12);
        }
    int n = RenderAllocObjects(1);
    RenderBeginObject(n);
    RenderDrawPrimitives(4, (int)(data.size() / 12), data.data(), 1, 1, 1, state.range(0) == 2, 1);
    RenderEndObject();
    uint64_t cycles = 0;
    int64_t triangles = 0;
    for (auto _ : state) {
        t.ClearDepth();
        uint64_t c0 = Cycles();
        RenderDrawObjects(n, 1);
        cycles += Cycles() - c0;
        triangles += 1000;
        benchmark::ClobberMemory();
    }
    Report(state, cycles, triangles, "triangle");
}

void CombosAndTextures(benchmark::internal::Benchmark* b) {
    for (int combo : {0, 1, 2})
        for (int tex : {64, 256}) b->Args({combo, tex});
}

void SmallArgs(benchmark::internal::Benchmark* b) {
    for (int combo : {0, 1, 2})
        for (int tex : {64, 256})
            for (int area : {8, 32, 128}) b->Args({combo, tex, area});
}

}  // namespace

BENCHMARK(BM_FillFullScreen)->Apply(CombosAndTextures);
BENCHMARK(BM_FillFullScreenFan)->Apply(CombosAndTextures);
BENCHMARK(BM_FillLargeTriangles)->Apply(CombosAndTextures);
BENCHMARK(BM_SmallTriangles)->Apply(SmallArgs);
BENCHMARK(BM_SceneSprites)->Apply(CombosAndTextures);
BENCHMARK(BM_SceneMesh)->Args({1, 64})->Args({1, 256})->Args({2, 64})->Args({2, 256});
