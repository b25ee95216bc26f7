// The dashed links of the world map: a dash lies on the sea or on the land of
// a territory the link belongs to, never across a third territory's land,
// where it would read as a link of that one. The land of each territory is
// the generator's own map of it; the dashes are the link ink's pixels of the
// generated picture.
#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/map_symbols.h"

#include "game/board.h"
#include "game/game_state.h"
#include "graphics/rgba_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int W = 320, H = 240;
// Dashes are four pixels on, two off: within one link the next dash is at
// most this far, and a dash that begins beside the plate the link leaves
// (the plates are drawn over the links' ends) at most this far from it.
constexpr int DASH_GAP = 3;

struct Map {
    std::vector<bool> ink;   // the link ink
    std::vector<int> owner;  // the territory whose land the pixel is, -1 for the sea
};

bool LoadMap(const std::string& path, Map* m) {
    RgbaBuffer picture;
    if (picture.LoadBmp(path.c_str(), -1) != 1 || picture.width != W || picture.height != H) return false;
    m->ink.assign(W * H, false);
    for (int i = 0; i < W * H; ++i) {
        const uint8_t* p = picture.pixels + static_cast<size_t>(i) * 4;
        m->ink[static_cast<size_t>(i)] = p[0] == LINK_INK.r && p[1] == LINK_INK.g && p[2] == LINK_INK.b;
    }
    m->owner = WorldLandOwners();
    return m->owner.size() == static_cast<size_t>(W * H);
}

bool NearPlate(int territory, int x, int y) {
    const Territory& t = TerritoryAt(territory);
    const int px = static_cast<int>(t.x), py = static_cast<int>(t.y) + 1;
    return x >= px - DASH_GAP && x <= px + PLATE_W - 1 + DASH_GAP && y >= py - DASH_GAP &&
           y <= py + PLATE_H - 1 + DASH_GAP;
}

// Every dash on a territory's land, with the dashes it continues into on that
// land, must reach that territory's own plate: a line that crosses the land
// (in one side, out of the other) does not. The first problem, or "".
std::string StrayDash(const Map& m) {
    std::vector<bool> seen(W * H, false);
    for (int start = 0; start < W * H; ++start) {
        const int t = m.owner[static_cast<size_t>(start)];
        if (!m.ink[static_cast<size_t>(start)] || t < 0 || seen[static_cast<size_t>(start)]) continue;
        std::vector<int> run{start};
        seen[static_cast<size_t>(start)] = true;
        bool reachesPlate = false;
        for (size_t k = 0; k < run.size(); ++k) {
            const int x = run[k] % W, y = run[k] / W;
            reachesPlate = reachesPlate || NearPlate(t, x, y);
            for (int dy = -DASH_GAP; dy <= DASH_GAP; ++dy)
                for (int dx = -DASH_GAP; dx <= DASH_GAP; ++dx) {
                    const int nx = x + dx, ny = y + dy, n = ny * W + nx;
                    if (nx < 0 || ny < 0 || nx >= W || ny >= H || seen[static_cast<size_t>(n)]) continue;
                    if (!m.ink[static_cast<size_t>(n)] || m.owner[static_cast<size_t>(n)] != t) continue;
                    seen[static_cast<size_t>(n)] = true;
                    run.push_back(n);
                }
        }
        if (!reachesPlate)
            return "a link crosses the land of " + std::string(TerritoryAt(t).name.Chars()) + " at " +
                   std::to_string(start % W) + ", " + std::to_string(start / W);
    }
    return "";
}

class PictureLinks : public ::testing::Test {
protected:
    void SetUp() override {
        InitGameTables();
        InitBoard();
    }
};

TEST_F(PictureLinks, NoDashLiesOnTheLandOfAThirdTerritory) {
    Map m;
    ASSERT_TRUE(LoadMap("../img/world.bmp", &m));
    EXPECT_GT(std::count(m.ink.begin(), m.ink.end(), true), 500) << "the map draws its links";
    EXPECT_EQ(StrayDash(m), "");
}

// The check finds a link drawn straight from plate to plate across others'
// land, as the map once drew them: Yellow 3 to Yellow 9 crosses Yellow 10,
// Yellow 4 to Yellow 8 crosses Yellow 9.
TEST_F(PictureLinks, TheCheckFindsALinkAcrossAThirdTerritory) {
    const int links[][2] = {{23, 29}, {24, 28}};
    for (const auto& link : links) {
        Map m;
        ASSERT_TRUE(LoadMap("../img/world.bmp", &m));
        const Territory& a = TerritoryAt(link[0]);
        const Territory& b = TerritoryAt(link[1]);
        for (const MapPoint& p : LinePoints(static_cast<int>(a.x) + 8, static_cast<int>(a.y) + 7,
                                            static_cast<int>(b.x) + 8, static_cast<int>(b.y) + 7))
            m.ink[static_cast<size_t>(p.y * W + p.x)] = true;
        EXPECT_NE(StrayDash(m), "") << a.name.Chars() << " to " << b.name.Chars();
    }
}

}  // namespace
