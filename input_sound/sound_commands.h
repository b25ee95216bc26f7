// The sound, music and movie commands of generated program code, on the
// sound device and slots of input_sound/sound_device.h. Numbers are doubles;
// slot numbers are truncated. The commands use slots 0..127.
#pragma once

#include "core/engine_string.h"

constexpr int SOUND_COMMAND_SLOTS = 128;

// Resolves the name in place through the resource archive and loads it into
// slot min(slot, 127). 1, or 0 when the file could not be read or the slot
// is negative.
double LoadSound(EngineString& fileName, double slot, double unused);
// Plays a slot at volume 0..1 (pan -1..1, not used). The sound id
// slot * 256 + channel, or -1 (empty slot, no free channel, slot outside 0..127).
double PlaySound(double slot, double pan, double volume);
double IsSoundPlaying(double soundId);
void StopAllSounds();

// Plays a music file in an endless loop at full volume.
void PLAYMUSIC(const EngineString& fileName);
void SetMusicVolume(double volume);  // 0..1
// StopMusic() is declared in input_sound/sound_device.h.

// Movies are not available on this console: each prints one line.
void PLAYMOVIE(const EngineString& fileName);
void LOOPMOVIE(const EngineString& fileName);
double MovieQuery();
