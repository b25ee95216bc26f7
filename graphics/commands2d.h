// The 2D commands of programs: drawing, text, pictures, fonts, the frame and
// its clock. Every number is a double as generated code keeps it; integers
// are truncated toward zero (saturating, NaN 0), colours are 0xBBGGRR taken
// as unsigned 32-bit values (negative 0). Positions are relative to the
// viewport's corner. All of them work on graphicsDevice.
#pragma once

#include "core/engine_string.h"

// Screen, viewport, blending ---------------------------------------------
void ClearBackground();
// 0 opaque; -1..0 translucent, 0..1 additive, by the fraction given.
void SetAlphaMode(double a);
void SetDisplayOption(double flag);
void GetScreenSize(double& width, double& height);
void SetViewport(double x, double y, double w, double h);
void SetTransparentColor(double colour);
double IsFullScreen();

// Sprites ---------------------------------------------------------------
void DrawSprite(double slot, double x, double y);
void DrawStretchedSprite(double slot, double x, double y, double w, double h);
void DrawZoomedSprite(double slot, double x, double y, double sx, double sy);
void DrawRotatedSprite(double slot, double x, double y, double angle);
void DrawRotoZoomSprite(double slot, double x, double y, double angle, double scale);
void DrawAnimFrame(double slot, double frame, double x, double y);
void DrawRotoZoomAnimFrame(double slot, double frame, double x, double y, double angle, double scale);
void DrawStretchedAnimFrame(double slot, double frame, double x, double y, double w, double h);
void GrabSprite(double slot, double x, double y, double w, double h);
void GrabBackground();
void GetSpriteSize(double slot, double& width, double& height);
double SpriteCollision(double slotA, double xa, double ya, double slotB, double xb, double yb);
double AnimFrameCollision(double slotA, double frameA, double xa, double ya, double slotB, double frameB,
                          double xb, double yb);
// The first platform word of the slot (0 on this console).
int GetSpriteTextureWord(int slot);

// Shapes and polygons ---------------------------------------------------
void DrawLine(double x1, double y1, double x2, double y2, double colour);
void SetPixel(double x, double y, double colour);
double GetPixel(double x, double y);
void DrawRect(double x, double y, double w, double h, double colour);
// slot -1: an untextured polygon.
void BeginPolygon(double slot);
void AddPolygonVertex(double x, double y, double u, double v, double colour);
void DrawPolygon();

// Off-screen targets: below 0 returns to the back buffer.
void CreateOffscreenTarget(double target, double slot, double w, double h);
void UseOffscreenTarget(double target);

// Text ------------------------------------------------------------------
void SelectFont(double slot);
void GetFontSize(double& width, double& height);
void PrintText(const EngineString& text, double x, double y);
void PrintNumber(double value, double x, double y);

// Picture files ---------------------------------------------------------
double SaveScreen(const EngineString& fileName);
double SaveSprite(const EngineString& fileName, double slot);

// Loading: the name is resolved in place through the resource archive
// (plain file first), so the string then holds the path that was opened.
// LOADSPRITE prints "LOADSPRITE: failed to open file: ..." for a name that
// does not resolve; LoadSpriteQuiet does not, and keys 0x8000ff.
double LOADSPRITE(EngineString& fileName, double slot);
double LoadSpriteQuiet(EngineString& fileName, double slot);
void LoadAnimSprite(EngineString& fileName, double slot, double frameWidth, double frameHeight);
// Selects the font slot (limited to 0..31) and fills it: from the file, else
// with the built-in font.
void LoadFont(EngineString& fileName, double slot);
// The background picture (off-screen screen 0) that every frame starts from.
void Loadbmp(EngineString& fileName);
// Fades from the current picture to the new background over about 1.5 s,
// presenting the frames itself.
void CrossFadeBackground(EngineString& fileName);

// The frame -------------------------------------------------------------
void PresentFrame();
void SetFrameRate(double framesPerSecond);
// Milliseconds since the start-up's timer base.
double GetTimer();
// Milliseconds between the last two presented frames (1 when none passed).
double GetFrameTime();
