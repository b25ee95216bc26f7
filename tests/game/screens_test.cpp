// The map screen, the screen dispatch and the dialogs, drawn on the 2D device
// and checked by pixels.
#include "screen_fixture.h"

#include "game/dialogs.h"
#include "game/engine_calls.h"
#include "game/screens.h"

#include <set>

namespace {

// Two numbers printed in a font as the two digits of a count.
Ink DigitsInk(double font, double tens, double ones, double x, double y) {
    // The second number is printed 6 pixels to the right of the first, and the tens may run to
    // more than one digit: 123 is printed as 12 and 3.
    return ScreenTest::InkOf([=] {
        SelectFont(font);
        PrintNumber(tens, x, y);
        PrintNumber(ones, x + 6, y);
    });
}

Ink CountInk(double t) {
    const Territory& territory = TerritoryAt(t);
    // For 25 troops ones is 5 and tens is (25 - 5) / 10 = 2; the font is the owner plus 2, so
    // owner 3 prints in font 5.
    const double ones = static_cast<int>(territory.troops) % 10;
    return DigitsInk(territory.owner + 2, (territory.troops - ones) / 10, ones, territory.x, territory.y);
}

// The fog mark is a "?" in the neutral font, 3 pixels right of the territory's position.
Ink FogInk(double t) { return ScreenTest::TextInk(FONT_NEUTRAL, "?", TerritoryAt(t).x + 3, TerritoryAt(t).y); }

// Phase and step are cleared so that only the screen's own layer is drawn.
void OnScreen(const char* screen) {
    screenState = screen;
    phaseState = "";
    stepState = "";
}

}  // namespace

using MapScreen = ScreenTest;

TEST_F(MapScreen, CountsAreTwoDigitsSixPixelsApartInTheOwnersFont) {
    struct Case {
        double value, tens, ones;
    } cases[] = {{7, 0, 7}, {42, 4, 2}, {123, 12, 3}, {0, 0, 0}, {10, 1, 0}};
    for (const Case& c : cases) {
        // The last argument 3 gives font 5, matching CountInk's rule of owner plus 2; the value
        // 123 splits into 12 and 3.
        const Ink drawn = InkOf([&] { DrawTroopCount(c.value, 100, 80, 3); });
        EXPECT_EQ(drawn, DigitsInk(5, c.tens, c.ones, 100, 80)) << c.value;
    }
}

TEST_F(MapScreen, WithoutFogEveryCountShowsWithPortraitFrameAndHeader) {
    currentPlayer = 2;
    Own({0, 10, 20}, 2, 7);
    Own({30}, 4, 13);
    const Pixels frame = DrawnScreen();
    for (double t = 0; t < TERRITORY_COUNT; t += 1) EXPECT_TRUE(Shows(frame, CountInk(t))) << t;
    EXPECT_TRUE(Shows(frame, SpriteInk(3, 1, 1)));  // portrait of player 2
    const uint16_t red = ColorToRgb565(static_cast<uint32_t>(NumberAt(playerColors, 2)));
    // The four corners, the middle of the right edge, and the points (20, 36) and (36, 20) all
    // carry the current player's colour.
    for (int i : {0, 319, 239 * 320, 239 * 320 + 319, 120 * 320 + 319, 36 * 320 + 20, 20 * 320 + 36})
        EXPECT_EQ(frame[i], red) << i;
    // Font 4 is the font of the current player 2 (player plus 2).
    EXPECT_TRUE(Shows(frame, TextInk(4, "?", 2, 36)));
    const char* letters[6] = {"P", "l", "a", "y", "e", "r"};
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(Shows(frame, TextInk(4, letters[k], 38 + 6 * k, 0))) << letters[k];
    // The header prints 3 while currentPlayer is 2.
    EXPECT_TRUE(Shows(frame, TextInk(4, "3", 76, 0)));
}

