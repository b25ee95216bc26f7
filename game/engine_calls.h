// The engine commands the game calls: 2D drawing and the background picture,
// picture, font and sound loading, frame presentation, the input commands,
// sound cues and the settings file. Every game call into these devices goes
// through this header, so the game builds and runs headless while the
// commands behind it are replaced.
#pragma once

#include "core/engine_string.h"
#include "core/ini.h"
#include "graphics/opengl_spectrel.h"  // PresentFrame, GetTimer, LoadFont, PrintText

// Loading: sprites, the background picture (fonts: LoadFont).
double LOADSPRITE(EngineString& fileName, double slot);
void Loadbmp(EngineString& fileName);

// 2D drawing (text: PrintText).
void DrawSprite(double slot, double x, double y);
void SelectFont(double slot);
void PrintNumber(double value, double x, double y);
void DrawLine(double x1, double y1, double x2, double y2, double colour);
void DrawRect(double x, double y, double w, double h, double colour);

// Input.
double KeyState(double code);
void ReadMouse(double& x, double& y, double& left, double& right);
void WaitForTap();
void SetPointerVisible(double flag);

// Sound.
double LoadSound(EngineString& fileName, double slot, double unused);
double PlaySound(double slot, double pan, double volume);
double IsSoundPlaying(double soundId);

// The one open INI file: OpenIniFile, ReadIniValue, WriteIniValue (core/ini.h).
