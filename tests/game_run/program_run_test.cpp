// The real program run headless, driven by input scripts: what it shows
// (frames dumped by the script, checked by pixels against the layers the game
// draws over its pictures) and what it writes (the settings file). Every
// scripted game is first played in this process through the same handlers
// from the same seed, which gives the clicks to script and the layers each
// frame must show.
#include "game/screen_fixture.h"

#include "core/runtime.h"
#include "game/engine_calls.h"
#include "game/game_main.h"
#include "game/screens.h"
#include "game/turn_rules.h"
#include "graphics/image.h"
#include "graphics/rgba_buffer.h"
#include "support/program_environment.h"
#include "support/program_launcher.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

constexpr unsigned SEED = 4242;

struct Click {
    double x, y;
    std::string dump;  // frame to dump after the click, or empty
};

}  // namespace

class ProgramRun : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        std::filesystem::copy_file(saved_ + "/../qor", folder_ + "/qor");
    }

    // Runs the program with the script; its exit status. The program sees
    // only the settings named here, whatever this process's environment holds.
    int Run(const std::string& script, const std::string& extraEnv = "") {
        std::ofstream(folder_ + "/script.txt") << script;
        const std::string command =
            "cd '" + folder_ + "' && " + ProgramEnvironmentCommand() + "QOR_SEED=" + std::to_string(SEED) +
            " QOR_INPUT_SCRIPT=script.txt QOR_WATCHDOG=20 " + extraEnv + " " + Launcher() + "./qor > run.log 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string Launcher() {
        const std::string launcher = ProgramLauncher();
        return launcher.empty() ? "" : "'" + launcher + "' ";
    }

    std::string Log() { return ReadWholeFile(folder_ + "/run.log"); }

    // A dumped frame in RGB565, as the screen held it; empty when there is
    // no 320 x 240 picture of that name.
    Pixels Dump(const std::string& name) {
        RgbaBuffer picture;
        if (!picture.LoadPng((folder_ + "/" + name).c_str(), -1) || picture.width != 320 || picture.height != 240)
            return Pixels();
        Pixels frame(320 * 240);
        for (int i = 0; i < 320 * 240; ++i) {
            const uint8_t* p = picture.pixels + i * 4;
            frame[i] = ColorToRgb565(p[0] | (p[1] << 8) | (p[2] << 16));
        }
        return frame;
    }

    // A pixel of one of the game's full-screen pictures (0 when it has none there).
    static uint16_t PicturePixel(const char* name, int x, int y) {
        RgbaBuffer picture;
        if (!picture.LoadBmp(name, -1) && !picture.LoadPng(name, -1)) return 0;
        if (x >= picture.width || y >= picture.height) return 0;
        const uint8_t* p = picture.pixels + (static_cast<size_t>(y) * picture.width + x) * 4;
        return ColorToRgb565(p[0] | (p[1] << 8) | (p[2] << 16));
    }

    static bool ShowsPicture(const Pixels& frame, const char* name) {
        if (frame.size() != 320 * 240) return false;
        for (auto [x, y] : {std::pair{5, 5}, {160, 120}, {300, 60}, {40, 200}})
            if (frame[y * 320 + x] != PicturePixel(name, x, y)) return false;
        return true;
    }

    // Everything the game draws over the background for the current state.
    static Ink Layers() {
        return InkOf([] {
            if (TextIs(screenState, "startnachricht")) DrawMap();
            DrawCurrentScreen();
        });
    }

    // Whether the frame is the start menu in touch mode with that many
    // players and every other option as the game starts without settings.
    static bool ShowsStartMenu(const Pixels& frame, double players) {
        playerCount = players;
        diceOption = 2;
        bonusOption = 0;
        fogOption = 0;
        soundEnabled = 0;
        inputMode = 1;
        screenState = "startmenu";
        phaseState = stepState = "";
        return Shows(frame, Layers());
    }

    // The state the program has on entering the start menu in touch mode.
    void StartLikeTheProgram() {
        StartGameState();
        inputMode = 1;
        // Seeding mixes in the generator's last results; the program seeds
        // a generator that has never run.
        randomGenerator = IsaacState();
        SeedRandom(SEED);
        EnterStartMenu();
    }

    // One click here, remembered for the script with the layers it must show.
    void Play(double x, double y, bool dump = false) {
        cursorX = x;
        cursorY = y;
        HandleClick();
        Click click{x, y, ""};
        if (dump) {
            click.dump = "step" + std::to_string(clicks_.size()) + ".png";
            expected_[click.dump] = Layers();
        }
        clicks_.push_back(click);
    }

    // Splash, touch mode, the clicks, then the end through the quit request.
    std::string Script() const {
        std::ostringstream s;
        s << "press x\ntap 160 120 40\nwait 40 ms\n";
        for (const Click& c : clicks_) {
            // The touchscreen is sampled at most every 32 ms: a release shorter
            // than that can go unseen and merge two taps into one.
            s << "tap " << c.x << " " << c.y << " 40\nwait 40 ms\n";
            // The dump waits for the click's handler to present its frame.
            if (!c.dump.empty()) s << "wait 100 ms\ndump " << c.dump << "\n";
        }
        s << "quit\n";
        return s.str();
    }

    // Plays the remembered clicks in the program and checks every dump.
    void RunAndCompare() {
        std::filesystem::remove(folder_ + "/config.ini");
        ASSERT_EQ(Run(Script()), 0) << Log();
        for (const auto& [name, ink] : expected_) {
            const Pixels frame = Dump(name);
            int bad = 0, first = -1;
            for (const auto& [i, c] : ink)
                if (frame.empty() || frame[i] != c) {
                    bad += 1;
                    if (first < 0) first = i;
                }
            EXPECT_TRUE(Shows(frame, ink)) << name << " " << bad << " of " << ink.size() << " differ, first at "
                                           << first % 320 << "," << first / 320;
        }
    }

    void PlayNewGame(double players, bool fog) {
        static const double PLAYER_BUTTONS[6][2] = {{170, 50}, {170, 73}, {170, 96}, {210, 50}, {210, 73}, {210, 96}};
        Play(PLAYER_BUTTONS[static_cast<int>(players) - 1][0], PLAYER_BUTTONS[static_cast<int>(players) - 1][1]);
        Play(fog ? 200 : 200, fog ? 160 : 183);
        Play(230, 225, true);  // new game: hand-over of player 0
    }

    static double TroopsOf(double t) { return TerritoryAt(t).troops; }
    static bool Own(double t) { return TerritoryAt(t).owner == currentPlayer; }
    static bool Lists(double from, double to) {
        for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1)
            if (NeighbourAt(from, j) == to) return true;
        return false;
    }
    // The own territory with the most troops that lists an enemy (or -1).
    static double Frontier(double minTroops) {
        double best = -1;
        for (double t = 0; t < TERRITORY_COUNT; t += 1) {
            if (!Own(t) || TroopsOf(t) < minTroops) continue;
            bool enemy = false;
            for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1) {
                const double n = NeighbourAt(t, j);
                enemy = enemy || (n != -1 && !Own(n));
            }
            if (enemy && (best < 0 || TroopsOf(t) > TroopsOf(best))) best = t;
        }
        return best;
    }
    void PlayOn(double t, bool dump = false) { Play(TerritoryAt(t).x + 8, TerritoryAt(t).y + 6, dump); }

    // One click of a player who attacks whenever it can with everything, and
    // never moves; other players only place and pass.
    void PlayGreedy(double attacker) {
        if (TextIs(screenState, "waitplayer")) return Play(225, 175);
        if (TextIs(screenState, "startnachricht")) return Play(215, 160);
        if (TextIs(phaseState, "help")) return Play(215, 160);
        if (TextIs(phaseState, "setzen")) {
            double t = currentPlayer == attacker ? Frontier(0) : -1;
            // The others keep their troops away from the front.
            for (double i = 0; i < TERRITORY_COUNT && t < 0; i += 1) {
                bool front = false;
                for (double n = 0; n < TERRITORY_COUNT; n += 1)
                    front = front || (!Own(n) && (Lists(n, i) || Lists(i, n)));
                if (Own(i) && !front) t = i;
            }
            for (double i = 0; i < TERRITORY_COUNT && t < 0; i += 1)
                if (Own(i)) t = i;
            return PlayOn(t);
        }
        if (TextIs(stepState, "fromattack")) {
            const double t = currentPlayer == attacker ? Frontier(2) : -1;
            return t < 0 ? Play(300, 30) : PlayOn(t);
        }
        if (TextIs(stepState, "toattack")) {
            double weakest = -1;
            for (double t = 0; t < TERRITORY_COUNT; t += 1)
                if (!Own(t) && Lists(sourceTerritory, t) && (weakest < 0 || TroopsOf(t) < TroopsOf(weakest)))
                    weakest = t;
            return weakest < 0 ? Play(228, 230) : PlayOn(weakest);
        }
        if (TextIs(stepState, "muchattack") || TextIs(stepState, "muchmove")) {
            if (troopAmount < TroopsOf(sourceTerritory) - 1) return Play(276, 225);
            return Play(300, 230);
        }
        return Play(300, 30);  // the move phase: pass the turn
    }

    std::vector<Click> clicks_;
    std::map<std::string, Ink> expected_;
};

