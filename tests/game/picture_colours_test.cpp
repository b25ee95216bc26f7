// The colours of the generated pictures, measured: the six players' inks stay
// apart from each other for normal vision and the common colour blindnesses,
// read on every ground the game prints them on, and are the colours of the
// players' portraits and soldiers; no region's land looks like a player's ink.
#include "colour_measure.h"

#include "game/board.h"
#include "game/game_state.h"
#include "graphics/rgba_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string ROOT = "../";

// CIEDE2000 differences: about 2 is the least a viewer notices; 10 and more
// reads as another colour at a glance.
constexpr double INKS_APART = 25;              // two players, normal vision
constexpr double INKS_APART_COLOUR_BLIND = 12;  // two players, one kind of cone missing
constexpr double LAND_APART = 18;              // a region's land and a player's ink
constexpr double LAND_APART_COLOUR_BLIND = 8;
// WCAG's contrast for small text.
constexpr double TEXT_CONTRAST = 4.5;

bool Load(RgbaBuffer* p, const std::string& name) {
    const std::string path = ROOT + name;
    return p->LoadBmp(path.c_str(), -1) == 1 || p->LoadPng(path.c_str(), -1) == 1;
}

Colour At(const RgbaBuffer& p, int x, int y) {
    const uint8_t* q = p.pixels + (static_cast<size_t>(y) * p.width + x) * 4;
    return Colour{q[0], q[1], q[2]};
}

bool Same(Colour a, Colour b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string Name(Colour c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The ink of player p: the colour of the top-left pixel of 'H' in the font the
// game gives the player.
Colour PlayerInk(int p) {
    RgbaBuffer font;
    if (!Load(&font, "font/map" + std::to_string(p + 1) + ".bmp")) return Colour{-1, -1, -1};
    return At(font, ('H' % 16) * 8 + 2, ('H' / 16) * 12 + 2);
}

int CountOf(const RgbaBuffer& p, Colour c) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) n += Same(At(p, x, y), c);
    return n;
}

// The land colour of a region on the world map: the middle value of each
// channel over the land around its troop counts (sea, coasts, borders and
// the plates are darker or bluer and stay a minority).
Colour RegionLand(const RgbaBuffer& map, int region) {
    std::vector<int> r, g, b;
    for (int t = 0; t < 49; ++t) {
        const Territory& ter = TerritoryAt(t);
        if (static_cast<int>(ter.region) != region) continue;
        const int x0 = static_cast<int>(ter.x), y0 = static_cast<int>(ter.y);
        for (int y = y0 - 6; y <= y0 + 19; ++y)
            for (int x = x0 - 6; x <= x0 + 22; ++x) {
                if (x < 0 || y < 0 || x >= 320 || y >= 240) continue;
                if (x >= x0 - 1 && x <= x0 + 17 && y >= y0 && y <= y0 + 13) continue;
                const Colour c = At(map, x, y);
                if (c.r < 50) continue;
                r.push_back(c.r), g.push_back(c.g), b.push_back(c.b);
            }
    }
    auto middle = [](std::vector<int>& v) {
        if (v.empty()) return -1;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return Colour{middle(r), middle(g), middle(b)};
}

}  // namespace

