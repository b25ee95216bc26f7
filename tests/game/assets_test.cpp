// The generated pictures, fonts and sounds, checked where the build put them
// (beside the program, one folder above the tests' working folder): each file
// the game loads reads with the engine's own readers at the size the game
// draws it, its buttons stand exactly on the game's hit boxes, sprites are
// transparent in the device's transparent colour, fonts in black, and the
// sound cues are plain 16-bit PCM WAV files that SDL reads.
#include "colour_measure.h"

#include "game/board.h"
#include "game/game_state.h"
#include "graphics/font.h"
#include "graphics/rgba_buffer.h"
#include "support/program_launcher.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/test_folder.h"

namespace {

const std::string ROOT = "../";
constexpr int SPRITE_KEY = 0x8000ff;  // the device's transparent colour, 0xBBGGRR
constexpr int NO_KEY = -1;
// WCAG's contrast for the parts of a graphic a viewer must make out.
constexpr double TIP_CONTRAST = 3.0;

std::string Path(const std::string& name) { return ROOT + name; }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

struct Px {
    int r, g, b, a;
    bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

Px At(const RgbaBuffer& p, int x, int y) {
    const uint8_t* q = p.pixels + (static_cast<size_t>(y) * p.width + x) * 4;
    return Px{q[0], q[1], q[2], q[3]};
}

// Loads a picture as the game does: BMP first, then PNG.
bool Load(RgbaBuffer* p, const std::string& name, int key) {
    return p->LoadBmp(Path(name).c_str(), key) == 1 || p->LoadPng(Path(name).c_str(), key) == 1;
}

struct PictureSize {
    std::string name;
    int width, height;
};

std::vector<PictureSize> Pictures() {
    std::vector<PictureSize> list = {
        {"img/splash.png", 320, 240}, {"img/touch.bmp", 320, 240},  {"img/options.bmp", 320, 240},
        {"img/world.bmp", 320, 240},  {"img/mouse.bmp", 11, 16},    {"img/dialog.bmp", 146, 178},
        {"img/dialog3.bmp", 105, 47}, {"img/dialog4.bmp", 105, 47}, {"img/dialog5.bmp", 23, 19},
        {"img/button.bmp", 19, 15},   {"img/sound.bmp", 17, 17},    {"img/nosound.bmp", 17, 17},
        {"smalfont.bmp", 128, 96},
    };
    for (int k = 1; k <= 3; ++k) list.push_back({"img/min" + std::to_string(k) + ".bmp", 16, 16});
    for (int p = 0; p < 6; ++p) {
        const std::string n = std::to_string(p);
        list.push_back({"img/playersmall" + n + ".bmp", 35, 35});
        list.push_back({"img/player" + n + ".bmp", 320, 240});
        list.push_back({"img/player" + n + "win.bmp", 320, 240});
        list.push_back({"img/playercount" + std::to_string(p + 1) + ".bmp", 60, 104});
    }
    for (int f = 0; f <= 6; ++f) list.push_back({"font/map" + std::to_string(f) + ".bmp", 128, 96});
    return list;
}

const char* const CUES[10] = {"cancel", "click", "newgame", "nextmove", "startround",
                              "attack", "defend", "exit",    "endround", "won"};

// A button drawn for exactly the inclusive box x1..x2 x y1..y2: light top and
// left edges, dark bottom and right edges, and all round it, just outside,
// something that is neither (or the picture's end).
// Pixels for which `covered` says true belong to another button drawn over
// this one (the game's boxes of neighbouring territories meet or overlap).
void ExpectButton(const RgbaBuffer& p, int x1, int x2, int y1, int y2, const std::string& what,
                  const std::function<bool(int, int)>& covered = [](int, int) { return false; }) {
    SCOPED_TRACE(what);
    int darkX = x2;
    while (darkX > x1 && covered(darkX, y2)) --darkX;
    const Px light = At(p, x1, y1), dark = At(p, darkX, y2);
    EXPECT_GT(light.r + light.g + light.b, dark.r + dark.g + dark.b + 90);
    auto edge = [&](int x, int y, const Px& colour, const char* which) {
        if (covered(x, y)) return;
        EXPECT_EQ(At(p, x, y), colour) << which << " edge at " << x << ", " << y;
    };
    for (int x = x1; x < x2; ++x) edge(x, y1, light, "top");
    for (int y = y1; y < y2; ++y) edge(x1, y, light, "left");
    for (int x = x1 + 1; x <= x2; ++x) edge(x, y2, dark, "bottom");
    for (int y = y1 + 1; y <= y2; ++y) edge(x2, y, dark, "right");
    auto outside = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= p.width || y >= p.height || covered(x, y)) return;
        const Px q = At(p, x, y);
        EXPECT_FALSE(q.a != 0 && (q == light || q == dark)) << "the button reaches past its box at " << x << ", " << y;
    };
    for (int x = x1 - 1; x <= x2 + 1; ++x) outside(x, y1 - 1), outside(x, y2 + 1);
    for (int y = y1; y <= y2; ++y) outside(x1 - 1, y), outside(x2 + 1, y);
}

