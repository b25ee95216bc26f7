// Shared motifs of the game's pictures: palette, background, soldier figure,
// portraits and the title.
#pragma once

#include "tools/assetgen/canvas.h"

#include <string>

constexpr Rgb UI_FACE{22, 26, 40};
constexpr Rgb UI_RIM{150, 164, 200};
constexpr Rgb UI_BUTTON{64, 80, 122};
constexpr Rgb UI_GOLD{236, 196, 84};
constexpr Rgb UI_INK{240, 236, 224};
constexpr Rgb UI_OK{52, 128, 64};
constexpr Rgb UI_CANCEL{150, 46, 46};

// The ink of player p (0..5) in fonts, portraits and pictures: green, red,
// blue, yellow, brown and purple as the game names them, in the order of its
// colour table, but moved apart so that each pair still differs under the
// common colour blindnesses and every one reads on the dark plates and dialogs.
constexpr Rgb PLAYER_INK[6] = {{30, 230, 150}, {238, 68, 80}, {130, 182, 240},
                               {255, 252, 0},  {250, 152, 20}, {210, 48, 255}};
Rgb PlayerColour(int p);
// The land of the six regions (Brown, Purple, Blue, Yellow, Green, Red, in
// the board's order): muted, earthy shades of their names that no player's
// ink resembles, so the land never looks owned.
constexpr Rgb REGION_TINT[6] = {{105, 72, 43}, {152, 143, 177}, {80, 115, 139},
                                {172, 161, 122}, {122, 155, 125}, {118, 66, 70}};
// A deep blue backdrop with faint lines of longitude and latitude, tinted
// towards `tint` by tintPercent.
Canvas Backdrop(Rgb tint, int tintPercent);
// A helmeted soldier in the colour, fitting a box of size x size at (x, y).
void DrawSoldier(Canvas& c, int x, int y, int size, Rgb colour);
// The player's portrait: the soldier on a shaded square of size x size.
Canvas Portrait(int player, int size);
// Goods of kind 1..3, 16 x 16 on the transparent colour: a gold bar, a blue
// crystal and a red ore lump.
Canvas MakeGoods(int kind);
// A button at exactly the box, labelled in the centre.
void LabelledButton(Canvas& c, int x, int y, int w, int h, Rgb face, const std::string& label);
// The game's name in large letters, centred on x.
void DrawTitle(Canvas& c, int centreX, int y, int scale);