TEST_F(ProgramRun, SplashThenTouchChoiceThenStartMenu) {
    const std::string script =
        "wait 300 ms\ndump splash.png\n"
        "touch 100 100\nwait 100 ms\nuntouch\nwait 50 ms\ndump splash2.png\n"  // the splash ignores the touchscreen
        "press start\nwait 100 ms\ndump choice.png\n"
        "tap 160 120\nwait 100 ms\ndump menu.png\nquit\n";
    ASSERT_EQ(Run(script), 0) << Log();
    EXPECT_TRUE(ShowsPicture(Dump("splash.png"), "img/splash.png"));
    EXPECT_TRUE(ShowsPicture(Dump("splash2.png"), "img/splash.png"));
    EXPECT_TRUE(ShowsPicture(Dump("choice.png"), "img/touch.bmp"));
    const Pixels menu = Dump("menu.png");
    ASSERT_EQ(menu.size(), 320u * 240u);
    EXPECT_TRUE(ShowsStartMenu(menu, 1));
    // Touch mode draws no pointer.
    EXPECT_EQ(menu[121 * 320 + 161], PicturePixel("img/options.bmp", 161, 121));
}

// A settings file that is a FIFO, or one of 50,000 sections, neither stops
// the start: the splash shows and the options are read from the file.
TEST_F(ProgramRun, HostileSettingsFilesDoNotStopTheStart) {
    const std::string config = folder_ + "/config.ini";
    std::filesystem::remove(config);
    ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
    ASSERT_EQ(Run("wait 300 ms\ndump splash.png\nquit\n"), 0) << Log();
    EXPECT_TRUE(ShowsPicture(Dump("splash.png"), "img/splash.png"));

    std::filesystem::remove(config);
    {
        std::ofstream many(config, std::ios::binary);
        for (int i = 0; i < 50000; ++i) many << "[extra" << i << "]\r\nkey=value\r\n";
        many << "[config]\r\nplayercount=4\r\n";
    }
    const std::string script = "wait 300 ms\ndump splash.png\npress start\nwait 100 ms\n"
                               "tap 160 120\nwait 100 ms\ndump menu.png\nquit\n";
    ASSERT_EQ(Run(script), 0) << Log();
    EXPECT_TRUE(ShowsPicture(Dump("splash.png"), "img/splash.png"));
    EXPECT_TRUE(ShowsStartMenu(Dump("menu.png"), 4));  // as the file says; the other options as without one
}

