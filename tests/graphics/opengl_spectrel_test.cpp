// The 2D device as far as the start-up, the shutdown and the frame
// presentation use it.
#include "graphics/opengl_spectrel.h"

#include <gtest/gtest.h>

#include "graphics/screen.h"
#include "platform/desktop/emu_control.h"
#include "support/captured_output.h"

namespace {

// Each test gets a fresh device, installed as the global graphicsDevice that free functions such
// as PrintText, LoadFont and PresentFrame reach it through.
class TwoDDevice : public testing::Test {
protected:
    void SetUp() override {
        device_ = new OpenGLSpectrel();
        graphicsDevice = device_;
    }
    void TearDown() override {
        // Cleared before the delete, so no later test finds the global pointing at a freed device.
        graphicsDevice = nullptr;
        delete device_;
    }
    OpenGLSpectrel* device_ = nullptr;
};

}  // namespace

TEST_F(TwoDDevice, ConstructionEmptiesEverySlotAndStartsTheClock) {
    // A sample of slots: the first two, the scratch sprite and the last; an empty slot has texture
    // sizes of -1 and no pixels.
    for (int slot : {0, 1, SCRATCH_SPRITE, SPRITE_SLOT_COUNT - 1}) {
        EXPECT_EQ(device_->imageInfo[slot].texWidth, -1);
        EXPECT_EQ(device_->imageInfo[slot].texHeight, -1);
        EXPECT_EQ(device_->imageInfo[slot].imageWidth, 0);
        EXPECT_EQ(device_->images[slot].width, 0);
    }
    EXPECT_EQ(device_->currentTarget, -1);
    EXPECT_EQ(device_->transparentColor, 0x8000ff);
    EXPECT_EQ(device_->ready, 0);
    // The clock counts from the device's making, not from 1970.
    const double now = device_->ClockMs();
    EXPECT_GE(now, 0.0);
    EXPECT_LT(now, 60000.0);
}

TEST_F(TwoDDevice, FrameRateAndFullScreenFlag) {
    struct Case {
        int fps;
        double ms;
    } cases[] = {{0, 2.0}, {-5, 2.0}, {60, 1000.0 / 60}, {1, 1000.0}};
    for (const Case& c : cases) {
        device_->SetFrameRate(c.fps);
        EXPECT_DOUBLE_EQ(device_->frameTimeMs, c.ms) << c.fps;
    }
    EXPECT_EQ(device_->EnterFullScreen(), 1);
    EXPECT_EQ(device_->fullScreen, 1);
    EXPECT_EQ(device_->LeaveFullScreen(), 1);
    EXPECT_EQ(device_->fullScreen, 0);
}

TEST_F(TwoDDevice, OpeningTheScreenAndViewports) {
    // Viewports and text need an open screen: the device must be ready before them.
    ASSERT_EQ(device_->InitGraphics(nullptr, 320, 240, 0, 60, 0, 1), 1);
    EXPECT_EQ(device_->ready, 1);
    EXPECT_EQ(device_->fullScreen, 0);
    EXPECT_EQ(device_->displayWidth, 320);
    EXPECT_NE(videoRegisters, nullptr);
    double w = 0, h = 0;
    GetScreenSize(w, h);
    EXPECT_EQ(w, 320.0);
    EXPECT_EQ(h, 240.0);

    struct Case {
        int x, y, w, h;
        int storedW, storedH;
        int clipX, clipY, clipW, clipH;
    } cases[] = {
        {10, 20, 0, 50, 320, 240, 10, 20, 310, 220},
        {-10, -10, 100, 100, 100, 100, 0, 0, 100, 100},
        {300, 200, 100, 100, 100, 100, 300, 200, 20, 40},
        {0, 0, 0, 0, 320, 240, 0, 0, 320, 240},
    };
    for (const Case& c : cases) {
        device_->SetViewport(c.x, c.y, c.w, c.h);
        EXPECT_EQ(device_->viewportX, c.x);
        EXPECT_EQ(device_->viewportY, c.y);
        EXPECT_EQ(device_->viewportWidth, c.storedW);
        EXPECT_EQ(device_->viewportHeight, c.storedH);
        EXPECT_EQ(screenSurface.clipX, c.clipX);
        EXPECT_EQ(screenSurface.clipY, c.clipY);
        EXPECT_EQ(screenSurface.clipWidth, c.clipW);
        EXPECT_EQ(screenSurface.clipHeight, c.clipH);
    }
}

TEST_F(TwoDDevice, BuiltInFontTextAndFramePresentation) {
    ASSERT_EQ(device_->InitGraphics(nullptr, 320, 240, 0, 0, 0, 1), 1);
    EngineString missing("no_such_font.bmp");
    {
        CapturedOutput quiet;
        LoadFont(missing, 40);  // clamped to the last slot
    }
    EXPECT_EQ(currentFont, FONT_SLOT_COUNT - 1);
    // With the file missing the slot still holds an 8 x 8 font, which PrintText below draws from.
    double fw = 0, fh = 0;
    GetFontSize(fw, fh);
    EXPECT_EQ(fw, 8.0);
    EXPECT_EQ(fh, 8.0);

    ClearBackground();
    PrintText(EngineString("A"), 4, 2);
    const ImageRecord& glyph = device_->fonts[currentFont].glyphs['A'];
    int lit = 0;
    uint16_t expected[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint16_t p = glyph.pixels[y * glyph.width + x];
            // Key pixels are skipped, so over the cleared background they read 0.
            expected[y][x] = glyph.keyEnabled && p == glyph.key ? 0 : p;
            EXPECT_EQ(screenSurface.back[(2 + y) * 320 + 4 + x], expected[y][x]);
            lit += expected[y][x] != 0;
        }
    EXPECT_GT(lit, 0);

    // All three frame clocks start at now, so GetFrameTime measures only this one present.
    pauseOffsetMs = currentFrameMs = previousFrameMs = device_->ClockMs();
    const int presented = EmuPresentCount();
    PresentFrame();
    EXPECT_EQ(EmuPresentCount(), presented + 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(EmuPresentedFrame()[(2 + y) * 320 + 4 + x], expected[y][x]);
    EXPECT_GT(GetFrameTime(), 0.0);
    EXPECT_EQ(device_->alphaFactor, 1.0f);
    // The new back buffer starts black and the depth buffer far.
    for (int i = 0; i < 320 * 240; i += 97) {
        ASSERT_EQ(screenSurface.back[i], 0);
        ASSERT_EQ(screenSurface.depth[i], 0xFFFF);
    }
    // currentFont is shared between tests, so the slot chosen above is put back to 0.
    currentFont = 0;
}