TEST_F(MapScreen, FogShowsOwnAndListedNeighboursOnly) {
    fogOption = 1;
    currentPlayer = 0;
    Own({5}, 0, 4);
    const Pixels frame = DrawnScreen();
    // Territory 5 itself and the territories it lists as neighbours: 3, 4, 6, 7, 8 and 36.
    const std::set<int> seen = {5, 3, 4, 6, 7, 8, 36};
    for (int t = 0; t < 49; ++t) {
        EXPECT_EQ(NumberAt(fogVisible, t), seen.count(t) ? 1 : 0) << t;
        EXPECT_TRUE(Shows(frame, seen.count(t) ? CountInk(t) : FogInk(t))) << t;
    }

    // The list of the own territory decides: 7 does not list 5.
    OwnAll(1);
    // Now player 0 owns only 7, so 5 shows fog even though 5 lists 7.
    Own({7}, 0, 2);
    const Pixels other = DrawnScreen();
    EXPECT_EQ(NumberAt(fogVisible, 5), 0);
    EXPECT_TRUE(Shows(other, FogInk(5)));
    EXPECT_TRUE(Shows(other, CountInk(7)));
}

TEST_F(MapScreen, GoodsFillTheBottomRowFirst) {
    struct Case {
        double goods1, goods2, goods3;
        std::vector<std::vector<double>> sprites;  // sprite, x, y
    } cases[] = {
        {0, 0, 0, {}},
        {1, 0, 0, {{7, 6, 219}}},
        {1, 1, 1, {{7, 6, 219}, {8, 24, 219}, {9, 6, 201}}},
        {0, 2, 2, {{8, 6, 219}, {8, 24, 219}, {9, 42, 219}, {9, 6, 201}}},
        {2, 2, 1, {{7, 6, 219}, {7, 24, 219}, {8, 42, 219}, {8, 6, 201}, {9, 24, 201}}},
    };
    // Goods fill the bottom row at y 219 (x 6, 24, 42) before the row at y 201, using sprites 7, 8
    // and 9 for goods1, goods2 and goods3 in that order; for example 2, 2, 1 gives 7, 7, 8 below
    // and 8, 9 above.
    for (const Case& c : cases) {
        Player& p = PlayerAt(0);
        p.goods1 = c.goods1;
        p.goods2 = c.goods2;
        p.goods3 = c.goods3;
        const Pixels frame = DrawnScreen();
        for (const auto& s : c.sprites) EXPECT_TRUE(Shows(frame, SpriteInk(s[0], s[1], s[2]))) << s[0];
        // A slot without a good keeps the map (here the paper) untouched.
        if (c.sprites.empty()) {
            for (int y = 201; y < 235; ++y) EXPECT_EQ(frame[y * 320 + 10], BackBuffer()[y * 320 + 10]);
        }
    }
    // With second argument 0 or 6 the icon draws nothing.
    EXPECT_TRUE(InkOf([] { DrawGoodsIcon(7, 0); }).empty());
    EXPECT_TRUE(InkOf([] { DrawGoodsIcon(7, 6); }).empty());
}

TEST_F(MapScreen, MarkerIsABlackBoxWithWhiteBorderBehindTheCount) {
    Own({12}, 3, 25);
    const Territory& t = TerritoryAt(12);
    const Pixels frame = [&] {
        Paper();
        DrawTerritoryMarker(12);
        return BackBuffer();
    }();
    const int x = static_cast<int>(t.x), y = static_cast<int>(t.y);
    // The box spans rows y + 1 to y + 12 with a white border (checked at both corners), is black
    // inside at (x + 14, y + 2), and leaves paper at row y + 13.
    EXPECT_EQ(frame[(y + 1) * 320 + x], 0xFFFF);
    EXPECT_EQ(frame[(y + 12) * 320 + x + 15], 0xFFFF);
    EXPECT_EQ(frame[(y + 13) * 320 + x], 0x1234);  // below the box: paper
    EXPECT_EQ(frame[(y + 2) * 320 + x + 14], 0x0000);
    EXPECT_TRUE(Shows(frame, DigitsInk(5, 2, 5, x, y)));
}

