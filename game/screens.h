// The game's screen drawers that the rules call: the whole current screen and
// one highlighted territory.
#pragma once

double DrawCurrentScreen();
double DrawTerritoryMarker(double territory);
