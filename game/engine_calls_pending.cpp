// Stand-ins for the engine commands of engine_calls.h and the screen drawers
// of screens.h until the devices behind them are wired: each does nothing, or
// answers as a missing resource would.
#include "game/engine_calls.h"
#include "game/screens.h"

// Loadbmp, DrawLine and PresentFrame are the 2D device's own (graphics/commands2d.h).

// PlaySound and IsSoundPlaying are the sound commands' own (input_sound/sound_commands.h).

double DrawCurrentScreen() { return 0; }
double DrawTerritoryMarker(double) { return 0; }
