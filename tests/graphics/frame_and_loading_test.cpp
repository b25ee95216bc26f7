// Frame presentation on a clock the test controls, and the picture and font
// loading commands.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "core/packrell.h"
#include "device2d_fixture.h"
#include "input_sound/input_commands.h"
#include "input_sound/input_device.h"
#include "platform/desktop/emu_control.h"
#include "platform/desktop/emu_input.h"
#include "renderer/render.h"
#include "scene3d/spectrel3d.h"
#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/program_end_expect.h"

namespace {

using Frames2D = Device2D;
using Loading2D = Device2D;

TEST_F(Frames2D, FramesStayOnAFixedGrid) {
    SetFrameRate(50);  // 20 ms
    PresentFrame();
    const double grid = device->nextFrameMs;  // the next frame's due time
    for (int k = 1; k <= 4; ++k) {
        TestClock::AdvanceMs(5);  // drawing takes 5 ms
        const double before = device->ClockMs();
        const double waited = device->ShowScreen();
        const double after = device->ClockMs();
        // The wait ended at the first reading past the due time.
        EXPECT_GT(after, grid + 20.0 * (k - 1));
        EXPECT_LT(after, grid + 20.0 * (k - 1) + 0.1);
        EXPECT_NEAR(waited, grid + 20.0 * (k - 1) - before + 1.0, 0.1);
        EXPECT_DOUBLE_EQ(device->nextFrameMs, grid + 20.0 * k);
    }
    // A frame that took 3.5 frame times is shown at once; the next is due at
    // the first grid point after it and none are shown early to catch up.
    const double due = device->nextFrameMs;
    TestClock::AdvanceMs(70);
    EXPECT_LT(device->ShowScreen(), 1.1);
    EXPECT_DOUBLE_EQ(device->nextFrameMs, due + 60.0);
    TestClock::AdvanceMs(1);
    const double waited = device->ShowScreen();
    EXPECT_NEAR(waited, 20.0 - 1 - (70 - 60) + 1.0, 0.2);

    // A frame rate of 0 or below: a 2 ms grid.
    SetFrameRate(0);
    const double next = device->nextFrameMs;
    device->ShowScreen();
    EXPECT_DOUBLE_EQ(device->nextFrameMs, next + 2.0);
}

TEST_F(Frames2D, TimerAndFrameTime) {
    const double start = GetTimer();
    EXPECT_GE(start, 0.0);
    EXPECT_LT(start, 1.0);
    TestClock::AdvanceMs(1234);
    EXPECT_NEAR(GetTimer() - start, 1234.0, 0.1);
    // The first frame measures from the start-up's timer base.
    PresentFrame();
    EXPECT_NEAR(GetFrameTime(), 1234.0, 0.1);
    TestClock::AdvanceMs(40);
    PresentFrame();
    EXPECT_DOUBLE_EQ(GetFrameTime(), currentFrameMs - previousFrameMs);
    EXPECT_GT(GetFrameTime(), 40.0);
    previousFrameMs = currentFrameMs;
    EXPECT_EQ(GetFrameTime(), 1.0);
    previousFrameMs = currentFrameMs + 5;
    EXPECT_EQ(GetFrameTime(), 1.0);
}

TEST_F(Frames2D, PresentingResetsTheDeviceForTheNextFrame) {
    const int presented = EmuPresentCount();
    DrawRect(0, 0, 320, 240, 0x404040);
    const std::vector<uint16_t> screen = Snapshot();
    CreateOffscreenTarget(0, 30, 8, 8);
    UseOffscreenTarget(0);
    DrawRect(0, 0, 4, 4, 255);
    SetAlphaMode(0.5);
    // A viewport set inside the target does not move what leaving it saves.
    SetViewport(10, 10, 20, 20);
    textureSelection.mode = 3;
    PresentFrame();
    EXPECT_EQ(EmuPresentCount(), presented + 1);
    EXPECT_EQ(screenSurface.alpha, 0);
    EXPECT_EQ(device->alphaFactor, 1.0f);
    EXPECT_EQ(device->currentTarget, -1);
    EXPECT_EQ(device->viewportWidth, 320);
    EXPECT_EQ(screenSurface.clipX, 0);
    EXPECT_EQ(screenSurface.clipWidth, 320);
    EXPECT_EQ(textureSelection.mode, 0);
    EXPECT_EQ(device->images[30].pixels[0], 0xF800);  // the target's drawing was kept
    // The shown frame has the screen back where the target was, unblended.
    EXPECT_EQ(std::vector<uint16_t>(EmuPresentedFrame(), EmuPresentedFrame() + 320 * 240), screen);
    for (int i = 0; i < 320 * 240; i += 61) {
        ASSERT_EQ(screenSurface.back[i], 0);
        ASSERT_EQ(screenSurface.depth[i], 0xFFFF);
    }
}

// The depth clear of a frame is skipped while nothing has drawn with the
// depth test; every frame still starts with the depth buffer far.
TEST_F(Frames2D, EveryFrameStartsWithTheDepthBufferFar) {
    auto allFar = [] {
        for (int i = 0; i < 320 * 240; ++i)
            if (screenSurface.depth[i] != 0xFFFF) return false;
        return true;
    };
    const float quad[16] = {10, 10, 0, 0, 10, 50, 0, 0, 60, 50, 0, 0, 60, 10, 0, 0};
    for (int frame = 0; frame < 4; ++frame) {
        PresentFrame();
        ASSERT_TRUE(allFar()) << frame;
        if (frame % 2 == 0) continue;  // a frame drawn without the depth test
        RenderEnableDepthTest(1);
        RenderDrawPrimitives(6, 4, quad, 0, 0, 0, 0, 0);
        ASSERT_LT(screenSurface.depth[30 * 320 + 30], 0xFFFF) << frame;
    }
    PresentFrame();
    EXPECT_TRUE(allFar());
}

TEST_F(Frames2D, BackgroundPictureStartsEveryFrame) {
    const std::string path = WritePng("bg.png", 320, 240, [](int x, int y) -> std::vector<uint8_t> {
        return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 77, 255};
    });
    EngineString name(path.c_str());
    CapturedOutput captured;
    Loadbmp(name);
    EXPECT_EQ(captured.Take(), "Loadbmp\nPackrelling\nOK?\n");
    EXPECT_EQ(Back(200, 100), Rgb(200, 100, 77));  // drawn at once
    for (int frame = 0; frame < 2; ++frame) {
        DrawRect(0, 0, 320, 240, 0);
        PresentFrame();
        EXPECT_EQ(Back(200, 100), Rgb(200, 100, 77));
        EXPECT_EQ(Back(0, 239), Rgb(0, 239, 77));
    }
    // After the background is freed every frame starts black.
    ClearBackground();
    DrawRect(0, 0, 5, 5, 255);
    PresentFrame();
    EXPECT_EQ(CountNot(0), 0);