TEST_F(MapScreen, CursorOnlyInDpadModeAndWinnerScreenHasNoLayers) {
    screenState = "winner";
    inputMode = 1;
    // The winner screen in input mode 1 draws nothing at all.
    EXPECT_TRUE(AllPaper(DrawnScreen()));
    inputMode = 0;
    cursorX = 100;
    cursorY = 50;
    const Pixels frame = DrawnScreen();
    const Ink cursor = SpriteInk(SPRITE_CURSOR, 100, 50);
    EXPECT_TRUE(Shows(frame, cursor));
    // In input mode 0 the cursor is the only ink; ASSERT stops at the first stray pixel.
    for (int i = 0; i < 320 * 240; ++i)
        if (!cursor.count(i)) {
            ASSERT_EQ(frame[i], 0x1234) << i;
        }
}

TEST_F(MapScreen, LayersStackScreenPhaseStepAndCursor) {
    Own({24}, 0, 5);
    sourceTerritory = 24;
    SetPhase("angreifen", "toattack");
    inputMode = 0;
    cursorX = 250;
    cursorY = 100;
    attacksLeft = 2;
    const Pixels frame = DrawnScreen();
    EXPECT_TRUE(Shows(frame, SpriteInk(SPRITE_PORTRAIT_FIRST, 1, 1)));
    // The end button passes if either its sprite or its "X" label stands unchanged.
    EXPECT_TRUE(Shows(frame, SpriteInk(SPRITE_END_BUTTON, 295, 27)) ||
                Shows(frame, TextInk(1, "X", 300, 29)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "Attack", 263, 1)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "Enemy", 272, 12)));
    // attacksLeft 2 is printed as "2" in font 2 beside the "x".
    EXPECT_TRUE(Shows(frame, TextInk(2, "2", 243, 1)));
    EXPECT_TRUE(Shows(frame, TextInk(2, "x", 251, 1)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "Choose", 239, 203)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "Enemy", 245, 215)));
    // In the toattack step the source territory 24 carries a marker.
    EXPECT_TRUE(Shows(frame, InkOf([] { DrawTerritoryMarker(24); })));
    EXPECT_TRUE(Shows(frame, SpriteInk(SPRITE_CURSOR, 250, 100)));
}

TEST_F(MapScreen, PromptsAndHeadersOfEveryStep) {
    Own({24}, 0, 5);
    sourceTerritory = 24;
    struct Case {
        const char* phase;
        const char* step;
        std::vector<std::pair<const char*, std::pair<double, double>>> texts;  // font 1
        bool marker;
    } cases[] = {
        {"setzen", "", {{"Place", {270, 1}}, {"Troops", {263, 12}}}, false},
        {"verschieben", "frommove", {{"Move", {280, 1}}, {"Troops", {263, 12}}, {"Startarea", {226, 215}}}, false},
        {"verschieben", "tomove", {{"Choose", {239, 203}}, {"Targetarea", {220, 215}}}, true},
        {"angreifen", "fromattack", {{"Choose", {239, 203}}, {"Aggressor", {226, 215}}}, false},
    };
    for (const Case& c : cases) {
        SetPhase(c.phase, c.step);
        const Pixels frame = DrawnScreen();
        for (const auto& [text, at] : c.texts) EXPECT_TRUE(Shows(frame, TextInk(1, text, at.first, at.second))) << text;
        // Only the tomove step marks the source territory.
        EXPECT_EQ(Shows(frame, InkOf([] { DrawTerritoryMarker(24); })), c.marker) << c.step;
    }
    SetPhase("setzen", "");
    PlayerAt(0).camp = 6;
    const Pixels frame = DrawnScreen();
    // In the setzen phase the camp of 6 is printed in font 1 before "troops".
    EXPECT_TRUE(Shows(frame, TextInk(1, "6", 226, 203)));
    EXPECT_TRUE(Shows(frame, TextInk(2, "troops", 252, 203)));
    EXPECT_TRUE(Shows(frame, TextInk(2, "in camp", 226, 215)));
}