// Reference pairs of Sharma, Wu and Dalal's CIEDE2000 data set.
TEST(ColourMeasure, MatchesTheReferenceDifferences) {
    struct Pair {
        Lab p, q;
        double expected;
    } pairs[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425}, {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{50, 2.5, 0}, {50, 3.1736, 0.5854}, 1.0000},         {{50, -1, 2}, {50, 0, 0}, 2.3669},
        {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},    {{50, 2.5, 0}, {50, 0, -2.5}, 4.3065},
        {{2.0776, 0.0795, -1.135}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    for (const Pair& p : pairs) EXPECT_NEAR(DeltaE2000(p.p, p.q), p.expected, 0.0001);
    EXPECT_NEAR(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    // Red against green or olive, far apart to most eyes, come close without
    // green or red cones; blue and yellow stay apart for those eyes.
    const Colour red{200, 60, 40}, green{80, 140, 40}, scarlet{230, 40, 40}, olive{130, 110, 60};
    const Colour blue{40, 80, 220}, yellow{230, 210, 60};
    EXPECT_GT(DeltaE2000(red, green), 30);
    EXPECT_GT(DeltaE2000(scarlet, olive), 30);
    EXPECT_LT(DeltaE2000(AsSeenWith(red, Vision::Deuteranopia), AsSeenWith(green, Vision::Deuteranopia)), 5);
    EXPECT_LT(DeltaE2000(AsSeenWith(scarlet, Vision::Protanopia), AsSeenWith(olive, Vision::Protanopia)), 8);
    EXPECT_GT(DeltaE2000(AsSeenWith(blue, Vision::Deuteranopia), AsSeenWith(yellow, Vision::Deuteranopia)), 40);
    EXPECT_TRUE(Same(AsSeenWith(red, Vision::Normal), red));
}

TEST(PictureColours, PlayerInksStayApartAlsoForColourBlindEyes) {
    std::vector<Colour> inks;
    for (int p = 0; p < 6; ++p) inks.push_back(PlayerInk(p));
    for (Vision v : ALL_VISIONS)
        for (int i = 0; i < 6; ++i)
            for (int j = i + 1; j < 6; ++j) {
                const double d = DeltaE2000(AsSeenWith(inks[i], v), AsSeenWith(inks[j], v));
                EXPECT_GE(d, v == Vision::Normal ? INKS_APART : INKS_APART_COLOUR_BLIND)
                    << "players " << i + 1 << " and " << j + 1 << " with " << VisionName(v);
            }
}

TEST(PictureColours, PlayerInksReadOnEveryGroundTheGamePrintsThemOn) {
    struct Ground {
        const char* picture;
        int x, y;
    } grounds[] = {
        {"img/world.bmp", 205, 74},  // the plate of a troop count
        {"img/world.bmp", 39, 5},    // the player header
        {"img/world.bmp", 242, 12},  // the phase header
        {"img/world.bmp", 4, 40},    // the help button
        {"img/dialog.bmp", 20, 40},  // recruitment and help
        {"img/dialog3.bmp", 80, 14}, // the troop amount
        {"img/dialog4.bmp", 50, 24}, // placement prompt
    };
    for (const Ground& g : grounds) {
        RgbaBuffer p;
        ASSERT_TRUE(Load(&p, g.picture)) << g.picture;
        const Colour ground = At(p, g.x, g.y);
        for (int k = 0; k < 6; ++k)
            EXPECT_GE(ContrastRatio(PlayerInk(k), ground), TEXT_CONTRAST)
                << "player " << k + 1 << " on " << g.picture << " at " << g.x << ", " << g.y << " " << Name(ground);
    }
}

TEST(PictureColours, PortraitsAndSoldiersWearTheirPlayersInk) {
    RgbaBuffer count;
    ASSERT_TRUE(Load(&count, "img/playercount6.bmp"));
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE("player " + std::to_string(p + 1));
        const Colour ink = PlayerInk(p);
        RgbaBuffer small, handOver, winner;
        ASSERT_TRUE(Load(&small, "img/playersmall" + std::to_string(p) + ".bmp"));
        ASSERT_TRUE(Load(&handOver, "img/player" + std::to_string(p) + ".bmp"));
        ASSERT_TRUE(Load(&winner, "img/player" + std::to_string(p) + "win.bmp"));
        // Enough pixels of the ink for the soldier's coat and helmet.
        EXPECT_GE(CountOf(small, ink), 60);
        EXPECT_GE(CountOf(handOver, ink), 400);
        EXPECT_GE(CountOf(winner, ink), 400);
        EXPECT_GE(CountOf(count, ink), 40);
        for (int q = 0; q < 6; ++q) {
            if (q == p) continue;
            EXPECT_EQ(CountOf(small, PlayerInk(q)), 0) << "the ink of player " << q + 1;
        }
    }
}

TEST(PictureColours, NoRegionsLandLooksLikeAPlayersInk) {
    InitGameTables();
    InitBoard();
    RgbaBuffer map;
    ASSERT_TRUE(Load(&map, "img/world.bmp"));
    for (int region = 0; region < 6; ++region) {
        const Colour land = RegionLand(map, region);
        ASSERT_GE(land.r, 0);
        for (int p = 0; p < 6; ++p)
            for (Vision v : ALL_VISIONS)
                EXPECT_GE(DeltaE2000(AsSeenWith(land, v), AsSeenWith(PlayerInk(p), v)),
                          v == Vision::Normal ? LAND_APART : LAND_APART_COLOUR_BLIND)
                    << "region " << region << " " << Name(land) << " and player " << p + 1 << " with "
                    << VisionName(v);
    }
}
