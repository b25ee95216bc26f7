/*
 * The screen fixture opens a 320 by 240 graphics device, moves into a fresh test folder holding
 * symbolic links to img, font and sfx, loads the game resources and fills the back buffer with
 * paper. TearDown undoes these steps in reverse order. Ink is measured by drawing on paper and
 * keeping each pixel that differs from PAPER, so a pixel drawn in exactly the paper colour is not
 * seen as ink.
 */
#include "screen_fixture.h"

#include "game/engine_calls.h"
#include "game/game_main.h"
#include "game/screens.h"
#include "graphics/screen.h"
#include "platform/desktop/emu_control.h"
#include "support/test_folder.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Every drawing is measured against this colour; the tests also compare against it as the literal
// 0x1234.
constexpr uint16_t PAPER = 0x1234;
constexpr int PIXEL_COUNT = 320 * 240;

std::string CurrentFolder() {
    char cwd[4096];
    // If getcwd fails the result is empty, and TearDown then skips changing back.
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

// Another test's open settings file must neither leak in nor be saved here.
void ForgetSettingsFile() {
    iniFile.modified = 0;
    OpenIniFile(EngineString(""));
}

}  // namespace

void ScreenTest::SetUp() {
    GameTest::SetUp();
    device_ = new OpenGLSpectrel();
    graphicsDevice = device_;
    // A failed ASSERT returns from SetUp at once, leaving the later steps undone.
    ASSERT_EQ(device_->InitGraphics(nullptr, 320, 240, 0, 0, 0, 1), 1);

    saved_ = CurrentFolder();
    // The resources stand beside the program, one folder above the tests'.
    const std::string resources = saved_ + "/..";
    folder_ = NewTestFolder("screens");
    ASSERT_FALSE(folder_.empty());
    for (const char* name : {"img", "font", "sfx"})
        ASSERT_EQ(symlink((resources + "/" + name).c_str(), (folder_ + "/" + name).c_str()), 0);
    // The working folder changes only after the links exist, so relative resource paths such as
    // img/... resolve through them when the resources load.
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    ForgetSettingsFile();
    LoadGameResources();
    Paper();
}

void ScreenTest::TearDown() {
    ForgetSettingsFile();
    if (!saved_.empty()) {
        // The tests' own folder is entered again before the test folder is removed.
        EXPECT_EQ(chdir(saved_.c_str()), 0);
    }
    // Links are removed, never followed.
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    // The global pointer is cleared before the device is deleted, so it never points at a freed
    // device.
    graphicsDevice = nullptr;
    delete device_;
    GameTest::TearDown();
}

Pixels ScreenTest::BackBuffer() { return Pixels(screenSurface.back, screenSurface.back + PIXEL_COUNT); }

Pixels ScreenTest::PresentedFrame() {
    const uint16_t* frame = EmuPresentedFrame();
    // Without a presented frame the result is empty, and Shows then rejects it by its size.
    return frame ? Pixels(frame, frame + PIXEL_COUNT) : Pixels();
}

void ScreenTest::Paper() {
    graphicsDevice->FreeOffscreenScreen(0);
    FillScreenRect(&screenSurface, 0, 0, 320, 240, PAPER);
}

// Paper is laid both before and after the drawing, so one measurement leaves nothing behind for
// the next.
Ink ScreenTest::InkOf(const std::function<void()>& draw) {
    Paper();
    draw();
    Ink ink;
    const Pixels back = BackBuffer();
    for (int i = 0; i < PIXEL_COUNT; ++i)
        if (back[i] != PAPER) ink[i] = back[i];
    Paper();
    return ink;
}

Pixels ScreenTest::DrawnScreen() {
    Paper();
    DrawCurrentScreen();
    return BackBuffer();
}

bool ScreenTest::Shows(const Pixels& frame, const Ink& ink) {
    // An empty ink never counts as shown, so a drawing that prints nothing cannot pass by default.
    if (ink.empty() || frame.size() != PIXEL_COUNT) return false;
    for (const auto& [index, colour] : ink)
        if (frame[index] != colour) return false;
    return true;
}

bool ScreenTest::AllPaper(const Pixels& frame) {
    for (uint16_t p : frame)
        if (p != PAPER) return false;
    return true;
}

Ink ScreenTest::TextInk(double font, const char* text, double x, double y) {
    return InkOf([=] {
        SelectFont(font);
        PrintText(EngineString(text), x, y);
    });
}

Ink ScreenTest::SpriteInk(double slot, double x, double y) {
    return InkOf([=] { DrawSprite(slot, x, y); });
}

std::string ReadWholeFile(const std::string& path) {
    // A file that cannot be opened gives an empty string; the contents are read in binary, 4096
    // bytes at a time.
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}