TEST_F(ProgramRun, DpadChoiceWaitsForTheClickKeyAndDrawsThePointer) {
    const std::string script =
        "press x\nwait 50 ms\npress x\nwait 100 ms\ndump early.png\n"  // too soon after the splash
        "wait 1600 ms\npress x\nwait 100 ms\ndump menu.png\n"
        "hold left\nwait 40 frames\nrelease left\nwait 50 ms\ndump moved.png\nquit\n";
    ASSERT_EQ(Run(script), 0) << Log();
    EXPECT_TRUE(ShowsPicture(Dump("early.png"), "img/touch.bmp"));
    const Pixels menu = Dump("menu.png");
    EXPECT_TRUE(Shows(menu, SpriteInk(SPRITE_CURSOR, 160, 120)));
    const Pixels moved = Dump("moved.png");
    EXPECT_FALSE(Shows(moved, SpriteInk(SPRITE_CURSOR, 160, 120)));
    int found = -1;
    for (int x = 0; x < 160 && found < 0; ++x)
        if (Shows(moved, SpriteInk(SPRITE_CURSOR, x, 120))) found = x;
    // Held for 40 frames: one pixel a frame, two once held 30 polls.
    EXPECT_GE(found, 100);
    EXPECT_LE(found, 125);
}

TEST_F(ProgramRun, StartMenuWritesTheSettingsFileAndQuits) {
    const std::string script =
        "press x\ntap 160 120 40\nwait 40 ms\n"
        "tap 170 95 40\nwait 40 ms\ntap 15 185 40\nwait 40 ms\n"
        "tap 110 185 40\nwait 40 ms\ntap 200 160 40\nwait 40 ms\n"
        "tap 115 229 40\nwait 40 ms\ntap 20 185 40\nwait 40 ms\n"
        "wait 100 ms\ndump menu.png\ntap 20 225 40\nwait 40 ms\nwait 2000 ms\n";
    ASSERT_EQ(Run(script), 0) << Log();
    EXPECT_EQ(ReadWholeFile(folder_ + "/config.ini"), "[config]\r\nplayercount=3\r\ndices=3\r\nbonuses=1\r\nfog=1\r\nsfx=1\r\n");
    const Pixels menu = Dump("menu.png");
    for (auto [x, y] : {std::pair{171, 94}, {17, 182}, {109, 182}, {201, 159}})
        EXPECT_TRUE(Shows(menu, TextInk(1, "X", x, y))) << x << "," << y;
    EXPECT_TRUE(Shows(menu, SpriteInk(SPRITE_SOUND_ON, 107, 221)));
    EXPECT_TRUE(Shows(menu, SpriteInk(17, 257, 0)));
}

