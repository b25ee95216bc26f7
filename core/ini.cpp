#include "core/ini.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

#include "core/file_lookup.h"
#include "core/packrell.h"
#include "core/text_file_io.h"

IniState iniFile;

namespace {

constexpr int LINE_BUFFER = 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool SameName(const EngineString& a, const EngineString& b) { return strcasecmp(a.Chars(), b.Chars()) == 0; }

int FindSection(const IniState& state, const EngineString& name) {
    for (int i = 0; i < state.sections.count; ++i)
        if (SameName(state.sections[i].name, name)) return i;
    return -1;
}

int FindEntry(const IniSection& section, const EngineString& key) {
    for (int i = 0; i < section.entries.count; ++i)
        if (SameName(section.entries[i].key, key)) return i;
    return -1;
}

void ClearSections(IniState& state) { state.sections.Free(); }

struct Loader {
    IniState& state;
    EngineString current;
    GrowArray<IniEntry> collected{32, 32};

    void Flush() {
        if (collected.count == 0) return;
        IniSection section;
        section.name = current;
        GrowIniEntries(section.entries, collected.count);
        for (int i = 0; i < collected.count; ++i) section.entries.data[i] = collected[i];
        section.entries.count = collected.count;
        state.sections.Append(section);
        collected.Empty();
    }

    void Header(const char* p) {
        Flush();
        ++p;
        while (IsBlank(*p)) ++p;
        const char* end = p;
        while (*end && !IsBlank(*end) && *end != '=') ++end;
        if (end > p && end[-1] == ']') --end;
        if (end > p) current.AssignCString(std::string(p, size_t(end - p)).c_str());
    }

    void Entry(const char* p) {
        const char* keyEnd = p;
        while (*keyEnd && *keyEnd != '=' && !IsBlank(*keyEnd)) ++keyEnd;
        if (!*keyEnd) return;
        const char* q = keyEnd;
        while (IsBlank(*q)) ++q;
        if (*q != '=') return;
        ++q;
        while (IsBlank(*q)) ++q;
        if (!*q) return;
        const char* valueEnd = q + std::strlen(q);
        while (valueEnd > q && static_cast<unsigned char>(valueEnd[-1]) < 32) --valueEnd;
        IniEntry entry;
        entry.key.AssignCStringExact(std::string(p, size_t(keyEnd - p)).c_str());
        entry.value.AssignCStringExact(std::string(q, size_t(valueEnd - q)).c_str());
        collected.Append(entry);
    }

    void Line(const char* p) {
        while (IsBlank(*p)) ++p;
        if (!*p || *p == ';') return;
        if (*p == '[') {
            Header(p);
        } else {
            Entry(p);
        }
    }
};

// A line break inside a name, key or value would start a new line of the
// file; the text is cut there so a saved table reads back as it was written.
std::string OneLine(const EngineString& text) {
    std::string s(text.Chars());
    size_t cut = s.find_first_of("\r\n");
    if (cut != std::string::npos) s.resize(cut);
    return s;
}

bool WriteTable(const IniState& state, FILE* out) {
    std::string text;
    for (int i = 0; i < state.sections.count; ++i) {
        const IniSection& section = state.sections[i];
        text += "[" + OneLine(section.name) + "]\r\n";
        for (int j = 0; j < section.entries.count; ++j)
            text += OneLine(section.entries[j].key) + "=" + OneLine(section.entries[j].value) + "\r\n";
    }
    return text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

}  // namespace

void GrowIniEntries(GrowArray<IniEntry>& entries, int n) { entries.Reserve(n); }

void LoadIniFile(IniState& state, EngineString& name) {
    state.modified = 0;
    state.fileName.AssignCString("");
    ClearSections(state);
    EngineString requested(name);
    char resolved[PACKRELL_PATH_SIZE];
    if (ResolveResourceFile(resourceArchive, requested.Chars(), resolved, sizeof resolved)) name = resolved;
    state.sections.growthStep = 16;
    state.sections.initialCapacity = 8;
    state.fileName = requested;

    FileChannel record;
    if (!OpenFileForReading(record, name.Chars())) return;
    Loader loader{state, EngineString(), GrowArray<IniEntry>(32, 32)};
    char line[LINE_BUFFER];
    int length = 0;
    // A line longer than the buffer is cut: its rest is skipped, never read
    // as a line of its own.
    int taken;
    while ((taken = ReadTextLine(record.file, line, LINE_BUFFER - 1, &length)) >= 0) {
        if (taken == LINE_BUFFER - 1 && length == taken) SkipRestOfLine(record.file);
        line[length] = '\0';
        loader.Line(line);
    }
    loader.Flush();
    CloseFileChannel(record);
}

void SaveIniFile(IniState& state) {
    if (!state.modified || state.fileName.Length() == 0) return;
    ReplaceFileSafely(state.fileName.Chars(), [&state](FILE* out) { return WriteTable(state, out); });
}

void OpenIniFile(const EngineString& name) {
    if (iniFile.modified) SaveIniFile(iniFile);
    EngineString copy(name);
    LoadIniFile(iniFile, copy);
}

EngineString ReadIniValue(const EngineString& section, const EngineString& key) {
    int s = FindSection(iniFile, section);
    if (s < 0) return EngineString("NO_DATA");
    int e = FindEntry(iniFile.sections[s], key);
    if (e < 0) return EngineString("NO_DATA");
    return EngineString(iniFile.sections[s].entries[e].value);
}

void WriteIniValue(const EngineString& section, const EngineString& key, const EngineString& value) {
    int s = FindSection(iniFile, section);
    if (key.Length() == 0) {
        if (s < 0) return;
        iniFile.sections.RemoveAt(s);
        iniFile.modified = 1;
        return;
    }
    if (s < 0) {
        IniSection fresh;
        fresh.name = section;
        if (!iniFile.sections.Append(fresh)) return;
        s = iniFile.sections.count - 1;
    }
    GrowArray<IniEntry>& entries = iniFile.sections[s].entries;
    int e = FindEntry(iniFile.sections[s], key);
    if (e >= 0 && value.Length() == 0) {
        entries.RemoveAt(e);
    } else if (e >= 0) {
        entries[e].value = value;
    } else {
        IniEntry entry;
        entry.key = key;
        entry.value = value;
        GrowIniEntries(entries, entries.count + 1);
        if (!entries.Append(entry)) return;
    }
    iniFile.modified = 1;
}

void ShutdownIni() {
    SaveIniFile(iniFile);
    iniFile.fileName.AssignCString("");
    ClearSections(iniFile);
}
