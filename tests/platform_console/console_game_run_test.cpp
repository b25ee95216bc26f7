// The console build of the whole program on the stand-ins: qor, with the
// console's hardware played by console_hardware (the blitter, the vertical
// sync, the buttons and the touchscreen), runs a scripted start, and every
// frame the display registers name after a flip is the frame the desktop
// build's qor presents in the same run from the same seed.
#include "console_fixture.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/runtime.h"
#include "game/board.h"
#include "game/game_main.h"
#include "game/game_state.h"
#include "graphics/image.h"
#include "graphics/rgba_buffer.h"
#include "input_sound/input_device.h"
#include "support/test_folder.h"

namespace {

constexpr unsigned SEED = 4242;
constexpr int SCREEN_LAST_ROW = 239;

struct Tap {
    int x, y;
};

// The taps of a scripted start: the touchscreen chosen, two players without
// fog, a new game, the hand-over and the recruitment message, then the first
// player's placements until the attack begins. The same game is played here
// first (no device is open in this process, so nothing is drawn), which
// tells where the first player's troops can go for this seed.
std::vector<Tap> PlanTaps() {
    std::vector<Tap> taps{{160, 120}};
    const auto play = [&taps](double x, double y) {
        cursorX = x;
        cursorY = y;
        HandleClick();
        taps.push_back({static_cast<int>(x), static_cast<int>(y)});
    };
    StartGameState();
    inputMode = 1;
    // The program seeds a generator that has never run.
    randomGenerator = IsaacState();
    SeedRandom(SEED);
    EnterStartMenu();
    play(170, 73);   // two players
    play(200, 183);
    play(230, 225);  // new game: the hand-over to the first player
    play(225, 175);  // start: the recruitment message
    play(215, 160);  // ok: placement
    double home = -1;
    for (double t = 0; t < TERRITORY_COUNT && home < 0; t += 1)
        if (TerritoryAt(t).owner == currentPlayer) home = t;
    for (int i = 0; i < 100 && TextIs(phaseState, "setzen"); ++i) play(TerritoryAt(home).x + 8, TerritoryAt(home).y + 6);
    return taps;
}

// The desktop stand-in's input script for the taps.
std::string DesktopScript(const std::vector<Tap>& taps) {
    std::ostringstream s;
    s << "press start\n";
    for (const Tap& t : taps) s << "tap " << t.x << " " << t.y << " 40\nwait 40 ms\n";
    s << "wait 100 ms\nquit\n";
    return s.str();
}

// The console hardware's steps for the same taps: Start is held until the
// program first reads the touchscreen (the splash is gone), each tap is made
// with the raw values the mirror calibration maps to its pixel, and once the
// program has handled the last one both volume buttons end it.
std::string ConsoleSteps(const std::vector<Tap>& taps) {
    std::ostringstream s;
    s << "buttons " << BUTTON_START << "\nawait-touch 1\nbuttons 0\n";
    for (const Tap& t : taps) s << "tap " << t.x << " " << SCREEN_LAST_ROW - t.y << "\n";
    s << "settle\nbuttons " << (BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN) << "\n";
    return s.str();
}

std::vector<uint16_t> PngFrame(const std::string& path) {
    RgbaBuffer picture;
    if (!picture.LoadPng(path.c_str(), -1) || picture.width != 320 || picture.height != 240) return {};
    std::vector<uint16_t> frame(320 * 240);
    for (size_t i = 0; i < frame.size(); ++i) {
        const uint8_t* p = picture.pixels + i * 4;
        frame[i] = ColorToRgb565(p[0] | (p[1] << 8) | (p[2] << 16));
    }
    return frame;
}

std::vector<uint16_t> RawFrame(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    std::vector<uint16_t> frame(bytes.size() / 2);
    if (!bytes.empty()) std::memcpy(frame.data(), bytes.data(), bytes.size());
    return frame;
}

std::string FrameName(int number, const char* suffix) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.%s", number, suffix);
    return name;
}

int Status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

class ConsoleGameRun : public ConsoleTest {
protected:
    // A folder holding a copy of `program` (its own folder is where it looks
    // for the game's files and the menu program) and the console build's
    // pictures, fonts and sounds.
    std::string ProgramFolder(const char* name, const std::string& program) {
        const std::string folder = folder_ + "/" + name;
        mkdir(folder.c_str(), 0700);
        mkdir((folder + "/frames").c_str(), 0700);
        std::ifstream in(program, std::ios::binary);
        std::ofstream(folder + "/qor", std::ios::binary) << in.rdbuf();
        chmod((folder + "/qor").c_str(), 0700);
        std::string resources = QOR_CONSOLE_QOR;
        resources.erase(resources.rfind('/'));
        for (const char* file : {"img", "font", "sfx", "smalfont.bmp"})
            symlink((resources + "/" + file).c_str(), (folder + "/" + file).c_str());
        char real[PATH_MAX];
        return realpath(folder.c_str(), real) ? real : folder;
    }

    void MakeStandIns() {
        MakeMemory();
        close(MakeFifo("/dev/GPIO"));
        close(MakeFifo("/dev/touchscreen/wm97xx"));
        WriteFile("/etc/pointercal", "65536 0 0 0 -65536 15663104 65536");
        WriteScript("/sbin/insmod", "echo \"$@\" > '" + Path("/insmod.log") + "'\n: > '" + Path("/dev/mmuhack") + "'\n");
        MakeFolders("/mnt/sd/");
    }
};