TEST_F(ProgramRun, NewGamesDealForSeveralPlayerCounts) {
    for (double players : {2.0, 3.0, 6.0}) {
        clicks_.clear();
        expected_.clear();
        StartLikeTheProgram();
        PlayNewGame(players, false);
        Play(225, 175, true);  // start: the recruitment message over the map
        Play(215, 160, true);  // ok: placement
        ASSERT_TRUE(TextIs(phaseState, "setzen"));
        std::vector<int> owned(6, 0);
        for (double t = 0; t < TERRITORY_COUNT; t += 1) owned[static_cast<int>(TerritoryAt(t).owner)] += 1;
        for (int p = 0; p < 6; ++p) EXPECT_EQ(owned[p] > 0, p < players) << players;
        RunAndCompare();
        EXPECT_TRUE(ShowsPicture(Dump("step2.png"), "img/player0.bmp")) << players;
    }
}

TEST_F(ProgramRun, ATurnPlacesAttacksGetsHelpMovesAndPasses) {
    StartLikeTheProgram();
    PlayNewGame(2, false);
    Play(225, 175);
    Play(215, 160, true);
    const double home = Frontier(0);
    ASSERT_GE(home, 0);
    while (TextIs(phaseState, "setzen")) PlayOn(home, PlayerAt(0).camp == 1);
    ASSERT_TRUE(TextIs(stepState, "fromattack"));
    Play(5, 40, true);  // help
    ASSERT_TRUE(TextIs(phaseState, "help"));
    Play(215, 160, true);  // back to the attack
    ASSERT_TRUE(TextIs(stepState, "fromattack"));
    PlayOn(home, true);
    ASSERT_TRUE(TextIs(stepState, "toattack"));
    while (!TextIs(stepState, "muchattack")) PlayGreedy(0);
    const double target = targetTerritory;
    while (troopAmount < TroopsOf(home) - 1) Play(276, 225);
    Play(300, 230, true);  // the battle, with the dice of the fixed seed
    EXPECT_TRUE(TextIs(phaseState, "angreifen") || TextIs(phaseState, "verschieben"));
    (void)target;
    while (TextIs(phaseState, "angreifen")) Play(300, 30, true);
    ASSERT_TRUE(TextIs(stepState, "frommove"));
    // A move between two own territories, when one lists the other.
    double from = -1, to = -1;
    for (double t = 0; t < TERRITORY_COUNT && from < 0; t += 1)
        for (double j = 0; j < NEIGHBOUR_SLOTS && Own(t) && TroopsOf(t) > 1; j += 1) {
            const double n = NeighbourAt(t, j);
            if (n != -1 && Own(n)) {
                from = t;
                to = n;
                break;
            }
        }
    if (from >= 0) {
        PlayOn(from, true);
        PlayOn(to, true);
        Play(276, 225, true);
        Play(300, 230, true);
    }
    Play(300, 30, true);  // pass the turn
    EXPECT_TRUE(TextIs(screenState, "waitplayer"));
    EXPECT_EQ(currentPlayer, 1);
    Play(225, 175, true);
    RunAndCompare();
    EXPECT_TRUE(ShowsPicture(Dump("step" + std::to_string(clicks_.size() - 2) + ".png"), "img/player1.bmp"));
}

