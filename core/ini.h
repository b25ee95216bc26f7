// INI files: one open file as a table of sections of key/value entries.
//
//   OpenIniFile    saves the open table when modified, then loads another
//   ReadIniValue   "NO_DATA" when the section or key is missing
//   WriteIniValue  sets / adds a key; an empty value removes the key,
//                  an empty key removes the section
//   LoadIniFile / SaveIniFile work on any table (the scene loader has its own)
//
// Names and keys match regardless of ASCII letter case; the first match in
// table order wins. Files: "[name]" headers, "key=value" entries, ";"
// comments, CR LF line ends when written.
#pragma once

#include <cstdint>

#include "core/engine_string.h"
#include "core/grow_array.h"

// The largest INI file read (a settings or scene file is a few hundred
// bytes); a larger one, like one that is not a regular file, reads as a file
// that cannot be opened: an empty table that keeps its name.
constexpr int64_t INI_FILE_MAX_BYTES = int64_t{4} << 20;

struct IniEntry {
    EngineString key;
    EngineString value;
};

struct IniSection {
    EngineString name;
    GrowArray<IniEntry> entries;
};

struct IniState {
    GrowArray<IniSection> sections;
    EngineString fileName;  // where the table is saved; empty means nowhere
    uint8_t modified = 0;
};

// The table the INI commands work on.
extern IniState iniFile;

void OpenIniFile(const EngineString& name);
EngineString ReadIniValue(const EngineString& section, const EngineString& key);
void WriteIniValue(const EngineString& section, const EngineString& key, const EngineString& value);

// `name` becomes the resolved path (the extracted copy for an archive member);
// the table keeps the name as given, so a save never goes into the copy.
void LoadIniFile(IniState& state, EngineString& name);
void SaveIniFile(IniState& state);
void GrowIniEntries(GrowArray<IniEntry>& entries, int n);
// Exit handler: saves iniFile when modified, then releases it.
void ShutdownIni();
