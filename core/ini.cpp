#include "core/ini.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <strings.h>

#include "core/file_lookup.h"
#include "core/packrell.h"
#include "core/text_file_io.h"
#include "platform/regular_file.h"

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

bool EndsKey(char c) { return c == '\0' || c == '=' || IsBlank(c); }

// A name, key or value as the line holds it, ended by a NUL.
struct IniText {
    const char* chars;
    size_t length;
};

// The walk over a file's lines both passes of a load share. It tells the
// sink every entry, with the current section's name, and every flush of the
// collected entries (a header, the end of the file); the sink may stop the
// walk at either. The line buffer is cut in place, so nothing is copied to
// be parsed.
class Parser {
public:
    template <typename Sink>
    static bool Walk(const std::string& text, Sink& sink) {
        Parser parser;
        char line[LINE_BUFFER];
        for (size_t at = 0; at < text.size();) {
            at = TakeLine(text, at, line);
            if (!parser.Line(line, sink)) return false;
        }
        return sink.Flush();
    }

private:
    char current_[LINE_BUFFER] = "";
    size_t currentLength_ = 0;

    template <typename Sink>
    bool Line(char* p, Sink& sink) {
        while (IsBlank(*p)) ++p;
        if (!*p || *p == ';') return true;
        if (*p != '[') return Entry(p, sink);
        if (!sink.Flush()) return false;
        Header(p + 1);
        return true;
    }

    void Header(char* p) {
        while (IsBlank(*p)) ++p;
        char* end = p;
        while (*end && !IsBlank(*end) && *end != '=') ++end;
        if (end > p && end[-1] == ']') --end;
        if (end == p) return;
        currentLength_ = size_t(end - p);
        std::memcpy(current_, p, currentLength_);
        current_[currentLength_] = '\0';
    }

    template <typename Sink>
    bool Entry(char* key, Sink& sink) {
        char* keyEnd = key;
        while (!EndsKey(*keyEnd)) ++keyEnd;
        if (!*keyEnd) return true;
        char* value = keyEnd;
        while (IsBlank(*value)) ++value;
        if (*value != '=') return true;
        ++value;
        while (IsBlank(*value)) ++value;
        if (!*value) return true;
        char* valueEnd = value + std::strlen(value);
        while (valueEnd > value && static_cast<unsigned char>(valueEnd[-1]) < 32) --valueEnd;
        *valueEnd = '\0';
        *keyEnd = '\0';
        return sink.Entry(IniText{current_, currentLength_}, IniText{key, size_t(keyEnd - key)},
                          IniText{value, size_t(valueEnd - value)});
    }
};

// What a load takes of the heap, counted as glibc's allocator on a 64-bit
// machine takes it (the console's records and heap blocks are smaller): a
// block of the request and an 8-byte header rounded up to 16 bytes, at
// least 32, for every name, key and value; a section's record, its
// entries' array (the records and 16 bytes more) and its entry count, kept
// while loading in an array that doubles; an entry's record; the file's
// text, and the section array's spare room and the table's name.
constexpr int64_t SECTION_COST = 40 + 16 + 16;
constexpr int64_t ENTRY_COST = 32;
constexpr int64_t LOAD_COST = 8192;
static_assert(sizeof(IniSection) <= 40 && sizeof(IniEntry) <= ENTRY_COST && sizeof(size_t) <= 8,
              "the records cost more than counted");

int64_t HeapBlock(size_t textLength) {
    const int64_t block = (int64_t(textLength) + 1 + 8 + 15) & ~int64_t{15};
    return block < 32 ? 32 : block;
}

// The first pass: what the table of a file's text costs, and how many
// entries each of its sections gets (when asked). It stops as soon as the
// cost passes the budget.
class TableCost {
public:
    TableCost(size_t textBytes, std::vector<int>* counts)
        : cost_(LOAD_COST + int64_t(textBytes)), counts_(counts) {}

    bool Entry(IniText section, IniText key, IniText value) {
        if (pending_ == 0) cost_ += SECTION_COST + HeapBlock(section.length);
        ++pending_;
        cost_ += ENTRY_COST + HeapBlock(key.length) + HeapBlock(value.length);
        return cost_ <= INI_TABLE_MAX_BYTES;
    }

