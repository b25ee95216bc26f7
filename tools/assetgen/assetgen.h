// The resource generator: draws every picture and font and synthesises every
// sound the game loads, into a directory (the one that holds the program).
#pragma once

#include "tools/assetgen/canvas.h"
#include "tools/assetgen/map_symbols.h"

#include <cstdint>
#include <string>
#include <vector>

// Every file the generator writes, relative to the output directory.
std::vector<std::string> AssetFileNames();

// Each writer puts its files under dir (which must hold the folders "img",
// "font" and "sfx"); false when a file could not be written.
bool WriteFonts(const std::string& dir);
bool WriteSprites(const std::string& dir);
bool WriteDialogs(const std::string& dir);
bool WriteScreens(const std::string& dir);
bool WriteSounds(const std::string& dir);

// Font pictures: 16 cells of 8 x 12 a row, 8 rows, black transparent. The
// game prints words at a pitch of one cell but numbers and some letters one
// by one 6 pixels apart, so glyphs stay 5 pixels wide; the wider cell spaces
// words so that the labels of the amount dialog ("- +" from x 252) land on
// their buttons.
constexpr int FONT_CELL_W = 8;
constexpr int FONT_CELL_H = 12;
Canvas MakeFontPicture(Rgb colour);

// The world map picture, 320 x 240, from the board table of the game; with
// landOnly, without the links and the plates under the troop counts.
Canvas MakeWorldMap(bool landOnly = false);
// The territory whose land each pixel of the world map shows, row by row
// from the top left; -1 for the sea.
std::vector<int> WorldLandOwners();
// The arrows of the world map's one-way links: each from the pixel beside
// territory `from`'s plate to its head's point beside territory `to`'s, the
// way an attack or a move along the link can go.
struct OneWayArrow {
    int from, to;
    MapPoint tail, tip;
};
std::vector<OneWayArrow> OneWayArrowPlan();

// A sound cue as 16-bit mono samples and the WAV file bytes around them.
constexpr int SOUND_RATE = 22050;
std::vector<int16_t> SynthesiseCue(int slot);
std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples, int rate);
