// The engine commands the game calls: 2D drawing and the background picture,
// frame presentation, sound cues and the settings file. Every game call into
// these devices goes through this header, so the game builds and runs headless
// while the commands behind it are replaced.
#pragma once

#include "core/engine_string.h"
#include "core/ini.h"

// 2D drawing, background and frame presentation.
void Loadbmp(EngineString& fileName);
void DrawLine(double x1, double y1, double x2, double y2, double colour);
void PresentFrame();

// Sound.
double PlaySound(double slot, double pan, double volume);
double IsSoundPlaying(double soundId);

// The one open INI file: OpenIniFile, ReadIniValue, WriteIniValue (core/ini.h).