    bool Flush() {
        const bool counted = pending_ == 0 || !counts_ || Append(pending_);
        pending_ = 0;
        return counted;
    }

private:
    // A std::vector tells that it could not grow only by throwing. A count
    // the load finds no memory for fails it, as a table over the budget
    // does: caught here, where the counts grow, and nowhere else.
    bool Append(int count) {
        try {
            counts_->push_back(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    int64_t cost_;
    std::vector<int>* counts_;
    int pending_ = 0;
};

// The second pass: every section made at once with exactly the entries it
// will hold, in a table made for exactly the sections the first pass found.
// A name, key or value that finds no memory stops it, and the load fails.
class TableBuilder {
public:
    TableBuilder(IniState& state, const std::vector<int>& counts) : state_(state), counts_(counts) {}

    bool Entry(IniText section, IniText key, IniText value) {
        if (!open_ && !Open(section)) return false;
        GrowArray<IniEntry>& entries = state_.sections[state_.sections.count - 1].entries;
        if (entries.count == entries.capacity) return false;
        IniEntry& entry = entries.data[entries.count++];
        return entry.key.TryAssignCStringExact(key.chars) && entry.value.TryAssignCStringExact(value.chars);
    }

    bool Flush() {
        open_ = false;
        return true;
    }

private:
    IniState& state_;
    const std::vector<int>& counts_;
    bool open_ = false;

    bool Open(IniText name) {
        const int index = state_.sections.count;
        if (size_t(index) >= counts_.size() || index >= state_.sections.capacity) return false;
        IniSection& section = state_.sections.data[index];
        if (!section.entries.Rebuild(counts_[size_t(index)]) || !section.name.TryAssignCStringExact(name.chars))
            return false;
        state_.sections.count = index + 1;
        open_ = true;
        return true;
    }
};

// Whether a whole file at `path` loads: within the cap, its table within the
// budget. A save asks it of the file it would replace and of the file it
// wrote.
bool LoadsWithinBudget(const char* path) {
    std::string text;
    if (ReadRegularFile(path, INI_FILE_MAX_BYTES, &text) != FILE_ACCEPTED) return false;
    TableCost cost(text.size(), nullptr);
    return Parser::Walk(text, cost);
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

// The name a table could not keep, in its fixed room (cut to fit), taken
// before the old name, in which it may lie, is released.
void KeepUnkeptName(IniState& state, const char* name) {
    const size_t length = strnlen(name, sizeof state.unkeptName - 1);
    std::memmove(state.unkeptName, name, length);
    state.unkeptName[length] = '\0';
}

// A load's first step: the table emptied, nothing of its file read yet, and
// named as the caller named it (where a save goes). `name` may lie inside
// the table, its own name included, so it is copied before anything is
// released; after this the table's name is the one to use. Without memory
// for the name the table is left empty and named nothing, and the load goes
// no further: it fails as for a file that cannot be read, and the name is
// kept in the table's own room for the save to report.
bool NameTable(IniState& state, const char* name) {
    state.modified = 0;
    state.unread = 1;
    const bool named = state.fileName.TryAssignCStringExact(name);
    KeepUnkeptName(state, named ? "" : name);
    if (!named) state.fileName = EngineString();
    ClearSections(state);
    state.sections.growthStep = 16;
    state.sections.initialCapacity = 8;
    return named;
}

// The file the table's name stands for: the extracted copy of an archive
// member, in `resolved` (PACKRELL_PATH_SIZE bytes), or the name itself.
const char* ResolvedPath(const IniState& state, char* resolved) {
    const char* name = state.fileName.Chars();
    return ResolveResourceFile(resourceArchive, name, resolved, PACKRELL_PATH_SIZE) ? resolved : name;
}

// Reads the file at `path` into the emptied table, which is marked read
// once it holds the whole file (a file of no entries too). A file that
// cannot be read, or finds no memory for its text or its table, leaves the
// table empty and unread.
void FillTable(IniState& state, const char* path) {
    std::string text;
    if (!ReadWholeFile(path, INI_FILE_MAX_BYTES, &text)) return;
    std::vector<int> counts;
    TableCost cost(text.size(), &counts);
    if (!Parser::Walk(text, cost)) return;
    if (!counts.empty()) {
        if (!state.sections.Rebuild(state.sections.CapacityFor(int(counts.size())))) return;
        TableBuilder builder(state, counts);
        if (!Parser::Walk(text, builder)) {
            ClearSections(state);
            return;
        }
    }
    state.unread = 0;
}

// A table that took nothing of its file holds nothing of a file that is
// there now (one its load could not read, or one made since), nor of the
// archive's member that its name stands for when there is no plain file:
// written back, it would lose all of it, or hide the member behind a file
// of what was put since. Such a table only makes a file where a read of its
// name surely finds nothing.
bool MayWriteBack(const IniState& state) {
    return !state.unread || !MayResolve(resourceArchive, state.fileName.Chars());
}

}  // namespace

void GrowIniEntries(GrowArray<IniEntry>& entries, int n) { entries.Reserve(n); }

void LoadIniFile(IniState& state, EngineString& name) {
    if (!NameTable(state, name.Chars())) return;
    char resolved[PACKRELL_PATH_SIZE];
    const char* path = ResolvedPath(state, resolved);
    // No memory for the resolved path fails the load before the file is read.
    if (path == resolved && !name.TryAssignCStringExact(resolved)) return;
    FillTable(state, path);
}

void SaveIniFile(IniState& state) {
    if (!state.modified) return;
    // What was put since a load that could not keep its name belongs to that
    // file, which the table holds nothing of: the save fails, as one that
    // cannot write, rather than drop it unseen.
    if (state.unkeptName[0]) {
        ReportCannotWrite(state.unkeptName);
        return;
    }
    if (state.fileName.Length() == 0) return;
    // A table that may not write back fails as a write that cannot be made:
    // the old file stays.
    const bool saved = ReplaceFileSafely(
        state.fileName.Chars(), INI_FILE_MAX_BYTES,
        [&state](FILE* out) { return MayWriteBack(state) && WriteTable(state, out); }, LoadsWithinBudget);
    // The file now holds the table.
    if (saved) state.unread = 0;
}

void OpenIniFile(const EngineString& name) {
    if (iniFile.modified) SaveIniFile(iniFile);
    if (!NameTable(iniFile, name.Chars())) return;
    char resolved[PACKRELL_PATH_SIZE];
    FillTable(iniFile, ResolvedPath(iniFile, resolved));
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
    // Moved from an empty text, not assigned one: releasing takes no memory.
    iniFile.fileName = EngineString();
    iniFile.unkeptName[0] = '\0';
    ClearSections(iniFile);
}