    // A missing picture: the three lines, no background, a black buffer.
    ASSERT_EQ(device->LoadOffscreenScreen(0, path.c_str()), 1);
    DrawRect(0, 0, 5, 5, 255);
    EngineString missing("no_such_background.bmp");
    CapturedOutput missingLog;
    Loadbmp(missing);
    const std::string out = missingLog.Take();
    EXPECT_NE(out.find("Loadbmp\nPackrelling\n"), std::string::npos);
    EXPECT_NE(out.find("failed\n"), std::string::npos);
    EXPECT_EQ(device->screens[0].height, 0);
    EXPECT_EQ(CountNot(0), 0);
    PresentFrame();
    EXPECT_EQ(CountNot(0), 0);
}

// The input device opened on the stand-in, whose buttons the test holds. It
// lives on the heap: a program end deletes inputDevice (in the death test's
// child), and the parent deletes it afterwards.
class StandInButtons {
public:
    StandInButtons() {
        EmuInputReset();
        ResetInputDeviceState();
        CapturedOutput quiet;
        device_->Open(0, nullptr, false);
        inputDevice = device_;
    }
    ~StandInButtons() {
        inputDevice = nullptr;
        device_->Close();
        delete device_;
        EmuInputReset();
        ResetInputDeviceState();
        AllowQuitCombo(1);
    }

private:
    InputDevice* device_ = new InputDevice();
};

