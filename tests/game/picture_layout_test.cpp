// Every text the game prints lands on a face drawn for it: the ink of each
// text, printed with the generated fonts where the game prints it, stands on
// one flat colour of the picture beneath (so the picture draws nothing of its
// own there and no edge runs through the text), never on a transparent pixel
// of a sprite, and a button's label lies inside the button's hit box.
#include "screen_fixture.h"

#include "game/engine_calls.h"
#include "graphics/rgba_buffer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int W = 320, H = 240;
constexpr int UNDRAWN = -1;

struct Box {
    int x1, x2, y1, y2;  // inclusive, as the game hit-tests
    bool Holds(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// What a text is printed on: a full-screen picture, or a sprite where the
// game draws it.
struct Ground {
    const char* picture;  // background, or nullptr for a sprite
    double slot, x, y;
};

Ground Background(const char* picture) { return Ground{picture, 0, 0, 0}; }
Ground Sprite(double slot, double x, double y) { return Ground{nullptr, slot, x, y}; }

struct Printed {
    std::string what;
    std::function<Ink()> ink;
    Ground ground;
    std::vector<Box> boxes;  // the buttons it labels, if any
};

// The screen as the ground alone draws it, RGB565 or UNDRAWN per pixel.
std::vector<int> GroundPixels(const Ground& g) {
    std::vector<int> pixels(W * H, UNDRAWN);
    if (g.picture) {
        RgbaBuffer picture;
        if (picture.LoadBmp(g.picture, -1) != 1 || picture.width != W || picture.height != H) return pixels;
        for (int i = 0; i < W * H; ++i) {
            const uint8_t* p = picture.pixels + static_cast<size_t>(i) * 4;
            pixels[i] = ColorToRgb565(p[0] | (p[1] << 8) | (p[2] << 16));
        }
        return pixels;
    }
    for (const auto& [index, colour] : ScreenTest::SpriteInk(g.slot, g.x, g.y)) pixels[index] = colour;
    return pixels;
}

Ink Text(double font, const std::string& text, double x, double y) {
    return ScreenTest::TextInk(font, text.c_str(), x, y);
}

Ink Union(const std::vector<Ink>& inks) {
    Ink all;
    for (const Ink& ink : inks) all.insert(ink.begin(), ink.end());
    return all;
}

// A number of up to `length` digits printed as one text, every digit tried.
std::function<Ink()> Number(double font, double x, double y, int length = 2) {
    return [=] {
        std::vector<Ink> inks;
        for (int n = 1; n <= length; ++n)
            for (char d = '0'; d <= '9'; ++d) inks.push_back(Text(font, std::string(static_cast<size_t>(n), d), x, y));
        return Union(inks);
    };
}

// Two digits printed one by one, 6 pixels apart, as troop counts are.
std::function<Ink()> Digits(double font, double x, double y) {
    return [=] {
        std::vector<Ink> inks;
        for (char d = '0'; d <= '9'; ++d) {
            inks.push_back(Text(font, std::string(1, d), x, y));
            inks.push_back(Text(font, std::string(1, d), x + 6, y));
        }
        return Union(inks);
    };
}

std::function<Ink()> Words(double font, const std::string& text, double x, double y) {
    return [=] { return Text(font, text, x, y); };
}

// "o" and "k" printed one by one: the label of an ok button.
std::function<Ink()> Ok(double x, double y) {
    return [=] { return Union({Text(FONT_NEUTRAL, "o", x, y), Text(FONT_NEUTRAL, "k", x + 6, y)}); };
}

std::vector<Printed> StartMenuTexts() {
    const Ground menu = Background("img/options.bmp");
    std::vector<Printed> list = {
        {"Players", Words(1, "Players", 175, 17), menu, {}}, {"Dice", Words(1, "Dice", 11, 133), menu, {}},
        {"Bonuses", Words(1, "Bonuses", 103, 133), menu, {}}, {"Fog", Words(1, "Fog", 195, 133), menu, {}},
        {"8/10", Words(1, "8/10", 128, 197), menu, {}},
    };
    struct Option {
        int x, y;
        const char* label;
    };
    const Option options[] = {{165, 46, "1"},    {165, 69, "2"},     {165, 92, "3"},  {205, 46, "4"},
                              {205, 69, "5"},    {205, 92, "6"},     {11, 157, "3vs2"}, {11, 180, "3vs3"},
                              {103, 157, "5/7"}, {103, 180, "4/6/"}, {195, 157, "yes"}, {195, 180, "no"}};
    for (const Option& o : options) {
        list.push_back({o.label, Words(1, o.label, o.x + 25, o.y + 2), menu, {}});
        list.push_back({std::string("X on ") + o.label, Words(1, "X", o.x + 6, o.y + 2),
                        Sprite(SPRITE_OPTION_BUTTON, o.x, o.y), {{o.x, o.x + 18, o.y, o.y + 14}}});
    }
    return list;
}

std::vector<Printed> MapTexts() {
    const Ground map = Background("img/world.bmp");
    std::vector<Printed> list = {
        {"help ?", Words(2, "?", 2, 36), map, {{0, 10, 35, 45}}},
        {"player number", Number(2, 76, 0, 1), map, {}},
        {"Attack", Words(1, "Attack", 263, 1), map, {}},
        {"Enemy", Words(1, "Enemy", 272, 12), map, {}},
        {"Move", Words(1, "Move", 280, 1), map, {}},
        {"Troops", Words(1, "Troops", 263, 12), map, {}},
        {"Place", Words(1, "Place", 270, 1), map, {}},
        {"attacks left", Number(2, 243, 1, 1), map, {}},
        {"x of attacks", Words(2, "x", 251, 1), map, {}},
        {"moves left", Number(2, 260, 1, 1), map, {}},
        {"x of moves", Words(2, "x", 268, 1), map, {}},
        {"end X", Words(1, "X", 300, 29), Sprite(SPRITE_END_BUTTON, 295, 27), {{295, 317, 27, 45}}},
    };
    const char* letters[6] = {"P", "l", "a", "y", "e", "r"};
    for (int k = 0; k < 6; ++k) list.push_back({letters[k], Words(2, letters[k], 38 + 6 * k, 0), map, {}});
    for (int t = 0; t < 49; ++t) {
        const Territory& ter = TerritoryAt(t);
        const int x = static_cast<int>(ter.x), y = static_cast<int>(ter.y);
        const Box box{x, x + 16, y + 1, y + 12};
        list.push_back({"count of " + std::string(ter.name.Chars()), Digits(2, x, y), map, {box}});
        list.push_back({"fog of " + std::string(ter.name.Chars()), Words(1, "?", x + 3, y), map, {box}});
    }
    return list;
}

std::vector<Printed> DialogTexts() {
    const Ground big = Sprite(SPRITE_DIALOG, 88, 58);
    std::vector<Printed> list = {
        {"Recruitment", Words(1, "Recruitment", 109, 65), big, {}},
        {"Troop Bonuses", Words(1, "Troop Bonuses", 102, 65), big, {}},
        {"ok", Ok(209, 156), big, {{207, 224, 156, 168}}},
        {"base recruits", Number(1, 196, 95), big, {}},
        {"region bonus", Number(1, 196, 107), big, {}},
        {"goods bonus", Number(1, 196, 119), big, {}},
        {"camp", Number(2, 196, 131), big, {}},
        {"Standard", Words(2, "Standard", 111, 95), big, {}},
        {"Bonuses", Words(2, "Bonuses", 111, 107), big, {}},
        {"By Goods", Words(2, "By Goods", 111, 119), big, {}},
    };
    const char* rows[6][2] = {{"Green", "2"}, {"Red", "5"}, {"Blue", "3"}, {"Yellow", "7"}, {"Brown", "3"}, {"Purple", "5"}};
    for (int k = 0; k < 6; ++k) {
        list.push_back({rows[k][0], Words(2 + k, rows[k][0], 115, 85 + 12 * k), big, {}});
        list.push_back({std::string("bonus of ") + rows[k][0], Words(2 + k, rows[k][1], 185, 85 + 12 * k), big, {}});
    }
    const Ground prompt = Sprite(SPRITE_PROMPT_BOX, 214, 192);
    const std::vector<Printed> prompts = {
        {"camp", Number(1, 226, 203), prompt, {}},
        {"troops", Words(2, "troops", 252, 203), prompt, {}},
        {"in camp", Words(2, "in camp", 226, 215), prompt, {}},
        {"Choose", Words(1, "Choose", 239, 203), prompt, {}},
        {"Aggressor", Words(1, "Aggressor", 226, 215), prompt, {}},
        {"Enemy", Words(1, "Enemy", 245, 215), prompt, {}},
        {"Startarea", Words(1, "Startarea", 226, 215), prompt, {}},
        {"Targetarea", Words(1, "Targetarea", 220, 215), prompt, {}},
    };
    list.insert(list.end(), prompts.begin(), prompts.end());
    const Ground amount = Sprite(SPRITE_AMOUNT_DIALOG, 214, 192);
    const std::vector<Printed> amounts = {
        {"ok", Ok(296, 223), amount, {{296, 312, 223, 236}}},
        {"cancel X", Words(1, "X", 222, 223), amount, {{220, 236, 223, 236}}},
        {"Troops:", Words(1, "Troops:", 220, 202), amount, {}},
        {"- +", Words(1, "- +", 252, 219), amount, {{253, 262, 218, 231}, {268, 284, 218, 231}}},
        {"amount", Digits(2, 290, 202), amount, {}},
    };
    list.insert(list.end(), amounts.begin(), amounts.end());
    return list;
}

const int SHADOW = ColorToRgb565(0x101010);

// The problems of one text on its ground; empty when it stands right.
std::string Check(const Printed& p) {
    const Ink ink = p.ink();
    if (ink.empty()) return "prints nothing";
    const std::vector<int> ground = GroundPixels(p.ground);
    // The ink falls into parts, one per button it labels.
    std::vector<std::vector<int>> parts(p.boxes.empty() ? 1 : p.boxes.size());
    for (const auto& [index, colour] : ink) {
        const int x = index % W, y = index / W;
        if (ground[index] == UNDRAWN) return "ink off its picture at " + std::to_string(x) + ", " + std::to_string(y);
        if (p.boxes.empty()) {
            if (colour != SHADOW) parts[0].push_back(index);
            continue;
        }
        size_t k = 0;
        while (k < p.boxes.size() && !p.boxes[k].Holds(x, y)) ++k;
        if (k == p.boxes.size()) return "ink outside its button at " + std::to_string(x) + ", " + std::to_string(y);
        if (colour != SHADOW) parts[k].push_back(index);
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        if (parts[k].empty()) return "no ink on button " + std::to_string(k);
        int x1 = W, x2 = -1, y1 = H, y2 = -1;
        for (int index : parts[k]) {
            x1 = std::min(x1, index % W), x2 = std::max(x2, index % W);
            y1 = std::min(y1, index / W), y2 = std::max(y2, index / W);
        }
        const int face = ground[y1 * W + x1];
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (ground[y * W + x] != face)
                    return "ground not flat under the text at " + std::to_string(x) + ", " + std::to_string(y);
    }
    return "";
}

}  // namespace

using PictureLayout = ScreenTest;

TEST_F(PictureLayout, EveryTextOfTheStartMenuStandsOnItsFace) {
    for (const Printed& p : StartMenuTexts()) EXPECT_EQ(Check(p), "") << p.what;
}

TEST_F(PictureLayout, EveryTextOfTheMapScreenStandsOnItsFace) {
    for (const Printed& p : MapTexts()) EXPECT_EQ(Check(p), "") << p.what;
}

TEST_F(PictureLayout, EveryTextOfTheDialogsStandsOnItsFace) {
    for (const Printed& p : DialogTexts()) EXPECT_EQ(Check(p), "") << p.what;
}

// The check itself catches what it is there for: a label leaving its button,
// a text across the picture's edges, a text off its sprite.
TEST_F(PictureLayout, TheCheckFindsSpilledAndCrossedTexts) {
    const Ground amount = Sprite(SPRITE_AMOUNT_DIALOG, 214, 192);
    // Printed one cell to the left, the minus leaves its button.
    EXPECT_NE(Check({"- +", Words(1, "- +", 248, 219), amount, {{253, 262, 218, 231}, {268, 284, 218, 231}}}), "");
    // The picture's own button edge under a text.
    EXPECT_NE(Check({"Troops:", Words(1, "Troops:", 220, 214), amount, {}}), "");
    // Across the frame and the face of a button, and past its side.
    const Ground menu = Background("img/options.bmp");
    EXPECT_NE(Check({"Dice", Words(1, "Dice", 11, 133), Sprite(SPRITE_OPTION_BUTTON, 8, 131), {}}), "");
    EXPECT_EQ(Check({"Dice", Words(1, "Dice", 11, 133), menu, {}}), "");
}
