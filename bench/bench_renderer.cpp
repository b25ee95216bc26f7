// Software renderer throughput into a 320x240 RGB565 buffer with a 16-bit
// depth buffer: fill rate, triangle rate and two small scenes. Each benchmark
// reports its rate, the time-stamp-counter cycles per pixel or triangle, and
// the pixels or triangles one iteration draws ("units").
//
// The figure that matters on the console is instructions, which callgrind
// counts the same on a busy machine: scripts/renderer_instructions.sh runs
// each benchmark under it, counting only inside MeasuredDraw, and prints
// instructions per pixel or per triangle. Every benchmark runs a fixed
// number of iterations so that the count divides exactly.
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
#include "renderer_workloads.h"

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

ClipVertex Vert(int x, int y, int32_t z, int32_t u, int32_t v) {
    ClipVertex c = {x * 16, y * 16, z, 0x10000, {u, v, 0xC000, 0xE000, 0x10000, 0, 0, 0}};
    return c;
}

// The measured work of one iteration, out of line so that callgrind can
// count it alone (scripts/renderer_instructions.sh toggles on this name).
template <class Draw> __attribute__((noinline)) void MeasuredDraw(const Draw& draw) { draw(); }

// Label: the combination and texture size of the arguments, unless given.
void Report(benchmark::State& state, uint64_t cycles, int64_t units, const char* unit, const std::string& label = "") {
    state.SetItemsProcessed(units);
    state.counters[std::string("cycles/") + unit] = benchmark::Counter(units ? (double)cycles / (double)units : 0.0);
    state.counters["units"] = benchmark::Counter(state.iterations() ? (double)units / (double)state.iterations() : 0.0);
    if (!label.empty())
        state.SetLabel(label);
    else
        state.SetLabel(workloads::StateName((int)state.range(0)) + std::string(" tex ") + std::to_string(state.range(1)));
}

// Runs the benchmark's iterations: depth cleared outside the measurement,
// `draw` measured, `units` pixels or triangles counted per iteration.
template <class Draw>
void RunIterations(benchmark::State& state, Target& t, int64_t units, const char* unit, const Draw& draw) {
    uint64_t cycles = 0;
    int64_t total = 0;
    for (auto _ : state) {
        t.ClearDepth();
        uint64_t c0 = Cycles();
        MeasuredDraw(draw);
        cycles += Cycles() - c0;
        total += units;
        benchmark::ClobberMemory();
    }
    Report(state, cycles, total, unit);
}

// (1) Fill rate: the whole screen as two triangles, drawn directly by the
// rasterizer. The texture runs along the screen's axes, as 2D sprites have it.
void BM_FillFullScreen(benchmark::State& state) {
    Target t((int)state.range(1));
    swr::RasterizerSubdivAffine& r = renderState.rasterizer;
    r.SetFragmentShaderIndex(Combination((int)state.range(0)));
    ClipVertex a = Vert(0, 0, 0x1000000, 0, 0x10000), b = Vert(0, H, 0x2000000, 0, 0),
               c = Vert(W, H, 0x3000000, 0xFFFF, 0), d = Vert(W, 0, 0x2000000, 0xFFFF, 0x10000);
    RunIterations(state, t, W * H, "pixel", [&] {
        r.SubmitTriangle(&a, &b, &c);
        r.SubmitTriangle(&a, &c, &d);
    });
}

// Corners of a square turned by 30 degrees about the screen's centre, large
// enough to cover the whole screen, with a different colour at each corner.
void TurnedSquare(ClipVertex q[4], bool perspective) {
    const int32_t corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    const int32_t colors[4][3] = {
        {0xC000, 0xE000, 0x10000}, {0x10000, 0x8000, 0xA000}, {0x6000, 0x10000, 0xE000}, {0xF000, 0xF000, 0x4000}};
    for (int k = 0; k < 4; ++k) {
        double x = 300.0 * corner[k][0], y = 300.0 * corner[k][1];
        double cs = std::cos(0.5235987756), sn = std::sin(0.5235987756);
        int32_t sx = (int32_t)std::lround((160.0 + x * cs - y * sn) * 16),
                sy = (int32_t)std::lround((120.0 + x * sn + y * cs) * 16);
        int32_t w = perspective ? (corner[k][1] < 0 ? 0x8000 : 0x30000) : 0x10000;
        int32_t u = (corner[k][0] + 1) * 0x8000, v = (corner[k][1] + 1) * 0x8000;
        ClipVertex c = {sx, sy, 0x1000000 + k * 0x400000, w, {u, v, colors[k][0], colors[k][1], colors[k][2], 0, 0, 0}};
        q[k] = c;
    }
}