TEST_F(ProgramRun, FogHidesWhatNoOwnTerritoryLists) {
    StartLikeTheProgram();
    PlayNewGame(3, true);
    Play(225, 175);
    Play(215, 160, true);
    ASSERT_EQ(fogOption, 1);
    int hidden = 0;
    for (double t = 0; t < TERRITORY_COUNT; t += 1) hidden += NumberAt(fogVisible, t) == 0;
    EXPECT_GT(hidden, 0);
    RunAndCompare();
    const Pixels frame = Dump("step" + std::to_string(clicks_.size() - 1) + ".png");
    for (double t = 0; t < TERRITORY_COUNT; t += 1)
        if (NumberAt(fogVisible, t) == 0) {
            EXPECT_TRUE(Shows(frame, TextInk(FONT_NEUTRAL, "?", TerritoryAt(t).x + 3, TerritoryAt(t).y))) << t;
        }
}

TEST_F(ProgramRun, AWholeGameReachesTheWinnerScreen) {
    StartLikeTheProgram();
    PlayNewGame(2, false);
    for (int i = 0; i < 4000 && !TextIs(screenState, "winner"); ++i) {
        PlayGreedy(0);
    }
    ASSERT_TRUE(TextIs(screenState, "winner")) << screenState.Chars() << "/" << phaseState.Chars() << "/"
                                           << stepState.Chars() << " player " << currentPlayer << " owns "
                                           << CountTerritoriesOf(0) << " source " << sourceTerritory;
    EXPECT_EQ(winningPlayer, 0);
    const size_t winnerClick = clicks_.size() - 1;
    clicks_.back().dump = "winner.png";
    Play(20, 225, true);  // back to the start menu
    EXPECT_TRUE(TextIs(screenState, "startmenu"));
    RunAndCompare();
    EXPECT_TRUE(ShowsPicture(Dump("winner.png"), "img/player0win.bmp")) << winnerClick;
    EXPECT_TRUE(ShowsPicture(Dump("step" + std::to_string(clicks_.size() - 1) + ".png"), "img/options.bmp") ||
                Shows(Dump("step" + std::to_string(clicks_.size() - 1) + ".png"), Layers()));
}

