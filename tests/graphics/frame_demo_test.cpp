// A whole frame through the 2D commands on the stand-in: sprites, text and a
// polygon, presented and found exactly in the headless frame dump; then a
// cross-fade whose first frame mixes the old and the new picture.
#include <sys/stat.h>

#include <cstdlib>

#include "device2d_fixture.h"
#include "platform/desktop/emu_control.h"

namespace {

std::vector<uint16_t> ReadDump(const std::string& dir, int number) {
    char name[64];
    std::snprintf(name, sizeof name, "frame_%05d.png", number);
    RgbaBuffer dump;
    if (!dump.LoadPng((dir + name).c_str(), -1) || dump.width != 320 || dump.height != 240) return {};
    std::vector<uint16_t> frame(320 * 240);
    for (int i = 0; i < 320 * 240; ++i) {
        const uint8_t* p = dump.pixels + i * 4;
        frame[i] = Rgb(p[0], p[1], p[2]);
    }
    return frame;
}

// The additive writer's mix of a field-wise scaled source onto a pixel.
uint16_t AddScaled(uint16_t d, uint16_t s, uint32_t a) {
    uint32_t out = 0;
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) {
        uint32_t field = (d & m) + (((s & m) * a) >> 8);
        out |= (field > m ? m : field) & m;
    }
    return static_cast<uint16_t>(out);
}

using FrameDemo = Device2D;

TEST_F(FrameDemo, SpritesTextPolygonAndCrossFadeInTheDump) {
    const std::string dir = testing::TempDir() + "qor_2d_demo/";
    mkdir(dir.c_str(), 0755);
    const std::string ball = WritePng("ball.png", 12, 12, [](int x, int y) -> std::vector<uint8_t> {
        const int dx = x - 6, dy = y - 6;
        return {255, static_cast<uint8_t>(20 * x), 0, static_cast<uint8_t>(dx * dx + dy * dy < 30 ? 255 : 0)};
    });
    ASSERT_EQ(Load(ball, 1), 1.0);
    const std::string sky = WritePng("sky.png", 320, 240, [](int x, int y) -> std::vector<uint8_t> {
        return {0, static_cast<uint8_t>(y), static_cast<uint8_t>(x / 2 + 40), 255};
    });

    auto drawScene = [] {
        DrawRect(0, 0, 320, 240, 0x204000);  // dark teal
        for (int i = 0; i < 5; ++i) DrawSprite(1, 20 + 40 * i, 30 + 7 * i);
        SetAlphaMode(-0.5);
        DrawSprite(1, 25, 35);  // translucent over the first
        SetAlphaMode(0);
        PrintText(EngineString("SCORE"), 10, 200);
        PrintNumber(4711, 60, 200);
        BeginPolygon(-1);
        AddPolygonVertex(200, 120, 0, 0, 0x00FFFF);
        AddPolygonVertex(180, 180, 0, 0, 0x00FFFF);
        AddPolygonVertex(260, 180, 0, 0, 0x00FFFF);
        DrawPolygon();
    };
    drawScene();
    const std::vector<uint16_t> scene = Snapshot();
    EXPECT_EQ(scene[(30 + 6) * 320 + 20 + 6], Rgb(255, 120, 0));   // a sprite's centre
    EXPECT_EQ(scene[30 * 320 + 20], Rgb(0, 64, 32));              // its keyed corner
    EXPECT_EQ(scene[170 * 320 + 210], Rgb(255, 255, 0));          // inside the polygon
    int text = 0;  // pixels of "SCORE4711" over the teal
    for (int y = 200; y < 208; ++y)
        for (int x = 10; x < 100; ++x) text += scene[y * 320 + x] != Rgb(0, 64, 32);
    EXPECT_GT(text, 60);

    setenv("QOR_DUMP_DIR", dir.c_str(), 1);
    PresentFrame();
    const int shown = EmuPresentCount();
    EXPECT_EQ(ReadDump(dir, shown), scene);

    // The cross-fade from the redrawn scene to the sky.
    drawScene();
    SetFrameRate(10);
    EngineString name(sky.c_str());
    CrossFadeBackground(name);
    unsetenv("QOR_DUMP_DIR");
    const int last = EmuPresentCount();
    EXPECT_GE(last - shown, 15);
    const std::vector<uint16_t> first = ReadDump(dir, shown + 1);
    const std::vector<uint16_t> final = ReadDump(dir, last);
    ASSERT_EQ(first.size(), scene.size());
    ASSERT_EQ(final.size(), scene.size());
    int wrong = 0;
    for (int i = 0; i < 320 * 240; ++i) {
        const uint16_t skyPixel = Rgb(0, i / 320, (i % 320) / 2 + 40);
        // First frame: t = 0.9 of the old picture and 0.1 of the new one.
        wrong += first[i] != AddScaled(AddScaled(0, scene[i], 229), skyPixel, 25);
        wrong += final[i] != skyPixel;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
