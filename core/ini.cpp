#include "core/ini.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <strings.h>

#include "core/file_lookup.h"
#include "core/packrell.h"
#include "core/text_file_io.h"

// iniFile is made by the runtime's static set-up (core/static_setup.cpp).

namespace {

constexpr size_t LINE_BUFFER = 1024;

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

EngineString ExactText(const char* from, const char* to) {
    EngineString text;
    text.AssignCStringExact(std::string(from, size_t(to - from)).c_str());
    return text;
}

// Entries and sections are collected in arrays that grow geometrically and
// are moved, never copied, and every section keeps exactly the entries it
// holds: loading stays linear in the file's size, whatever it holds.
struct Loader {
    EngineString current;
    std::vector<IniEntry> collected;
    std::vector<IniSection> sections;

    void Flush() {
        if (collected.empty()) return;
        IniSection section;
        section.name.AssignCStringExact(current.Chars());
        int count = int(collected.size());
        if (!section.entries.Rebuild(count)) return;
        for (int i = 0; i < count; ++i) section.entries.data[i] = std::move(collected[size_t(i)]);
        section.entries.count = count;
        sections.push_back(std::move(section));
        collected.clear();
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
        collected.push_back(IniEntry{ExactText(p, keyEnd), ExactText(q, valueEnd)});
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

    // The table takes the sections at the capacity its growth rule gives.
    void Place(IniState& state) {
        Flush();
        int count = int(sections.size());
        if (count == 0 || !state.sections.Rebuild(state.sections.CapacityFor(count))) return;
        for (int i = 0; i < count; ++i) state.sections.data[i] = std::move(sections[size_t(i)]);
        state.sections.count = count;
    }
};

// One line as the reader's 1024-byte buffer holds it: at most 1023 bytes
// before the LF, the CR before the LF dropped. A longer line is cut: its
// rest is skipped, never read as a line of its own. Returns where the next
// line starts.
size_t TakeLine(const std::string& text, size_t at, char line[LINE_BUFFER]) {
    size_t lf = text.find('\n', at);
    size_t end = lf == std::string::npos ? text.size() : lf;
    size_t length = end - at;
    if (length >= LINE_BUFFER - 1) {
        length = LINE_BUFFER - 1;
    } else if (lf != std::string::npos && length > 0 && text[end - 1] == '\r') {
        --length;
    }
    std::memcpy(line, text.data() + at, length);
    line[length] = '\0';
    return lf == std::string::npos ? text.size() : lf + 1;
}

// A line break inside a name, key or value would start a new line of the
// file; the text is cut there so a saved table reads back as it was written.
bool WriteOneLine(const EngineString& text, FILE* out) {
    size_t length = std::strcspn(text.Chars(), "\r\n");
    return length == 0 || std::fwrite(text.Chars(), 1, length, out) == length;
}

bool WriteTable(const IniState& state, FILE* out) {
    bool ok = true;
    for (int i = 0; ok && i < state.sections.count; ++i) {
        const IniSection& section = state.sections[i];
        ok = std::fputc('[', out) != EOF && WriteOneLine(section.name, out) && std::fputs("]\r\n", out) != EOF;
        for (int j = 0; ok && j < section.entries.count; ++j)
            ok = WriteOneLine(section.entries[j].key, out) && std::fputc('=', out) != EOF &&
                 WriteOneLine(section.entries[j].value, out) && std::fputs("\r\n", out) != EOF;
    }
    return ok;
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

    std::string text;
    if (!ReadWholeFile(name.Chars(), INI_FILE_MAX_BYTES, &text)) return;
    Loader loader;
    char line[LINE_BUFFER];
    for (size_t at = 0; at < text.size();) {
        at = TakeLine(text, at, line);
        loader.Line(line);
    }
    loader.Place(state);
}

void SaveIniFile(IniState& state) {
    if (!state.modified || state.fileName.Length() == 0) return;
    ReplaceFileSafely(state.fileName.Chars(), INI_FILE_MAX_BYTES,
                      [&state](FILE* out) { return WriteTable(state, out); });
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