// The same script and seed make the same run on any machine, however busy:
// the whole program lives in virtual time, so every frame, the settings file
// and the sound it writes are the same, byte for byte, in every run.
TEST_F(ProgramRun, AWholeScriptedGameIsTheSameInEveryRun) {
    StartLikeTheProgram();
    Play(115, 229);  // sound on: the battles wait for their cues
    PlayNewGame(2, false);
    for (int i = 0; i < 4000 && !TextIs(screenState, "winner"); ++i) PlayGreedy(0);
    ASSERT_TRUE(TextIs(screenState, "winner"));
    struct Result {
        std::map<std::string, std::string> frames;
        std::string settings, sound;
    } runs[2];
    for (int run = 0; run < 2; ++run) {
        const std::string frames = folder_ + "/frames" + std::to_string(run);
        std::filesystem::create_directory(frames);
        std::filesystem::remove(folder_ + "/config.ini");
        ASSERT_EQ(Run(Script(), "QOR_DUMP_DIR=" + frames + " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw"), 0)
            << Log();
        for (const auto& entry : std::filesystem::directory_iterator(frames))
            runs[run].frames[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
        runs[run].settings = ReadWholeFile(folder_ + "/config.ini");
        runs[run].sound = ReadWholeFile(folder_ + "/sound.raw");
    }
    const Result& first = runs[0];
    const Result& second = runs[1];
    EXPECT_GT(first.frames.size(), clicks_.size());
    ASSERT_EQ(first.frames.size(), second.frames.size());
    for (const auto& [name, bytes] : first.frames) {
        const auto other = second.frames.find(name);
        ASSERT_NE(other, second.frames.end()) << name;
        EXPECT_TRUE(!bytes.empty() && bytes == other->second) << name;
    }
    EXPECT_NE(first.settings.find("sfx=1"), std::string::npos);
    EXPECT_EQ(first.settings, second.settings);
    EXPECT_NE(first.sound.find_first_not_of('\0'), std::string::npos);  // the cues were heard
    EXPECT_TRUE(first.sound == second.sound) << first.sound.size() << " and " << second.sound.size() << " bytes";
}

// The README's headless line as a new user types it at the checkout's top:
// the program is build/qor and enters build/ at its start, while the script
// and the dump folder, which does not exist yet, are named from where it
// was started. Every frame and the script's dump land there.
TEST_F(ProgramRun, TheReadmeHeadlessLineDumpsWhereItWasStarted) {
    const std::string build = folder_ + "/build";
    ASSERT_TRUE(std::filesystem::create_directory(build));
    std::filesystem::rename(folder_ + "/qor", build + "/qor");
    for (const char* name : {"img", "font", "sfx"})
        ASSERT_EQ(symlink((saved_ + "/../" + name).c_str(), (build + "/" + name).c_str()), 0);
    std::ofstream(folder_ + "/my.script") << "wait 500 ms\ndump end.png\nquit\n";
    const std::string command = "cd '" + folder_ + "' && " + ProgramEnvironmentCommand() +
                                "QOR_WATCHDOG=20 QOR_INPUT_SCRIPT=my.script QOR_DUMP_DIR=frames QOR_SEED=1 " +
                                Launcher() + "build/qor > run.log 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
    EXPECT_EQ(Log().find("qor stand-in: cannot"), std::string::npos) << Log();
    EXPECT_TRUE(ShowsPicture(Dump("frames/end.png"), "img/splash.png")) << Log();
    size_t frames = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/frames"))
        frames += entry.path().filename().string().rfind("frame_", 0) == 0;
    EXPECT_GE(frames, 2u);
    for (size_t n = 1; n <= frames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frames/frame_%05zu.png", n);
        EXPECT_EQ(Dump(name).size(), 320u * 240u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(build + "/frames"));
}