// The joystick commands decode the button word as last read, and every
// presented frame reads it once.
TEST_F(Frames2D, EveryPresentedFrameReadsTheButtons) {
    StandInButtons buttons;
    EmuInputSetButtons(BUTTON_A | BUTTON_RIGHT);
    for (int frame = 0; frame < 3; ++frame) {
        const int reads = EmuInputButtonReads();
        PresentFrame();
        EXPECT_EQ(EmuInputButtonReads(), reads + 1);
        EXPECT_EQ(JoystickButton(0, 0), 1.0) << frame;
        EXPECT_EQ(JoystickButton(0, 1), 0.0) << frame;
        EXPECT_DOUBLE_EQ(JoystickAxisX(0), 1.0 / 32767) << frame;
        EXPECT_EQ(JoystickAxisY(0), 0.0) << frame;
    }
    EmuInputSetButtons(BUTTON_B | BUTTON_UP_LEFT);
    EXPECT_EQ(JoystickButton(0, 0), 1.0);  // not read before the next frame
    PresentFrame();
    double x = 9, y = 9, b0 = 9, b1 = 9;
    ReadJoystick(x, y, b0, b1);
    EXPECT_EQ(b0, 0.0);
    EXPECT_EQ(b1, 1.0);
    EXPECT_DOUBLE_EQ(JoystickAxisX(0), -1.0 / 32767);
    EXPECT_DOUBLE_EQ(JoystickAxisY(0), -1.0 / 32767);
    EmuInputSetButtons(0);
    PresentFrame();
    EXPECT_EQ(JoystickButton(0, 1), 0.0);
    EXPECT_EQ(JoystickAxisX(0), 0.0);
}

// Held on the device, the quit combination ends a program that does nothing
// but present frames.
TEST_F(Frames2D, BothVolumeButtonsEndTheProgram) {
    StandInButtons buttons;
    EmuInputSetButtons(BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN);
    AllowQuitCombo(0);
    const int presented = EmuPresentCount();
    for (int frame = 0; frame < 3; ++frame) PresentFrame();  // disabled: no effect
    EXPECT_EQ(EmuPresentCount(), presented + 3);
    AllowQuitCombo(1);
    EmuInputSetButtons(BUTTON_VOLUME_UP);  // one of the two
    PresentFrame();
    EXPECT_EQ(EmuPresentCount(), presented + 4);
    EmuInputSetButtons(BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN);
    EXPECT_PROGRAM_END(PresentFrame(), 0);
}

// ---------------------------------------------------------------------------

std::string Sprite4x4() {
    return Device2D::WritePng("four.png", 4, 4, [](int x, int y) -> std::vector<uint8_t> {
        return {static_cast<uint8_t>(x == 0 && y == 0 ? 0x80 : 255), 0, 255, 255};
    });
}

