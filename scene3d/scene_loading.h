// ";QVW" scene files: INI text whose first line is the comment ";QVW".
//
//   [textures] count=n, 1..n = picture names
//   [objects]  count=m, 1..m = .qvx names, <i>ta / <i>tb = texture numbers from 1
//
// Names are relative to the scene file's folder (up to its last slash or
// backslash). Sections and keys match regardless of letter case; only the
// first section of a name is searched.
#pragma once

#include "core/engine_string.h"
#include "core/ini.h"

// The value where it stands in the table (the loader copies nothing it
// reads), or null when the section or key is missing.
const EngineString* FindSceneValue(IniState& scene, const char* section, const char* key);
