// Stand-ins for the engine commands of engine_calls.h and the screen drawers
// of screens.h until the devices behind them are wired: each does nothing, or
// answers as a missing resource would.
#include "game/engine_calls.h"
#include "game/screens.h"

// Loadbmp, DrawLine and PresentFrame are the 2D device's own (graphics/commands2d.h).

// An empty slot: no cue plays, so nothing waits for one.
double PlaySound(double, double, double) { return -1; }
double IsSoundPlaying(double) { return 0; }

double DrawCurrentScreen() { return 0; }
double DrawTerritoryMarker(double) { return 0; }
