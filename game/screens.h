// The map screen and the screen dispatch: which drawers make up the current
// frame, the world map with every troop count (under fog of war when it is
// on), and the small pieces the dialogs and the turn rules share.
#pragma once

// The screen word's drawer, then the phase word's, then the step word's, then
// the pointer in d-pad mode.
double DrawCurrentScreen();
// Portrait, frame, troop counts, goods and the player header of currentPlayer.
double DrawMap();
// A count as two characters 6 pixels apart in the owner's font.
double DrawTroopCount(double value, double x, double y, double owner);
// A goods sprite in goods slot 1..5; other slots draw nothing.
double DrawGoodsIcon(double sprite, double slot);
// Territory t's count in a black box with a white border.
double DrawTerritoryMarker(double territory);
// A one-pixel frame round the whole screen.
double DrawScreenEdge(double colour);

constexpr double COLOUR_WHITE = 16777215;
constexpr double COLOUR_BLACK = 0;
