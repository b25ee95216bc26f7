// Shared set-up of the 2D device tests: an open device on the stand-in with
// a clock the test controls, and picture files written on the fly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "graphics/commands2d.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/picture_files.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "support/captured_output.h"

// The test clock: every reading returns the current time and then moves it
// on by `step` microseconds, so busy waits end without real time passing.
struct TestClock {
    static inline int64_t micros = 1000000000;
    static inline int64_t step = 10;
    static PlatformWallTime Read() {
        const PlatformWallTime t{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
        micros += step;
        return t;
    }
    static void AdvanceMs(double ms) { micros += static_cast<int64_t>(ms * 1000.0); }
};

class Device2D : public testing::Test {
public:
    void SetUp() override {
        PlatformSetWallClockSource(TestClock::Read);
        TestClock::step = 10;
        device = new OpenGLSpectrel();
        graphicsDevice = device;
        CapturedOutput captured;
        const int opened = device->InitGraphics(nullptr, 320, 240, 16, 60, 0, 1);
        captured.Take();
        ASSERT_EQ(opened, 1);
        EngineString none;
        {
            CapturedOutput quiet;
            LoadFont(none, 0);
        }
        SetAlphaMode(0);
        ClearBackground();
        pauseOffsetMs = currentFrameMs = previousFrameMs = device->ClockMs();
    }
    void TearDown() override {
        graphicsDevice = nullptr;
        delete device;
        currentFont = 0;
        PlatformSetWallClockSource(nullptr);
    }

    static uint16_t Back(int x, int y) { return screenSurface.back[y * 320 + x]; }
    static void FillBack(uint16_t v) {
        for (int i = 0; i < 320 * 240; ++i) screenSurface.back[i] = v;
    }
    // Pixels of the back buffer that differ from `v`.
    static int CountNot(uint16_t v) {
        int n = 0;
        for (int i = 0; i < 320 * 240; ++i) n += screenSurface.back[i] != v;
        return n;
    }
    static std::vector<uint16_t> Snapshot() {
        return std::vector<uint16_t>(screenSurface.back, screenSurface.back + 320 * 240);
    }

    // Writes a PNG of w x h whose pixel (x, y) is pixel(x, y) = {r, g, b, a}.
    static std::string WritePng(const std::string& name, int w, int h,
                                const std::function<std::vector<uint8_t>(int, int)>& pixel) {
        std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::vector<uint8_t> p = pixel(x, y);
                uint8_t* q = &bgra[(static_cast<size_t>(y) * w + x) * 4];
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = p[3];
            }
        const std::string path = testing::TempDir() + name;
        int saved = 0;
        {
            CapturedOutput quiet;
            saved = SavePng(path.c_str(), bgra.data(), w, h);
        }
        EXPECT_EQ(saved, 1);
        return path;
    }
    // Loads a file into a sprite slot through the command; 1 or 0.
    static double Load(const std::string& path, int slot) {
        EngineString name(path.c_str());
        CapturedOutput quiet;
        return LOADSPRITE(name, slot);
    }

    OpenGLSpectrel* device = nullptr;
};

inline uint16_t Rgb(int r, int g, int b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