TEST_F(Loading2D, MissingSpriteFileMessageAndSlotState) {
    ASSERT_EQ(Load(Sprite4x4(), 6), 1.0);
    device->SetAnimFrameSize(6, 2, 2);
    EngineString missing("no_such_sprite.bmp");
    CapturedOutput captured;
    LOADSPRITE(missing, 6);
    const std::string out = captured.Take();
    const std::string message = "LOADSPRITE: failed to open file: no_such_sprite.bmp\n";
    ASSERT_NE(out.find(message), std::string::npos);
    EXPECT_EQ(out.find(message), out.rfind(message));  // once
    double w = 1, h = 1;
    GetSpriteSize(6, w, h);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(device->imageInfo[6].frameWidth, 2);
    // LoadAnimSprite: a missing file keeps the frame size, a present one sets it.
    {
        CapturedOutput quiet;
        LoadAnimSprite(missing, 6, 3, 3);
    }
    EXPECT_EQ(device->imageInfo[6].frameWidth, 2);
    EngineString present(Sprite4x4().c_str());
    const std::string given = present.Chars();
    LoadAnimSprite(present, 6, 1, 4);
    EXPECT_EQ(present.Chars(), given);  // its own copy is resolved
    EXPECT_EQ(device->imageInfo[6].frameWidth, 1);
    EXPECT_EQ(device->imageInfo[6].frameHeight, 4);
    // The quiet form prints nothing.
    CapturedOutput quietForm;
    EXPECT_EQ(LoadSpriteQuiet(missing, 6), 0.0);
    EXPECT_EQ(quietForm.Take().find("LOADSPRITE"), std::string::npos);
}

// A picture whose name finds no memory to be resolved in is not loaded, as
// a missing one: the command's line, the slot empty. With the memory there
// it loads.
TEST_F(Loading2D, APictureWithoutMemoryForItsNameIsNotLoaded) {
    const std::string path = Sprite4x4();
    EngineString name(path.c_str());
    CapturedOutput captured;
    double loaded;
    {
        AllocationMeter meter(0);
        loaded = LOADSPRITE(name, 6);
    }
    EXPECT_EQ(loaded, 0.0);
    EXPECT_EQ(captured.Take(), "LOADSPRITE: failed to open file: " + path + "\n");
    EXPECT_EQ(device->images[6].width, 0);
    EXPECT_EQ(LOADSPRITE(name, 6), 1.0);
    EXPECT_EQ(device->images[6].width, 4);
}

// LoadAnimSprite's copy of the name is the loader's own: without memory for
// it the sprite is not loaded, as a missing one (the line, the slot empty,
// the frame size as it was), and the program goes on. With the memory there
// it loads and sets the frame size.
TEST_F(Loading2D, AnAnimatedSpriteWithoutMemoryForItsNameIsNotLoaded) {
    const std::string path = Sprite4x4();
    EngineString name(path.c_str());
    ASSERT_EQ(LOADSPRITE(name, 6), 1.0);
    device->SetAnimFrameSize(6, 2, 2);
    CapturedOutput captured;
    {
        AllocationMeter meter(0);
        LoadAnimSprite(name, 6, 1, 4);
    }
    EXPECT_EQ(captured.Take(), "LOADSPRITE: failed to open file: " + path + "\n");
    EXPECT_EQ(device->images[6].width, 0);
    EXPECT_EQ(device->imageInfo[6].frameWidth, 2);
    EXPECT_EQ(name.Chars(), path);
    LoadAnimSprite(name, 6, 1, 4);
    EXPECT_EQ(device->images[6].width, 4);
    EXPECT_EQ(device->imageInfo[6].frameWidth, 1);
    EXPECT_EQ(device->imageInfo[6].frameHeight, 4);
}