struct Box {
    const char* picture;
    int originX, originY;  // where the game draws the picture
    int x1, x2, y1, y2;    // the game's hit box on the screen
};

TEST(Assets, EveryPictureLoadsWithTheEngineReadersAtItsSize) {
    for (const PictureSize& ps : Pictures()) {
        SCOPED_TRACE(ps.name);
        RgbaBuffer p;
        ASSERT_TRUE(Load(&p, ps.name, NO_KEY)) << "missing or unreadable: " << Path(ps.name);
        EXPECT_EQ(p.width, ps.width);
        EXPECT_EQ(p.height, ps.height);
    }
}

// The boxes the game hit-tests and the pictures that draw them.
std::vector<Box> HitBoxes() {
    return {
        {"img/options.bmp", 0, 0, 10, 37, 221, 233},    // quit
        {"img/options.bmp", 0, 0, 214, 252, 221, 233},  // new game
        {"img/player0win.bmp", 0, 0, 10, 37, 221, 233},
        {"img/player5win.bmp", 0, 0, 10, 37, 221, 233},
        {"img/player0.bmp", 0, 0, 197, 254, 153, 198},  // start the turn
        {"img/player0.bmp", 0, 0, 7, 29, 222, 234},     // back to the start menu
        {"img/player4.bmp", 0, 0, 197, 254, 153, 198},
        {"img/player4.bmp", 0, 0, 7, 29, 222, 234},
        {"img/world.bmp", 0, 0, 0, 10, 35, 45},          // help
        {"img/dialog.bmp", 88, 58, 207, 224, 156, 168},  // ok of recruitment and help
        {"img/dialog3.bmp", 214, 192, 220, 236, 223, 236},  // cancel
        {"img/dialog3.bmp", 214, 192, 253, 262, 218, 231},  // minus
        {"img/dialog3.bmp", 214, 192, 268, 284, 218, 231},  // plus
        {"img/dialog3.bmp", 214, 192, 296, 312, 223, 236},  // ok
        {"img/dialog5.bmp", 295, 27, 295, 317, 27, 45},     // end of phase
        {"img/button.bmp", 165, 46, 165, 183, 46, 60},      // an option button
        {"img/sound.bmp", 107, 221, 107, 123, 221, 237},
        {"img/nosound.bmp", 107, 221, 107, 123, 221, 237},
    };
}

// Every territory's hit box: x .. x + 16, y + 1 .. y + 12 of its count.
std::vector<Box> TerritoryBoxes() {
    InitGameTables();
    InitBoard();
    std::vector<Box> boxes;
    for (int t = 0; t < 49; ++t) {
        const int x = static_cast<int>(TerritoryAt(t).x), y = static_cast<int>(TerritoryAt(t).y);
        boxes.push_back({"img/world.bmp", 0, 0, x, x + 16, y + 1, y + 12});
    }
    return boxes;
}

}  // namespace

