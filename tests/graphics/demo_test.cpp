// The whole road on the stand-in: open the screen, draw a picture and text,
// flip, and find exactly that in the headless frame dump.
#include "graphics/font.h"
#include "graphics/picture_files.h"
#include "graphics_fixture.h"
#include "platform/desktop/emu_control.h"
#include "support/captured_output.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(Demo, DrawnFrameAppearsInTheHeadlessDump) {
    const std::string dir = testing::TempDir() + "qor_demo_dump/";
    mkdir(dir.c_str(), 0755);
    setenv("QOR_HEADLESS", "1", 1);
    setenv("QOR_DUMP_DIR", dir.c_str(), 1);
    {
        CapturedOutput quiet;
        ASSERT_EQ(InitVideo(&screenSurface, SCREEN_WIDTH, SCREEN_HEIGHT), 1);
    }

    // A 40 x 30 picture: a blue square with a transparent hole.
    RgbaBuffer rgba;
    FillRgba(&rgba, 40, 30, [](int x, int y) -> std::vector<uint8_t> {
        const bool hole = x >= 10 && x < 20 && y >= 10 && y < 20;
        return {0, 0, 255, static_cast<uint8_t>(hole ? 0 : 255)};
    });
    ImageRecord picture;
    MakeImageFromRgba(&picture, rgba, 0x8000FF);
    FontRecord font;
    ASSERT_EQ(LoadBuiltInFont(&font), 1);

    FillScreenRect(&screenSurface, 0, 0, 320, 240, 0x0400);  // dark green
    DrawImageRegion(&picture, 100, 50, 0, 0, 40, 30);
    DrawFontText(&font, "HELLO", 8, 200);
    std::vector<uint16_t> drawn(screenSurface.back, screenSurface.back + 320 * 240);
    FlipBuffers(&screenSurface);
    unsetenv("QOR_DUMP_DIR");

    char name[64];
    std::snprintf(name, sizeof name, "frame_%05d.png", EmuPresentCount());
    RgbaBuffer dump;
    ASSERT_EQ(dump.LoadPng((dir + name).c_str(), -1), 1);
    ASSERT_EQ(dump.width, 320);
    ASSERT_EQ(dump.height, 240);
    int wrong = 0;
    for (int i = 0; i < 320 * 240; ++i) {
        const uint8_t* p = dump.pixels + i * 4;
        wrong += Rgb565(p[0], p[1], p[2]) != drawn[i];
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(drawn[60 * 320 + 100], 0x001F);  // the picture
    EXPECT_EQ(drawn[65 * 320 + 115], 0x0400);  // its hole shows the background
    EXPECT_EQ(drawn[201 * 320 + 10], 0xFFFF);  // the H's first stroke
    FreeImageRecord(&picture);
}

}  // namespace
