// The game's screens on a real 2D device: a game fixture with the screen
// opened, the generated resources loaded as the game loads them, and a fresh
// working folder (the resources linked in) so the settings file each test
// writes starts absent. Frames are checked by pixels: what a drawing puts on
// plain paper must stand unchanged in the frame.
#pragma once

#include "game_fixture.h"
#include "graphics/opengl_spectrel.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

using Pixels = std::vector<uint16_t>;
using Ink = std::map<int, uint16_t>;  // pixel index -> RGB565

class ScreenTest : public GameTest {
public:
    void SetUp() override;
    void TearDown() override;

    static Pixels BackBuffer();
    static Pixels PresentedFrame();
    // Fills the back buffer with the paper colour.
    static void Paper();
    // The pixels `draw` changes on plain paper (the back buffer is left as paper).
    static Ink InkOf(const std::function<void()>& draw);
    // The whole current screen drawn on plain paper.
    static Pixels DrawnScreen();
    static bool Shows(const Pixels& frame, const Ink& ink);
    static bool AllPaper(const Pixels& frame);

    // Ink of text in a font, of a number, of a sprite.
    static Ink TextInk(double font, const char* text, double x, double y);
    static Ink SpriteInk(double slot, double x, double y);

    std::string folder_;
    std::string saved_;  // the tests' own working folder

private:
    OpenGLSpectrel* device_ = nullptr;
};

std::string ReadWholeFile(const std::string& path);