TEST_F(Loading2D, NamesResolveInPlaceAndKeyColours) {
    const std::string dir = testing::TempDir() + "qor_case_test/";
    mkdir(dir.c_str(), 0755);
    const std::string path = Sprite4x4();
    std::rename(path.c_str(), (dir + "MixedCase.PNG").c_str());
    // Found whatever the letter case of the name.
    EngineString name((dir + "mixedcase.png").c_str());
    {
        CapturedOutput quiet;
        EXPECT_EQ(LOADSPRITE(name, 2), 1.0);
    }
    EXPECT_EQ(device->images[2].width, 4);
    // The transparent colour keys LOADSPRITE; the quiet form keys 0x8000ff.
    // A BMP of two pixels: 0x123456 and 0x8000ff (as 0xBBGGRR).
    const uint8_t bgr[6] = {0x12, 0x34, 0x56, 0x80, 0x00, 0xFF};
    const std::string bmp = dir + "two.bmp";
    ASSERT_EQ(SaveImageFile(bmp.c_str(), bgr, 2, 1, 2, 1, 0x01020300u), 1);
    SetTransparentColor(0x123456);
    EngineString again(bmp.c_str());
    EXPECT_EQ(LOADSPRITE(again, 2), 1.0);
    ASSERT_EQ(device->images[2].keyEnabled, 1);
    EXPECT_EQ(device->images[2].pixels[0], device->images[2].key);
    EXPECT_NE(device->images[2].pixels[1], device->images[2].key);
    EngineString quiet(bmp.c_str());
    EXPECT_EQ(LoadSpriteQuiet(quiet, 3), 1.0);
    ASSERT_EQ(device->images[3].keyEnabled, 1);
    EXPECT_EQ(device->images[3].pixels[1], device->images[3].key);
    EXPECT_NE(device->images[3].pixels[0], device->images[3].key);
}

TEST_F(Loading2D, OverlongNamesFailCleanly) {
    for (size_t length : {255u, 256u, 1023u, 1024u, 5000u}) {
        const std::string longName = testing::TempDir() + std::string(length, 'a') + ".bmp";
        EngineString name(longName.c_str());
        {
            CapturedOutput quiet;
            EXPECT_EQ(LOADSPRITE(name, 1), 0.0);
            LoadFont(name, 1);
            Loadbmp(name);
            CrossFadeBackground(name);
        }
        EXPECT_EQ(device->fonts[1].cellWidth, 8);  // the built-in font
    }
}

TEST_F(Loading2D, FontsFallBackToTheBuiltInFont) {
    EngineString missing("no_such_font.bmp");
    {
        CapturedOutput quiet;
        LoadFont(missing, 40);
    }
    EXPECT_EQ(currentFont, 31);
    EXPECT_EQ(device->fonts[31].cellWidth, 8);
    const std::string text = testing::TempDir() + "notapicture.bmp";
    std::ofstream(text) << "this is not a picture";
    EngineString name(text.c_str());
    {
        CapturedOutput quiet;
        LoadFont(name, 4);
    }
    EXPECT_EQ(currentFont, 4);
    EXPECT_EQ(device->fonts[4].cellWidth, 8);
    EXPECT_EQ(device->fonts[4].cellHeight, 8);
}

TEST_F(Loading2D, CrossFadeRunsItsFramesAndEndsOnTheNewBackground) {
    EngineString missing("no_such_fade.png");
    int presented = EmuPresentCount();
    {
        CapturedOutput quiet;
        CrossFadeBackground(missing);
    }
    EXPECT_EQ(EmuPresentCount(), presented);

    const std::string path = WritePng("fade.png", 320, 240, [](int, int) -> std::vector<uint8_t> {
        return {0, 0, 255, 255};
    });
    DrawRect(0, 0, 320, 240, 0x0000FF);  // the old picture: red
    SetFrameRate(60);
    const double start = device->ClockMs();
    EngineString name(path.c_str());
    CrossFadeBackground(name);
    const double took = device->ClockMs() - start;
    const int frames = EmuPresentCount() - presented;
    EXPECT_GE(took, 1500.0);
    EXPECT_LT(took, 1540.0);
    EXPECT_GE(frames, 89);
    EXPECT_LE(frames, 93);
    EXPECT_EQ(device->screens[0].width, 320);
    EXPECT_EQ(device->screens[1].height, 0);
    EXPECT_EQ(device->screens[2].height, 0);
    EXPECT_EQ(screenSurface.alpha, 0);
    EXPECT_EQ(device->alphaFactor, 1.0f);
    EXPECT_EQ(EmuPresentedFrame()[120 * 320 + 160], 0x001F);
    EXPECT_EQ(Back(5, 5), 0x001F);
}

}  // namespace
