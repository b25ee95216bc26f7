// Shared set-up of the graphics tests: an open screen on the stand-in, and
// small pictures built pixel by pixel.
#pragma once

#include "graphics/image.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"
#include "graphics/upper_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

class ScreenTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitVideo(&screenSurface, SCREEN_WIDTH, SCREEN_HEIGHT), 1);
        ResetScreen();
    }
    static void ResetScreen() {
        SetScreenAlphaMode(&screenSurface, 0);
        screenSurface.clipX = screenSurface.clipY = 0;
        screenSurface.clipWidth = SCREEN_WIDTH;
        screenSurface.clipHeight = SCREEN_HEIGHT;
        ClearBackBuffer(&screenSurface);
    }
    static uint16_t Back(int x, int y) { return screenSurface.back[y * SCREEN_WIDTH + x]; }
    static void SetBack(int x, int y, uint16_t v) { screenSurface.back[y * SCREEN_WIDTH + x] = v; }
    // Number of back-buffer pixels different from 0.
    static int LitPixels() {
        int n = 0;
        for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) n += screenSurface.back[i] != 0;
        return n;
    }
};

// An RGBA picture filled by a function of (x, y) returning {r, g, b, a}.
template <typename F>
void FillRgba(RgbaBuffer* b, int w, int h, F pixel) {
    ASSERT_EQ(b->Resize(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::vector<uint8_t> p = pixel(x, y);
            std::memcpy(b->pixels + (static_cast<size_t>(y) * w + x) * 4, p.data(), 4);
        }
}

inline uint16_t Rgb565(int r, int g, int b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