// Without the console's memory (no "/dev/mem" among the stand-ins, or a
// device node in its place, which a test build refuses) there is no screen:
// the program says what failed and ends with a failure status, where it
// would otherwise wait for ever for buttons it never reads. Only a hang
// reaches the guard.
TEST_F(ConsoleGameRun, WithoutTheConsolesMemoryTheProgramSaysSoAndEnds) {
    constexpr int GUARD_SECONDS = 60;
    const std::string console = ProgramFolder("console", QOR_CONSOLE_QOR);
    WriteFile("/dev/mmuhack", "");
    for (const char* memory : {"", "/dev/null"}) {
        unlink(Path("/dev/mem").c_str());
        if (*memory) {
            ASSERT_EQ(symlink(memory, Path("/dev/mem").c_str()), 0);
        }
        const std::string run = "cd '" + console + "' && env SDL_AUDIODRIVER=dummy timeout -k 10 " +
                                std::to_string(GUARD_SECONDS) + " " + ConsoleProgram("./qor") + " > run.log 2>&1";
        const int status = Status(std::system(run.c_str()));
        const std::string log = ReadWholeFile(console + "/run.log");
        EXPECT_EQ(status, 1) << "dev/mem: \"" << memory << "\"\n" << log;
        EXPECT_NE(log.find("qor: cannot open the screen: /dev/mem cannot be opened or mapped\n"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("Init OK"), std::string::npos) << log;
    }
}

TEST_F(ConsoleGameRun, AScriptedStartShowsTheDesktopBuildsFrames) {
    const std::string reference = QOR_DESKTOP_REFERENCE;
    if (reference.empty()) GTEST_SKIP() << "no desktop build to compare with (QOR_CONSOLE_REFERENCE)";

    std::vector<Tap> taps;
    {
        const std::string empty = NewTestFolder("plan");
        char saved[PATH_MAX];
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        ASSERT_EQ(chdir(empty.c_str()), 0);  // no settings file
        taps = PlanTaps();
        ASSERT_EQ(chdir(saved), 0);
    }
    ASSERT_TRUE(TextIs(stepState, "fromattack")) << phaseState.Chars() << "/" << stepState.Chars();

    const std::string desktop = ProgramFolder("desktop", reference + "/qor");
    std::ofstream(desktop + "/script.txt") << DesktopScript(taps);
    const std::string desktopRun = "cd '" + desktop + "' && env QOR_HEADLESS=1 SDL_AUDIODRIVER=dummy QOR_SEED=" +
                                   std::to_string(SEED) + " QOR_INPUT_SCRIPT=script.txt QOR_DUMP_DIR=frames " +
                                   ConsoleProgram("./qor") + " > run.log 2>&1";
    ASSERT_EQ(Status(std::system(desktopRun.c_str())), 0) << ReadWholeFile(desktop + "/run.log");

    MakeStandIns();
    const std::string console = ProgramFolder("console", QOR_CONSOLE_QOR);
    ASSERT_EQ(symlink("/bin/sh", (console + "/gp2xmenu.pge").c_str()), 0);
    std::ofstream(console + "/record.sh") << "printf '%s %s\\n' \"$0\" \"$PWD\" > menu-started.txt\n";
    std::ofstream(console + "/steps.txt") << ConsoleSteps(taps);
    const std::string consoleRun = "cd '" + console + "' && env SDL_AUDIODRIVER=dummy QOR_SEED=" +
                                   std::to_string(SEED) + " " + ConsoleProgram(QOR_CONSOLE_HARDWARE) + " '" +
                                   Path("/dev/mem") + "' --gpio '" + Path("/dev/GPIO") + "' --touch '" +
                                   Path("/dev/touchscreen/wm97xx") +
                                   "' --steps steps.txt --frames frames --stdin record.sh -- " +
                                   ConsoleProgram("./qor") + " > run.log 2>&1";
    ASSERT_EQ(Status(std::system(consoleRun.c_str())), 0) << ReadWholeFile(console + "/run.log");

    // The program ended through the program end, which loaded the module and
    // handed the console to its menu program.
    EXPECT_EQ(ReadWholeFile(console + "/menu-started.txt"), "gp2xmenu.gpe " + console + "\n");
    EXPECT_EQ(ReadWholeFile(Path("/insmod.log")), "mmuhack.o\n");

    int frames = 0;
    while (std::ifstream(desktop + "/frames/" + FrameName(frames + 1, "png")).good()) ++frames;
    EXPECT_GT(frames, static_cast<int>(taps.size()));
    for (int n = 1; n <= frames; ++n) {
        const std::vector<uint16_t> expected = PngFrame(desktop + "/frames/" + FrameName(n, "png"));
        const std::vector<uint16_t> shown = RawFrame(console + "/frames/" + FrameName(n, "raw"));
        ASSERT_EQ(expected.size(), static_cast<size_t>(320 * 240)) << n;
        ASSERT_EQ(shown.size(), expected.size()) << "frame " << n << " of " << frames << " not shown\n"
                                                 << ReadWholeFile(console + "/run.log");
        int differ = 0, first = -1;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != expected[i]) {
                ++differ;
                if (first < 0) first = static_cast<int>(i);
            }
        EXPECT_EQ(differ, 0) << "frame " << n << ": first at " << first % 320 << "," << first / 320;
    }
    EXPECT_FALSE(std::ifstream(console + "/frames/" + FrameName(frames + 1, "raw")).good())
        << "the console showed more frames than the desktop's " << frames;
}

}  // namespace