// (1a) The whole screen under a turned texture with colours that vary, the
// general case of 3D: affine, or with the perspective-correct span path
// (exact division once per block of SPAN_BLOCK pixels) that 3D uses.
void FillTurned(benchmark::State& state, bool perspective) {
    Target t((int)state.range(1));
    swr::RasterizerSubdivAffine& r = renderState.rasterizer;
    r.SetFragmentShaderIndex(Combination((int)state.range(0)));
    r.subdivisionEnabled = perspective ? 1 : 0;
    r.areaThreshold = 0;
    ClipVertex q[4];
    TurnedSquare(q, perspective);
    RunIterations(state, t, W * H, "pixel", [&] {
        r.SubmitTriangle(&q[0], &q[1], &q[2]);
        r.SubmitTriangle(&q[0], &q[2], &q[3]);
    });
}
void BM_FillFullScreenTurned(benchmark::State& state) { FillTurned(state, false); }
void BM_FillFullScreenPerspective(benchmark::State& state) { FillTurned(state, true); }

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
    RunIterations(state, t, W * H, "pixel", [&] { RenderDrawPrimitives(6, 4, quad, 0, 0, 1, colored, 1); });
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
    RunIterations(state, t, 100 * 150 * 150 / 2, "pixel", [&] {
        for (size_t i = 0; i < v.size(); i += 3) r.SubmitTriangle(&v[i], &v[i + 1], &v[i + 2]);
    });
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
    RunIterations(state, t, 1000, "triangle", [&] {
        for (size_t i = 0; i < v.size(); i += 3) r.SubmitTriangle(&v[i], &v[i + 1], &v[i + 2]);
    });
    state.SetLabel(workloads::StateName((int)state.range(0)) + std::string(" tex ") + std::to_string(state.range(1)) +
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
    RunIterations(state, t, 400, "triangle", [&] {
        for (int i = 0; i < 200; ++i) RenderDrawPrimitives(6, 4, &sprites[(size_t)i * 32], 0, 0, 1, colored, 1);
    });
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
    RunIterations(state, t, 1000, "triangle", [&] { RenderDrawObjects(n, 1); });
}

// (4) The side-by-side workloads (renderer_workloads.h) through the front
// end: four full-screen layers as fans, with smooth colours in TCD, and
// batches of 1,000 triangles of 8, 32 and 128 pixels (legs 4, 8, 16).
void BM_FrontEndFill(benchmark::State& state) {
    workloads::Target t;
    int combination = (int)state.range(0);
    bool colored = combination == workloads::STATE_TCD;
    std::vector<float> quads = workloads::FlipV(workloads::FillQuads(colored));
    t.SetState(combination);
    uint64_t cycles = 0;
    for (auto _ : state) {
        t.Clear();
        uint64_t c0 = Cycles();
        MeasuredDraw([&] { workloads::DrawFill(quads, colored); });
        cycles += Cycles() - c0;
        benchmark::ClobberMemory();
    }
    Report(state, cycles, state.iterations() * workloads::FILL_LAYERS * W * H, "pixel",
           workloads::StateName(combination));
}

void BM_FrontEndTriangles(benchmark::State& state) {
    workloads::Target t;
    int combination = (int)state.range(0), leg = (int)state.range(1);
    bool colored = combination == workloads::STATE_TCD;
    std::vector<float> triangles = workloads::FlipV(workloads::SmallTriangles(leg));
    t.SetState(combination);
    uint64_t cycles = 0;
    for (auto _ : state) {
        uint64_t c0 = Cycles();
        MeasuredDraw([&] { workloads::DrawTriangles(triangles, colored); });
        cycles += Cycles() - c0;
        benchmark::ClobberMemory();
    }
    Report(state, cycles, state.iterations() * workloads::BATCH_TRIANGLES, "triangle",
           workloads::StateName(combination) + std::string(" area ") + std::to_string(leg * leg / 2));
}

void FrontEndTriangleArgs(benchmark::internal::Benchmark* b) {
    for (int combination : {0, 1, 2})
        for (int leg : {4, 8, 16}) b->Args({combination, leg});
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

// Fixed counts (a few hundredths of a second each here), so that callgrind's
// total divides into a figure per pixel or triangle.
BENCHMARK(BM_FillFullScreen)->Apply(CombosAndTextures)->Iterations(100);
BENCHMARK(BM_FillFullScreenTurned)->Apply(CombosAndTextures)->Iterations(100);
BENCHMARK(BM_FillFullScreenPerspective)->Apply(CombosAndTextures)->Iterations(100);
BENCHMARK(BM_FillFullScreenFan)->Apply(CombosAndTextures)->Iterations(100);
BENCHMARK(BM_FillLargeTriangles)->Apply(CombosAndTextures)->Iterations(50);
BENCHMARK(BM_SmallTriangles)->Apply(SmallArgs)->Iterations(100);
BENCHMARK(BM_SceneSprites)->Apply(CombosAndTextures)->Iterations(100);
BENCHMARK(BM_SceneMesh)->Args({1, 64})->Args({1, 256})->Args({2, 64})->Args({2, 256})->Iterations(100);
BENCHMARK(BM_FrontEndFill)->DenseRange(0, 2)->Iterations(100);
BENCHMARK(BM_FrontEndTriangles)->Apply(FrontEndTriangleArgs)->Iterations(100);
