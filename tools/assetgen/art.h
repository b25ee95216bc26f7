// Shared motifs of the game's pictures: palette, background, soldier figure,
// portraits and the title.
#pragma once

#include "tools/assetgen/canvas.h"

#include <string>

constexpr Rgb UI_FACE{30, 36, 54};
constexpr Rgb UI_RIM{150, 164, 200};
constexpr Rgb UI_BUTTON{64, 80, 122};
constexpr Rgb UI_GOLD{236, 196, 84};
constexpr Rgb UI_INK{240, 236, 224};
constexpr Rgb UI_OK{52, 128, 64};
constexpr Rgb UI_CANCEL{150, 46, 46};

// The colour of player p (0..5), from the game's colour table.
Rgb PlayerColour(int p);
// A deep blue backdrop with faint lines of longitude and latitude, tinted
// towards `tint` by tintPercent.
Canvas Backdrop(Rgb tint, int tintPercent);
// A helmeted soldier in the colour, fitting a box of size x size at (x, y).
void DrawSoldier(Canvas& c, int x, int y, int size, Rgb colour);
// The player's portrait: the soldier on a shaded square of size x size.
Canvas Portrait(int player, int size);
// A button at exactly the box, labelled in the centre.
void LabelledButton(Canvas& c, int x, int y, int w, int h, Rgb face, const std::string& label);
// The game's name in large letters, centred on x.
void DrawTitle(Canvas& c, int centreX, int y, int scale);
