// The world map's one-way arrows point the way the game lets an attack and a
// move go. The game takes a target only when the target's own list names the
// source, so of a link that only one of the two lists holds, one way is open
// and the other shut; the arrow must show the open one, as the help's key
// ("one way") says. The generator's plan of the arrows is held against the
// clicks the game handles, and the generated picture against the plan.
#include "game_fixture.h"

#include "game/turn_rules.h"
#include "graphics/rgba_buffer.h"
#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/map_symbols.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int W = 320, H = 240;

using Link = std::pair<int, int>;  // from, to

bool Lists(double t, double other) {
    for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1)
        if (NeighbourAt(t, j) == other) return true;
    return false;
}

// The links of the board that only one of the two lists holds, in both
// orders: the arrows must cover each of them once.
std::set<Link> OneWayPairs() {
    std::set<Link> pairs;
    for (double t = 0; t < TERRITORY_COUNT; t += 1)
        for (double j = 0; j < NEIGHBOUR_SLOTS; j += 1) {
            const double n = NeighbourAt(t, j);
            if (n != -1 && !Lists(n, t)) pairs.insert({static_cast<int>(t), static_cast<int>(n)});
        }
    return pairs;
}

bool IsInk(Rgb c) { return c == ONE_WAY_INK; }

// The pixels a plate is drawn over (the plates lie over the arrows' ends).
bool UnderAPlate(int x, int y) {
    for (double t = 0; t < TERRITORY_COUNT; t += 1) {
        const int px = static_cast<int>(TerritoryAt(t).x), py = static_cast<int>(TerritoryAt(t).y) + 1;
        if (x >= px && x < px + PLATE_W && y >= py && y < py + PLATE_H) return true;
    }
    return false;
}

class MapArrows : public GameTest {
protected:
    static bool Step(const char* step) { return stepState.EqualsCString(step) == 1; }

    // Whether the game takes `to` as the target of an attack (own 0: `to`
    // belongs to the other player) or a move from `from`: the source is
    // taken first, then the click on `to` decides.
    static bool Accepts(bool attack, int from, int to) {
        OwnAll(attack ? 1 : 0);
        Own({from}, 0, 3);
        SetPhase(attack ? "angreifen" : "verschieben", attack ? "fromattack" : "frommove");
        sourceTerritory = targetTerritory = -1;
        ClickOn(from);
        HandleMapClick();
        EXPECT_TRUE(Step(attack ? "toattack" : "tomove")) << from << " is no source";
        EXPECT_EQ(sourceTerritory, from);
        ClickOn(to);
        HandleMapClick();
        const bool taken = Step(attack ? "muchattack" : "muchmove") && targetTerritory == to;
        EXPECT_TRUE(taken || (Step(attack ? "toattack" : "tomove") && targetTerritory == -1));
        return taken;
    }
};

TEST_F(MapArrows, EachArrowPointsTheWayAnAttackAndAMoveCanGo) {
    const std::vector<OneWayArrow> plan = OneWayArrowPlan();
    std::set<Link> covered;
    for (const OneWayArrow& a : plan) {
        covered.insert({a.from, a.to});
        covered.insert({a.to, a.from});
        for (bool attack : {true, false}) {
            const char* what = attack ? "an attack" : "a move";
            EXPECT_TRUE(Accepts(attack, a.from, a.to)) << what << " along the arrow " << a.from << " -> " << a.to;
            EXPECT_FALSE(Accepts(attack, a.to, a.from)) << what << " against the arrow " << a.from << " -> " << a.to;
        }
    }
    EXPECT_EQ(plan.size(), 3u);
    const std::set<Link> oneWay = OneWayPairs();
    for (const Link& l : oneWay) EXPECT_EQ(covered.count(l), 1u) << "no arrow for " << l.first << " - " << l.second;
    EXPECT_EQ(covered.size(), 2 * oneWay.size());
}

// The symbol's head is at its tip: along a long arrow the ink is widest in
// the last pixels before the tip, and no wider than the shaft after the tail.
TEST_F(MapArrows, TheSymbolsHeadIsAtItsTip) {
    Canvas c(60, 30, SPRITE_KEY);
    DrawOneWayArrow(c, 10, 15, 50, 15);
    std::vector<int> width(60, 0);
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 30; ++y) width[static_cast<size_t>(x)] += IsInk(c.Get(x, y));
    int tail = 0, head = 0;
    for (int x = 10; x < 18; ++x) tail = std::max(tail, width[static_cast<size_t>(x)]);
    for (int x = 43; x <= 50; ++x) head = std::max(head, width[static_cast<size_t>(x)]);
    EXPECT_GT(tail, 0);
    EXPECT_GE(head, 2 * tail) << "the shaft is " << tail << " pixels wide, the head " << head;
}

// The generated map shows each planned arrow from its tail to its tip, where
// no plate lies over it, and no other arrow ink.
TEST_F(MapArrows, TheMapShowsThePlannedArrows) {
    RgbaBuffer picture;
    ASSERT_EQ(picture.LoadBmp("../img/world.bmp", -1), 1);
    ASSERT_EQ(picture.width, W);
    ASSERT_EQ(picture.height, H);
    Canvas planned(W, H, SPRITE_KEY);
    for (const OneWayArrow& a : OneWayArrowPlan()) {
        Canvas alone(W, H, SPRITE_KEY);
        DrawOneWayArrow(alone, a.tail.x, a.tail.y, a.tip.x, a.tip.y);
        planned.Paste(alone, 0, 0, SPRITE_KEY);
    }
    int shown = 0, missing = 0, stray = 0;
    std::string first;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = picture.pixels + (static_cast<size_t>(y) * W + x) * 4;
            const bool inPicture = IsInk(Rgb{p[0], p[1], p[2]});
            const bool inPlan = IsInk(planned.Get(x, y)) && !UnderAPlate(x, y);
            shown += inPicture && inPlan;
            if (inPicture == inPlan) continue;
            (inPlan ? missing : stray) += 1;
            if (first.empty()) first = std::to_string(x) + ", " + std::to_string(y);
        }
    EXPECT_GT(shown, 60);
    EXPECT_EQ(missing, 0) << "first difference at " << first;
    EXPECT_EQ(stray, 0) << "first difference at " << first;
}

}  // namespace