TEST_F(MapScreen, AmountDialogShowsTwoDigitsAndJoinsTheTwoTerritories) {
    Own({24}, 0, 20);
    Own({21}, 1, 3);
    sourceTerritory = 24;
    targetTerritory = 21;
    currentPlayer = 0;
    for (const char* step : {"muchattack", "muchmove"}) {
        // step[4] is 'a' for "muchattack" and 'm' for "muchmove", which picks the phase.
        SetPhase(step[4] == 'a' ? "angreifen" : "verschieben", step);
        for (double amount : {7.0, 12.0}) {
            troopAmount = amount;
            const Pixels frame = DrawnScreen();
            // 7 splits into 0 and 7, and 12 into 1 and 2.
            const double ones = amount == 7 ? 7 : 2;
            EXPECT_TRUE(Shows(frame, DigitsInk(2, (amount - ones) / 10, ones, 290, 202))) << step << amount;
            EXPECT_TRUE(Shows(frame, TextInk(1, "Troops:", 220, 202)));
            EXPECT_TRUE(Shows(frame, TextInk(1, "- +", 252, 219)));
            EXPECT_TRUE(Shows(frame, TextInk(1, "X", 222, 223)));
            // The target territory 21 is marked in both steps.
            EXPECT_TRUE(Shows(frame, InkOf([] { DrawTerritoryMarker(21); })));
        }
    }
}

using Dialogs = ScreenTest;

TEST_F(Dialogs, StartMenuMarksTheChosenOptions) {
    OnScreen("startmenu");
    playerCount = 4;
    diceOption = 3;
    bonusOption = 1;
    fogOption = 0;
    soundEnabled = 1;
    Pixels frame = DrawnScreen();
    // Player count 4 puts the X on option "4" at (205, 46), offset by 6 and 2; dice 3, bonus 1 and
    // fog 0 mark 3vs3, 4/6/ and no in the row at y 180.
    EXPECT_TRUE(Shows(frame, TextInk(1, "X", 211, 48)));
    EXPECT_TRUE(Shows(frame, SpriteInk(18, 257, 0)));
    for (auto [x, y] : {std::pair{17, 182}, {109, 182}, {201, 182}}) EXPECT_TRUE(Shows(frame, TextInk(1, "X", x, y)));
    EXPECT_TRUE(Shows(frame, SpriteInk(SPRITE_SOUND_ON, 107, 221)));
    for (auto [text, x, y] : {std::tuple{"Players", 175, 17}, {"Dice", 11, 133}, {"Bonuses", 103, 133},
                              {"Fog", 195, 133}, {"3vs2", 36, 159}, {"4/6/", 128, 182}, {"8/10", 128, 197},
                              {"6", 230, 94}, {"no", 220, 182}})
        EXPECT_TRUE(Shows(frame, TextInk(1, text, x, y))) << text;

    // The "X" moves with the choice; a value the menu cannot make gets none.
    playerCount = 1;
    diceOption = 2;
    fogOption = 1;
    soundEnabled = 0;
    frame = DrawnScreen();
    // Player count 1, dice 2 and fog 1 move the X to options "1", 3vs2 and yes.
    EXPECT_TRUE(Shows(frame, TextInk(1, "X", 171, 48)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "X", 17, 159)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "X", 201, 159)));
    EXPECT_TRUE(Shows(frame, SpriteInk(15, 257, 0)));
    EXPECT_TRUE(Shows(frame, SpriteInk(SPRITE_SOUND_OFF, 107, 221)));
    soundEnabled = 2;
    bonusOption = 5;
    frame = DrawnScreen();
    // A sound value of 2 leaves the icon area as paper.
    for (int y = 221; y < 238; ++y)
        for (int x = 107; x < 124; ++x) ASSERT_EQ(frame[y * 320 + x], 0x1234) << x << "," << y;
    const Ink none = InkOf([] {
        DrawSprite(SPRITE_OPTION_BUTTON, 103, 157);
        DrawSprite(SPRITE_OPTION_BUTTON, 103, 180);
    });
    // bonusOption 5 leaves both bonus buttons bare, with no X on either.
    EXPECT_TRUE(Shows(frame, none));
}

