// Drawing through the emulated blitter and through the processor, in pixels
// per second, beside a plain memcpy of the same bytes.
#include "graphics/font.h"
#include "graphics/image.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// PIXELS is the full-screen pixel count; the memcpy baseline copies PIXELS * 2 bytes, so each
// back-buffer pixel takes two bytes.
constexpr int PIXELS = SCREEN_WIDTH * SCREEN_HEIGHT;

// Shared drawing inputs, made once. Every benchmark draws into the global screenSurface, so a
// failed InitVideo aborts the whole run rather than timing nothing.
struct Scene {
    ImageRecord background;
    ImageRecord sprite;  // 32 x 32 with a transparent circle edge
    FontRecord font;
    Scene() {
        // The last argument 0 leaves any QOR_HEADLESS value already in the environment untouched.
        setenv("QOR_HEADLESS", "1", 0);
        if (!InitVideo(&screenSurface, SCREEN_WIDTH, SCREEN_HEIGHT)) std::abort();
        RgbaBuffer rgba;
        rgba.Resize(SCREEN_WIDTH, SCREEN_HEIGHT);
        // Background pattern: the low byte of the pixel index goes to red, the next byte to green,
        // blue is not written, and alpha is opaque.
        for (int i = 0; i < PIXELS; ++i) {
            rgba.pixels[i * 4 + 0] = static_cast<uint8_t>(i);
            rgba.pixels[i * 4 + 1] = static_cast<uint8_t>(i >> 8);
            rgba.pixels[i * 4 + 3] = 255;
        }
        MakeImageFromRgba(&background, rgba, -1);
        rgba.Resize(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int dx = x - 16, dy = y - 16;
                uint8_t* p = rgba.pixels + (y * 32 + x) * 4;
                p[0] = 200;
                // x * 8 runs from 0 to 248, so the cast never wraps.
                p[2] = static_cast<uint8_t>(x * 8);
                // Opaque only inside radius 16. For example, the corner (0, 0) gives 256 + 256 =
                // 512, which is not below 256, so it is transparent.
                p[3] = dx * dx + dy * dy < 256 ? 255 : 0;
            }
        MakeImageFromRgba(&sprite, rgba, 0x8000FF);
        LoadBuiltInFont(&font);
    }
};

// A function-local static, so setup runs lazily on the first benchmark that calls this, not when
// benchmarks are registered.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Alpha(int a) { SetScreenAlphaMode(&screenSurface, static_cast<int16_t>(a)); }

void BM_MemcpyFullScreen(benchmark::State& state) {
    // Called only so that screenSurface is initialised before its back buffer is written.
    TheScene();
    std::vector<uint16_t> from(PIXELS, 0x1234);
    for (auto _ : state) {
        std::memcpy(screenSurface.back, from.data(), PIXELS * 2);
        // Keeps the copy from being optimised away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PIXELS);
}

void BM_BackgroundBlitter(benchmark::State& state) {
    Scene& s = TheScene();
    // The alpha mode lives in screenSurface and is shared by all benchmarks, so each one sets it
    // first, and those that change it set it back to 0 afterwards.
    Alpha(0);
    for (auto _ : state) BlitBackgroundImage(&s.background);
    state.SetItemsProcessed(state.iterations() * PIXELS);
}

void BM_BackgroundProcessor(benchmark::State& state) {
    Scene& s = TheScene();
    Alpha(0);
    for (auto _ : state) DrawImageStretched(&s.background, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    state.SetItemsProcessed(state.iterations() * PIXELS);
}

void BM_SpriteKeyedBlitter(benchmark::State& state) {
    Scene& s = TheScene();
    Alpha(0);
    for (auto _ : state) DrawImageRegion(&s.sprite, 100, 100, 0, 0, 32, 32);
    state.SetItemsProcessed(state.iterations() * 32 * 32);
}

void BM_SpriteKeyedProcessorTranslucent(benchmark::State& state) {
    Scene& s = TheScene();
    Alpha(-128);
    for (auto _ : state) DrawImageRegion(&s.sprite, 100, 100, 0, 0, 32, 32);
    Alpha(0);
    state.SetItemsProcessed(state.iterations() * 32 * 32);
}

void BM_SpriteKeyedProcessorAdditive(benchmark::State& state) {
    Scene& s = TheScene();
    Alpha(100);
    for (auto _ : state) DrawImageRegion(&s.sprite, 100, 100, 0, 0, 32, 32);
    Alpha(0);
    state.SetItemsProcessed(state.iterations() * 32 * 32);
}

constexpr char TEXT[] = "The quick brown fox jumps over the lazy dog";

void BM_TextBlitter(benchmark::State& state) {
    Scene& s = TheScene();
    Alpha(0);
    for (auto _ : state) DrawFontText(&s.font, TEXT, 0, 100);
    // sizeof TEXT counts the terminating null, so this is 43 characters, each counted as 64
    // pixels.
    state.SetItemsProcessed(state.iterations() * (sizeof TEXT - 1) * 64);
}

void BM_TextProcessor(benchmark::State& state) {
    Scene& s = TheScene();
    Alpha(-200);
    for (auto _ : state) DrawFontText(&s.font, TEXT, 0, 100);
    Alpha(0);
    state.SetItemsProcessed(state.iterations() * (sizeof TEXT - 1) * 64);
}

}  // namespace

BENCHMARK(BM_MemcpyFullScreen);
BENCHMARK(BM_BackgroundBlitter);
BENCHMARK(BM_BackgroundProcessor);
BENCHMARK(BM_SpriteKeyedBlitter);
BENCHMARK(BM_SpriteKeyedProcessorTranslucent);
BENCHMARK(BM_SpriteKeyedProcessorAdditive);
BENCHMARK(BM_TextBlitter);
BENCHMARK(BM_TextProcessor);
