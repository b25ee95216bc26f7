// The 3D device end to end on the stand-in, as a program uses it: the
// demo's textured cube, built with the commands by the demo's own builder,
// saved and loaded back, and two scenes of two squares, drawn over several
// presented frames and read back from the headless frame dumps.
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "device3d_fixture.h"
#include "platform/desktop/emu_control.h"
#include "scene3d/commands3d.h"
#include "tools/demo3d/demo_objects.h"

namespace {

constexpr uint16_t YELLOW565 = 0xFFE0;

std::vector<uint16_t> ReadDump(const std::string& dir, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", number);
    RgbaBuffer dump;
    if (!dump.LoadPng((dir + name).c_str(), -1) || dump.width != 320 || dump.height != 240) return {};
    std::vector<uint16_t> frame(320 * 240);
    for (int i = 0; i < 320 * 240; ++i) frame[static_cast<size_t>(i)] = Rgb(dump.pixels[i * 4], dump.pixels[i * 4 + 1], dump.pixels[i * 4 + 2]);
    return frame;
}

// Pixels of a colour, and pixels that differ, in the cube's part of the screen.
int CountIn(const std::vector<uint16_t>& frame, uint16_t colour) {
    int n = 0;
    for (int y = 30; y < 145; ++y)
        for (int x = 45; x < 152; ++x) n += frame[static_cast<size_t>(y * 320 + x)] == colour;
    return n;
}
int Differences(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

using Demo = Device3D;

TEST_F(Demo, SpinningCubeReloadedCopyAndDepth) {
    const std::string dir = NewTestFolder("demo3d") + "/";
    // 16 x 16 texture: 4 x 4 blocks of red and yellow.
    const std::string texture = WritePng("checks.png", 16, 16, [](int x, int y) -> std::vector<uint8_t> {
        return {255, static_cast<uint8_t>(((x / 4 + y / 4) % 2) * 255), 0, 255};
    });
    ASSERT_EQ(Load(texture, 1), 1.0);
    BuildDemoCube(1);
    const std::string saved = dir + "cube.qvx";
    SaveObjectCommand(EngineString(saved.c_str()), 1);
    EngineString name(saved.c_str());
    Printed([&] { LoadObjectCommand(name, 2); });
    ASSERT_EQ(device3D->slots[2].parts.count, 1);

    WriteFile(dir + "near.qvx", DemoSquareText(1.2, -1.4, 1, "0 255 0"));
    WriteFile(dir + "far.qvx", DemoSquareText(0.6, -1.4, -1, "0 0 255"));
    // Nearest first: were it not for the depth test the far square would
    // be drawn over the near one.
    WriteFile(dir + "near_first.txt", ";QVW\n[objects]\ncount=2\n1=near.qvx\n2=far.qvx\n");
    WriteFile(dir + "far_first.txt", ";QVW\n[objects]\ncount=2\n1=far.qvx\n2=near.qvx\n");
    for (auto [file, slot] : {std::pair<const char*, int>{"near_first.txt", 3}, {"far_first.txt", 4}}) {
        EngineString scene((dir + file).c_str());
        Printed([&] { LoadObjectCommand(scene, slot); });
        ASSERT_EQ(device3D->slots[slot].parts.count, 2);
    }

    // Every frame sets its mode and camera: presenting a frame puts the
    // front end back into flat 2D.
    auto frame = [](int cube, double angle, int scene) {
        EnterMode3D(1, 100, 60);
        SetCamera3D(0, 0, 6, 0, 0, 0);
        SelectTexture3D(1, 0);
        PushTransform();
        SetTranslation3D(-1.6, 0.9, 0);
        AddRotation(angle, 0, 1, 0);
        AddRotation(25, 1, 0, 0);
        DrawObject3D(cube, 0);
        PopTransform();
        DrawObject3D(scene, 0);
        PresentFrame();
    };
    setenv("QOR_DUMP_DIR", dir.c_str(), 1);
    const int first = EmuPresentCount() + 1;
    for (int k = 0; k < 3; ++k) frame(1, 40.0 * k, 3);  // the built cube spinning
    for (int k = 0; k < 3; ++k) frame(2, 40.0 * k, 4);  // the copy read back from its file
    unsetenv("QOR_DUMP_DIR");

    std::vector<std::vector<uint16_t>> dumps;
    for (int i = 0; i < 6; ++i) {
        dumps.push_back(ReadDump(dir, first + i));
        ASSERT_EQ(dumps.back().size(), 320u * 240) << "frame " << i;
    }
    for (int k = 0; k < 3; ++k) {
        // The cube shows its texture, red and yellow texels as they are.
        EXPECT_GT(CountIn(dumps[static_cast<size_t>(k)], RED565), 400) << k;
        EXPECT_GT(CountIn(dumps[static_cast<size_t>(k)], YELLOW565), 400) << k;
        // The reloaded copy under the same transform: the same pixels.
        EXPECT_EQ(Differences(dumps[static_cast<size_t>(k)], dumps[static_cast<size_t>(k + 3)]), 0) << k;
    }
    // It turns from frame to frame.
    EXPECT_GT(Differences(dumps[0], dumps[1]), 1000);
    EXPECT_GT(Differences(dumps[1], dumps[2]), 1000);
    // Where the squares overlap the near one is seen, whichever came first;
    // elsewhere each shows its own colour.
    for (const std::vector<uint16_t>& d : dumps) {
        EXPECT_EQ(d[165 * 320 + 190], GREEN565);  // the overlap
        EXPECT_EQ(d[150 * 320 + 160], BLUE565);   // the far square alone
        EXPECT_EQ(d[200 * 320 + 230], GREEN565);  // the near square alone
        EXPECT_EQ(d[10 * 320 + 300], 0);          // background
    }
}

// A ray from the camera marks what it hits on the turning cube: a magenta
// square just in front of the hit, or a cyan one three units out along the
// ray when it misses. The ray runs from the eye at (0, 0, 6) through a point
// of the plane z = 0, which shows at pixel (160 + 34.64 x, 120 - 34.64 y)
// (60 degrees of view over 240 rows).
TEST_F(Demo, RayFromTheCameraMarksWhatItHits) {
    constexpr uint16_t MAGENTA565 = 0xF81F, CYAN565 = 0x07FF;
    const std::string dir = NewTestFolder("demo3d-ray") + "/";
    BuildDemoCube(1);
    BuildDemoMark(5, 0xFF00FF);
    BuildDemoMark(6, 0xFFFF00);
    struct Aim {
        double x, y, angle;
        bool hit;
    } aims[] = {{-1.6, 0.9, 0, true}, {-1.6, 0.9, 40, true}, {-0.9, 1.2, 45, true}, {-0.1, 0.9, 0, false}, {-1.6, 2.5, 30, false}};
    setenv("QOR_DUMP_DIR", dir.c_str(), 1);
    const int first = EmuPresentCount() + 1;
    std::vector<double> distances;
    for (const Aim& a : aims) {
        EnterMode3D(1, 100, 60);
        SetCamera3D(0, 0, 6, 0, 0, 0);
        SelectTexture3D(1, 0);
        PushTransform();
        SetTranslation3D(-1.6, 0.9, 0);
        AddRotation(a.angle, 0, 1, 0);
        AddRotation(25, 1, 0, 0);
        const double t = RayCollision3D(1, 0, 0, 0, 6, a.x, a.y, -6);
        DrawObject3D(1, 0);
        PopTransform();
        distances.push_back(t);
        const double along = (t > 0 ? t - 0.1 : 3) / std::sqrt(a.x * a.x + a.y * a.y + 36);
        SelectTexture3D(-1, 0);
        PushTransform();
        SetTranslation3D(a.x * along, a.y * along, 6 - 6 * along);
        DrawObject3D(t > 0 ? 5 : 6, 0);
        PopTransform();
        PresentFrame();
    }
    unsetenv("QOR_DUMP_DIR");
    // The cube's centre is 6.28 from the eye, its surface 0.8 to 1.39 from
    // the centre; turning it moves the hit.
    EXPECT_GT(distances[0], 6.28 - 1.39);
    EXPECT_LT(distances[0], 6.28 - 0.8);
    EXPECT_GT(std::fabs(distances[1] - distances[0]), 0.01);
    for (size_t i = 0; i < std::size(aims); ++i) {
        const Aim& a = aims[i];
        const std::vector<uint16_t> frame = ReadDump(dir, first + static_cast<int>(i));
        ASSERT_EQ(frame.size(), 320u * 240) << i;
        EXPECT_EQ(distances[i] > 0, a.hit) << i;
        const int px = static_cast<int>(160 + 34.64 * a.x), py = static_cast<int>(120 - 34.64 * a.y);
        int near = 0, anywhere = 0;
        const uint16_t mark = a.hit ? MAGENTA565 : CYAN565;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint16_t c = frame[static_cast<size_t>(y * 320 + x)];
                anywhere += c == MAGENTA565 || c == CYAN565;
                near += c == mark && std::abs(x - px) <= 6 && std::abs(y - py) <= 6;
            }
        EXPECT_GE(near, a.hit ? 16 : 36) << i;  // the mark, centred on the ray's pixel
        EXPECT_EQ(anywhere, near) << i;          // and nothing else in its colours
    }
}

}  // namespace