TEST_F(Dialogs, HandOverFramesTheScreenInThePlayersColour) {
    OnScreen("waitplayer");
    currentPlayer = 3;
    const Pixels frame = DrawnScreen();
    const uint16_t colour = ColorToRgb565(static_cast<uint32_t>(NumberAt(playerColors, 3)));
    int lit = 0;
    for (int i = 0; i < 320 * 240; ++i) {
        const int x = i % 320, y = i / 320;
        const bool edge = x == 0 || x == 319 || y == 0 || y == 239;
        EXPECT_EQ(frame[i], edge ? colour : 0x1234) << x << "," << y;
        lit += edge;
    }
    // The top and bottom rows count 320 each, and the sides 238 each, since the corners are
    // already counted.
    EXPECT_EQ(lit, 2 * 320 + 2 * 238);
}

TEST_F(Dialogs, RecruitmentShowsFiguresNeutralAndCampInThePlayersFont) {
    OnScreen("startnachricht");
    currentPlayer = 1;
    baseRecruits = 3;
    regionBonusSum = 7;
    goodsBonus = 10;
    PlayerAt(1).camp = 20;
    // Labels and the camp use font 3, the font of current player 1 (player plus 2); the three
    // figures use font 1.
    const Pixels frame = DrawnScreen();
    EXPECT_TRUE(Shows(frame, TextInk(1, "Recruitment", 109, 65)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "3", 196, 95)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "7", 196, 107)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "10", 196, 119)));
    EXPECT_TRUE(Shows(frame, TextInk(3, "Standard", 111, 95)));
    EXPECT_TRUE(Shows(frame, TextInk(3, "Bonuses", 111, 107)));
    EXPECT_TRUE(Shows(frame, TextInk(3, "By Goods", 111, 119)));
    EXPECT_TRUE(Shows(frame, TextInk(3, "20", 196, 131)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "o", 209, 156)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "k", 215, 156)));
    // The dialog alone: the map beneath is its callers' to draw.
    EXPECT_FALSE(Shows(frame, SpriteInk(2, 1, 1)));
}

TEST_F(Dialogs, HelpListsTheRegionBonusesInTheirColours) {
    SetPhase("help", "");
    const Pixels frame = DrawnScreen();
    EXPECT_TRUE(Shows(frame, TextInk(1, "Troop Bonuses", 102, 65)));
    const char* names[6] = {"Green", "Red", "Blue", "Yellow", "Brown", "Purple"};
    const char* bonuses[6] = {"2", "5", "3", "7", "3", "5"};
    std::multiset<int> shown, table;
    for (int r = 0; r < 6; ++r) {
        // Each region's name and bonus use font r + 2.
        EXPECT_TRUE(Shows(frame, TextInk(r + 2, names[r], 115, 85 + 12 * r))) << names[r];
        EXPECT_TRUE(Shows(frame, TextInk(r + 2, bonuses[r], 185, 85 + 12 * r))) << names[r];
        shown.insert(std::stoi(bonuses[r]));
        // Column 1 of the region table holds each region's bonus; comparing multisets checks the
        // figures without their order.
        table.insert(static_cast<int>(NumberAt(regionTable, r, 1)));
    }
    // The fixed figures are the region table's bonuses.
    EXPECT_EQ(shown, table);
}
