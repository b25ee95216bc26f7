// The engine commands the game calls: 2D drawing and the background picture,
// picture, font and sound loading, frame presentation, the input commands,
// sound cues and the settings file. Every game call into these devices goes
// through this header.
//
//   graphics/commands2d.h        LOADSPRITE, LoadFont, Loadbmp, DrawSprite,
//                                SelectFont, PrintText, PrintNumber, DrawLine,
//                                DrawRect, PresentFrame, GetTimer
//   input_sound/input_commands.h KeyState, ReadMouse, WaitForTap, SetPointerVisible
//   input_sound/sound_commands.h LoadSound, PlaySound, IsSoundPlaying
//   core/ini.h                   the one open INI file: OpenIniFile, ReadIniValue,
//                                WriteIniValue
#pragma once

#include "core/engine_string.h"
#include "core/ini.h"
#include "graphics/commands2d.h"
#include "input_sound/input_commands.h"
#include "input_sound/sound_commands.h"