TEST(Assets, ButtonsStandOnTheGamesHitBoxes) {
    for (const Box& b : HitBoxes()) {
        RgbaBuffer p;
        ASSERT_TRUE(Load(&p, b.picture, NO_KEY)) << b.picture;
        ExpectButton(p, b.x1 - b.originX, b.x2 - b.originX, b.y1 - b.originY, b.y2 - b.originY,
                     std::string(b.picture) + " box " + std::to_string(b.x1) + ".." + std::to_string(b.x2));
    }
    // The plate under each troop count is the territory's box; where the
    // boxes of two territories meet or overlap, the later one lies on top.
    const std::vector<Box> territories = TerritoryBoxes();
    RgbaBuffer map;
    ASSERT_TRUE(Load(&map, "img/world.bmp", NO_KEY));
    for (size_t t = 0; t < territories.size(); ++t) {
        const Box& b = territories[t];
        auto covered = [&](int x, int y) {
            for (size_t u = 0; u < territories.size(); ++u) {
                const Box& o = territories[u];
                const bool inside = x >= o.x1 && x <= o.x2 && y >= o.y1 && y <= o.y2;
                if (u != t && inside && (u > t || !(x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2))) return true;
            }
            return false;
        };
        ExpectButton(map, b.x1, b.x2, b.y1, b.y2, TerritoryAt(static_cast<double>(t)).name.Chars(), covered);
    }
    // Every hand-over screen carries both buttons of the first.
    for (int p = 1; p < 6; ++p) {
        RgbaBuffer a, c;
        ASSERT_TRUE(Load(&a, "img/player0.bmp", NO_KEY));
        ASSERT_TRUE(Load(&c, "img/player" + std::to_string(p) + ".bmp", NO_KEY));
        EXPECT_EQ(At(a, 197, 153), At(c, 197, 153));
        EXPECT_EQ(At(a, 7, 222), At(c, 7, 222));
    }
}

TEST(Assets, SpritesAreTransparentInTheDevicesColourAndOpaqueWhereTheyDraw) {
    struct Probe {
        const char* name;
        int clearX, clearY;  // a pixel that must not be drawn
        int solidX, solidY;  // a pixel that must be
    };
    const Probe probes[] = {
        {"img/mouse.bmp", 10, 0, 0, 0},
        {"img/min1.bmp", 0, 0, 8, 9},    {"img/min2.bmp", 0, 0, 8, 9},     {"img/min3.bmp", 0, 0, 8, 9},
        {"img/dialog.bmp", 0, 0, 73, 59}, {"img/dialog.bmp", 145, 177, 73, 170},
        {"img/dialog3.bmp", 0, 0, 52, 23}, {"img/dialog4.bmp", 104, 46, 52, 23},
        {"img/playercount1.bmp", 0, 0, 30, 52},
    };
    for (const Probe& pr : probes) {
        SCOPED_TRACE(pr.name);
        RgbaBuffer p;
        ASSERT_TRUE(Load(&p, pr.name, SPRITE_KEY));
        EXPECT_EQ(At(p, pr.clearX, pr.clearY).a, 0);
        EXPECT_EQ(At(p, pr.solidX, pr.solidY).a, 255);
    }
    // Pictures that fill their box have no transparent pixel at all.
    for (const char* name : {"img/playersmall0.bmp", "img/button.bmp", "img/dialog5.bmp", "img/sound.bmp"}) {
        RgbaBuffer p;
        ASSERT_TRUE(Load(&p, name, SPRITE_KEY));
        for (int i = 0; i < p.width * p.height; ++i) ASSERT_EQ(p.pixels[i * 4 + 3], 255) << name << " pixel " << i;
    }
}

