// One full frame of typical 2D work through the commands: the background
// picture, 50 colour-keyed sprites, 49 short texts, 10 polygons and the
// presentation (flip, background redraw, depth clear), with the frame
// limiter off. Reported as frames per second of processor time; run under
// valgrind --tool=callgrind for the instructions a frame costs.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "graphics/commands2d.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"

namespace {

struct Scene {
    OpenGLSpectrel* device;
    Scene() {
        setenv("QOR_HEADLESS", "1", 0);
        device = new OpenGLSpectrel();
        graphicsDevice = device;
        if (!device->InitGraphics(nullptr, 320, 240, 16, 60, 0, 1)) std::abort();
        RgbaBuffer rgba;
        rgba.Resize(320, 240);
        for (int i = 0; i < 320 * 240; ++i) {
            rgba.pixels[i * 4 + 0] = static_cast<uint8_t>(i);
            rgba.pixels[i * 4 + 1] = static_cast<uint8_t>(i >> 8);
            rgba.pixels[i * 4 + 3] = 255;
        }
        MakeImageFromRgba(&device->screens[0], rgba, -1);
        // A 16 x 16 piece with a transparent rim, like the game's markers.
        rgba.Resize(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int dx = x - 8, dy = y - 8;
                uint8_t* p = rgba.pixels + (y * 16 + x) * 4;
                p[0] = 200;
                p[2] = static_cast<uint8_t>(x * 16);
                p[3] = dx * dx + dy * dy < 56 ? 255 : 0;
            }
        MakeImageFromRgba(&device->images[1], rgba, DEFAULT_TRANSPARENT_COLOR);
        device->imageInfo[1].texWidth = device->imageInfo[1].imageWidth = 16;
        device->imageInfo[1].texHeight = device->imageInfo[1].imageHeight = 16;
        LoadBuiltInFont(&device->fonts[0]);
        // No frame limiter: the due time never comes after the clock.
        device->frameTimeMs = 0.0;
        device->nextFrameMs = -1.0;
    }
};

__attribute__((noinline)) void DrawFrame(const EngineString* labels) {
    for (int i = 0; i < 50; ++i) DrawSprite(1, (i * 37) % 300, (i * 53) % 220);
    for (int i = 0; i < 49; ++i) PrintText(labels[i % 7], (i % 7) * 44, 20 + (i / 7) * 28);
    for (int i = 0; i < 10; ++i) {
        const int x = 20 + i * 28, y = 150;
        BeginPolygon(-1);
        AddPolygonVertex(x, y, 0, 0, 0x00C0FF);
        AddPolygonVertex(x - 10, y + 30, 0, 0, 0x0040FF);
        AddPolygonVertex(x + 10, y + 30, 0, 0, 0x0080FF);
        DrawPolygon();
    }
    PresentFrame();
}

void BM_FullFrame2D(benchmark::State& state) {
    static Scene scene;
    const EngineString labels[7] = {"12", "7", "3", "25", "?", "9", "104"};
    for (auto _ : state) DrawFrame(labels);
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullFrame2D);

}  // namespace
