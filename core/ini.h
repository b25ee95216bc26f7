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
// The most the load of one INI file may take of the heap, its text
// included: a quarter of the console's 64 MB. Every name, key and value is
// a string of its own, so a file of tiny lines costs many times its size
// (with headers that repeat a long section name, hundreds of times); a file
// whose table would pass this reads, like one over the cap, as a file that
// cannot be opened. The heap is counted as a 64-bit build takes it, so a
// file loads on every machine or on none. Ordinary lines cost a few bytes
// per byte: a file at the cap of lines of 40 bytes or more loads, as does
// one of 50,000 sections of one entry.
constexpr int64_t INI_TABLE_MAX_BYTES = int64_t{16} << 20;

// The room for a table's name that found no memory: a name as long as any
// that a look-up finds (core/file_lookup.h); a longer one is cut.
constexpr int INI_UNKEPT_NAME_SIZE = 1024;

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
    // 1 when the last load took nothing of the file under fileName (there
    // was none, it could not be read, or it found no memory): the table
    // holds nothing of what a file of that name holds, so a save never
    // replaces one.
    uint8_t unread = 0;
    // The name the last load was given when it found no memory to keep it
    // (fileName is then empty), as far as this room holds it: the table
    // still stands for that file, so a save of what was put since fails as
    // one that cannot write, naming it, instead of going nowhere unseen.
    char unkeptName[INI_UNKEPT_NAME_SIZE] = {};
};

// The table the INI commands work on.
extern IniState iniFile;

void OpenIniFile(const EngineString& name);
EngineString ReadIniValue(const EngineString& section, const EngineString& key);
void WriteIniValue(const EngineString& section, const EngineString& key, const EngineString& value);

// `name` becomes the resolved path (the extracted copy for an archive member);
// the table keeps the name as given, so a save never goes into the copy.
// Memory that cannot be had, for the file's text, its table or any name in
// it, fails the load as a file that cannot be read: an empty table, named
// unless the name itself found no memory; such a table's save fails with
// "can't write to file" and that name. The same holds for OpenIniFile.
void LoadIniFile(IniState& state, EngineString& name);
// Writes the table back when it was changed. A file that the load refuses
// (over the cap, over the budget, not a regular file) is neither replaced
// nor written: the save fails with "can't write to file" and the old file
// stays. So is any file, under the name in any letter case, that a table
// whose load took nothing of its file finds there: one its load could not
// read (for want of memory too) or one made since; and no plain file is made
// where the name resolves to a member of the resource archive, which it
// would hide. Only where a read of the name surely finds nothing does such a
// table make one.
void SaveIniFile(IniState& state);
void GrowIniEntries(GrowArray<IniEntry>& entries, int n);
// Exit handler: saves iniFile when modified, then releases it.
void ShutdownIni();