// The click lands on the pointer sprite's corner: that pixel is the arrow's
// tip, the brightest and the only one of the top row, and it stands out from
// the face of every button it can point at.
TEST(Assets, ThePointersTipIsTheClickPointAndShowsOnEveryButton) {
    RgbaBuffer p;
    ASSERT_TRUE(Load(&p, "img/mouse.bmp", SPRITE_KEY));
    const Px tip = At(p, 0, 0);
    ASSERT_EQ(tip.a, 255);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const Px q = At(p, x, y);
            if (q.a == 0) continue;
            EXPECT_LE(q.r + q.g + q.b, tip.r + tip.g + tip.b) << x << ", " << y;
            if (y == 0 && x > 0) {
                EXPECT_FALSE(q == tip) << "a second tip at " << x;
            }
        }
    std::vector<Box> boxes = HitBoxes();
    for (const Box& b : TerritoryBoxes()) boxes.push_back(b);
    for (const Box& b : boxes) {
        RgbaBuffer picture;
        ASSERT_TRUE(Load(&picture, b.picture, NO_KEY));
        // The face just inside the button's top-left edge, where the tip
        // enters it.
        const Px face = At(picture, b.x1 - b.originX + 1, b.y1 - b.originY + 1);
        EXPECT_GE(ContrastRatio({tip.r, tip.g, tip.b}, {face.r, face.g, face.b}), TIP_CONTRAST)
            << b.picture << " box " << b.x1 << ".." << b.x2 << ", " << b.y1 << ".." << b.y2;
    }
}

TEST(Assets, FontsHold128CellsOf8By12OnTransparentBlack) {
    for (int f = 0; f <= 7; ++f) {
        const std::string name = f == 7 ? "smalfont.bmp" : "font/map" + std::to_string(f) + ".bmp";
        SCOPED_TRACE(name);
        FontRecord font;
        ASSERT_EQ(LoadFontFile(&font, Path(name).c_str(), 0), 1);
        EXPECT_EQ(font.cellWidth, 8);
        EXPECT_EQ(font.cellHeight, 12);
        EXPECT_EQ(font.glyphCount, 128);
        RgbaBuffer p;
        ASSERT_EQ(p.LoadBmp(Path(name).c_str(), 0), 1);
        // 'H' has its top-left pixel set and the one beside it clear; its
        // body starts on the cell's third row and third column.
        const int hx = ('H' % 16) * 8 + 2, hy = ('H' / 16) * 12 + 2;
        EXPECT_EQ(At(p, hx, hy).a, 255);
        EXPECT_EQ(At(p, hx + 1, hy).a, 0);
        EXPECT_EQ(At(p, hx - 1, hy).a, 0);
        // Every cell's first two columns stay clear: a text printed at x
        // starts at x + 2, as the pictures' faces expect.
        for (int ch = 33; ch < 127; ++ch)
            for (int y = 0; y < 12; ++y)
                for (int x : {0, 1})
                    EXPECT_EQ(At(p, (ch % 16) * 8 + x, (ch / 16) * 12 + y).a, 0) << "'" << static_cast<char>(ch) << "'";
        // The space and the control characters draw nothing.
        for (int ch : {0, 31, 32})
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 8; ++x) EXPECT_EQ(At(p, (ch % 16) * 8 + x, (ch / 16) * 12 + y).a, 0);
    }
}

TEST(Assets, WorldMapHasAPlateUnderEveryTroopCountAndLeavesTheGamesBandsClear) {
    InitGameTables();
    InitBoard();
    RgbaBuffer p;
    ASSERT_TRUE(Load(&p, "img/world.bmp", NO_KEY));
    for (int t = 0; t < 49; ++t) {
        const int x = static_cast<int>(TerritoryAt(t).x), y = static_cast<int>(TerritoryAt(t).y);
        // The digits go to x+2..x+13, y+2..y+10: a dark plate lies under all of it.
        for (int j = y + 2; j <= y + 10; ++j)
            for (int i = x + 2; i <= x + 13; ++i) {
                const Px q = At(p, i, j);
                ASSERT_LT(q.r + q.g + q.b, 100) << TerritoryAt(t).name.Chars() << " at " << i << ", " << j;
            }
    }
    // Under the prompt and amount dialogs and round the end button: sea
    // only (blue stronger than red and green), no land.
    const int bands[][4] = {{216, 316, 194, 236}, {296, 318, 27, 46}};
    for (const auto& b : bands)
        for (int y = b[2]; y <= b[3]; ++y)
            for (int x = b[0]; x <= b[1]; ++x) {
                const Px q = At(p, x, y);
                ASSERT_TRUE(q.b > q.r && q.b > q.g) << "land at " << x << ", " << y;
            }
}

TEST(Assets, SoundCuesArePlain16BitPcmWavFilesSdlReads) {
    std::vector<std::vector<uint8_t>> seen;
    for (const char* cue : CUES) {
        const std::string name = Path(std::string("sfx/") + cue + ".wav");
        SCOPED_TRACE(name);
        const std::vector<uint8_t> f = ReadFile(name);
        ASSERT_GT(f.size(), 44u);
        auto u32 = [&](size_t at) { return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24; };
        auto u16 = [&](size_t at) { return static_cast<uint32_t>(f[at] | f[at + 1] << 8); };
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
        EXPECT_EQ(u32(4), f.size() - 8);
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32(16), 16u);
        EXPECT_EQ(u16(20), 1u);  // PCM
        const uint32_t channels = u16(22), rate = u32(24), bits = u16(34);
        EXPECT_EQ(bits, 16u);
        EXPECT_EQ(u32(28), rate * channels * 2);
        EXPECT_EQ(u16(32), channels * 2);
        EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
        EXPECT_EQ(u32(40), f.size() - 44);
        const double seconds = static_cast<double>(u32(40)) / (rate * channels * 2);
        EXPECT_GT(seconds, 0.02);
        EXPECT_LE(seconds, 1.5);
        // The game waits for the battle cues before it shows the result.
        if (std::string(cue) == "attack" || std::string(cue) == "defend") {
            EXPECT_LE(seconds, 0.4);
        }
        int peak = 0;
        for (size_t i = 44; i + 1 < f.size(); i += 2) {
            const int s = static_cast<int16_t>(f[i] | f[i + 1] << 8);
            peak = std::max(peak, std::abs(s));
        }
        EXPECT_GT(peak, 4000) << "too quiet to hear";
        SDL_AudioSpec spec;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        ASSERT_NE(SDL_LoadWAV(name.c_str(), &spec, &buffer, &length), nullptr) << SDL_GetError();
        EXPECT_EQ(spec.format, AUDIO_S16LSB);
        EXPECT_EQ(length, u32(40));
        SDL_FreeWAV(buffer);
        for (const auto& other : seen) EXPECT_NE(other, f) << "two cues sound the same";
        seen.push_back(f);
    }
}

TEST(Assets, TheGeneratorWritesTheSameBytesOnEveryRun) {
    const std::string generator = ROOT + "tools/assetgen/assetgen";
    if (access(generator.c_str(), X_OK) != 0) GTEST_SKIP() << "no generator at " << generator;
    const std::string folder = NewTestFolder("assets");
    ASSERT_FALSE(folder.empty());
    const char* dir = folder.c_str();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string launcher = ProgramLauncher();
        if (launcher.empty())
            execl(generator.c_str(), generator.c_str(), dir, static_cast<char*>(nullptr));
        else
            execl(launcher.c_str(), launcher.c_str(), generator.c_str(), dir, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> names;
    for (const PictureSize& ps : Pictures()) names.push_back(ps.name);
    for (const char* cue : CUES) names.push_back(std::string("sfx/") + cue + ".wav");
    for (const std::string& n : names) {
        const std::vector<uint8_t> built = ReadFile(Path(n)), again = ReadFile(std::string(dir) + "/" + n);
        EXPECT_FALSE(again.empty()) << n;
        EXPECT_EQ(built, again) << n << " differs between two runs";
        std::remove((std::string(dir) + "/" + n).c_str());
    }
    for (const char* sub : {"/img", "/font", "/sfx", ""}) rmdir((std::string(dir) + sub).c_str());
}
