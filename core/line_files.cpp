#include "core/line_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file_lookup.h"
#include "core/number_text.h"
#include "core/packrell.h"
#include "core/runtime.h"
#include "core/text_file_io.h"

LineFileCache lineFileCache;

namespace {

void Clear(LineFileCache& cache) {
    std::memset(cache.lines, 0, sizeof cache.lines);
    std::memset(cache.continues, 0, sizeof cache.continues);
    std::free(cache.unreadTail);
    cache.unreadTail = nullptr;
    cache.unreadTailLength = 0;
    cache.modified = 0;
    cache.highestLine = 0;
    cache.fileName[0] = '\0';
}

bool WriteLines(const LineFileCache& cache, FILE* out) {
    for (int j = 0; j <= cache.highestLine; ++j) {
        size_t length = strnlen(cache.lines[j], LINE_FILE_LINE_BYTES);
        if (length && std::fwrite(cache.lines[j], 1, length, out) != length) return false;
        if (!cache.continues[j] && std::fwrite("\r\n", 1, 2, out) != 2) return false;
    }
    size_t tail = size_t(cache.unreadTailLength);
    return tail == 0 || std::fwrite(cache.unreadTail, 1, tail, out) == tail;
}

bool MoreBytesFollow(FILE* file) {
    int c = std::getc(file);
    if (c == EOF) return false;
    std::ungetc(c, file);
    return true;
}

void KeepRest(LineFileCache& cache, FILE* file) {
    std::string rest;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) rest.append(chunk, n);
    if (rest.empty()) return;
    cache.unreadTail = static_cast<char*>(std::malloc(rest.size()));
    if (!cache.unreadTail) return;
    std::memcpy(cache.unreadTail, rest.data(), rest.size());
    cache.unreadTailLength = int(rest.size());
}

void Load(LineFileCache& cache, FILE* file) {
    for (int j = 0; j < LINE_FILE_LINES; ++j) {
        int length = 0;
        int taken = ReadTextLine(file, cache.lines[j], LINE_FILE_LINE_BYTES, &length);
        if (taken < 0) return;
        cache.lines[j][length] = '\0';
        cache.highestLine = j;
        if (taken == length && length == LINE_FILE_LINE_BYTES && MoreBytesFollow(file)) cache.continues[j] = 1;
    }
    KeepRest(cache, file);
}

int FileError() {
    SetRuntimeError(RUNTIME_ERROR_FILE);
    return 3;
}

// Line numbers arrive as doubles and are truncated toward zero, so -0.5 is line 0.
bool LineIndex(double number, unsigned* index) {
    if (!(number > -1.0 && number < double(LINE_FILE_LINES))) return false;
    *index = unsigned(int(number));
    return true;
}

}  // namespace

int SwitchLineFile(LineFileCache& cache, const char* newName) {
    if (newName && std::strcmp(newName, cache.fileName) == 0) return 0;
    if (cache.fileName[0] && cache.modified)
        ReplaceFileSafely(cache.fileName, [&cache](FILE* out) { return WriteLines(cache, out); });
    Clear(cache);
    if (!newName) return 0;
    size_t nameLength = std::strlen(newName);
    if (nameLength >= sizeof cache.fileName) return FileError();
    std::memcpy(cache.fileName, newName, nameLength + 1);

    char resolved[PACKRELL_PATH_SIZE];
    char found[NO_CASE_NAME_SIZE];
    FILE* file = nullptr;
    if (ResolveResourceFile(resourceArchive, newName, resolved, sizeof resolved) &&
        GetNoCaseName4Input(resolved, found))
        file = std::fopen(found, "rb");
    if (!file) return FileError();
    Load(cache, file);
    std::fclose(file);
    return 0;
}

void FlushLineFile() { SwitchLineFile(lineFileCache, nullptr); }

void PutFileLine(const char* fileName, int lineNumber, const EngineString& text) {
    if (unsigned(lineNumber) >= unsigned(LINE_FILE_LINES)) {
        SetRuntimeError(RUNTIME_ERROR_BAD_ARGUMENT);
        return;
    }
    LineFileCache& cache = lineFileCache;
    SwitchLineFile(cache, fileName);
    // A slot holds at most LINE_FILE_LINE_BYTES bytes; a longer text is cut.
    char* slot = cache.lines[lineNumber];
    std::memset(slot, 0, sizeof cache.lines[0]);
    std::strncpy(slot, text.Chars(), LINE_FILE_LINE_BYTES);
    if (lineNumber > cache.highestLine) cache.highestLine = lineNumber;
    cache.modified = 1;
}

void PutFileLine(const EngineString& fileName, double lineNumber, const EngineString& text) {
    unsigned index = 0;
    if (!LineIndex(lineNumber, &index)) {
        SetRuntimeError(RUNTIME_ERROR_BAD_ARGUMENT);
        return;
    }
    PutFileLine(fileName.Chars(), int(index), text);
}

void PutFileLine(const EngineString& fileName, double lineNumber, double value) {
    PutFileLine(fileName, lineNumber, NumberToString(value));
}

void GetFileLine(const char* fileName, unsigned lineNumber, EngineString& out) {
    if (lineNumber >= unsigned(LINE_FILE_LINES)) {
        out.AssignCString("NO_DATA");
        SetRuntimeError(RUNTIME_ERROR_BAD_ARGUMENT);
        return;
    }
    if (SwitchLineFile(lineFileCache, fileName) != 0) {
        out.AssignCString("NO_FILE");
        return;
    }
    out.AssignCString(lineFileCache.lines[lineNumber]);
    out.StripControlTail();
    if (out.Length() == 0) out.AssignCString("NO_DATA");
}

void GetFileLine(const EngineString& fileName, double lineNumber, EngineString& out) {
    unsigned index = 0;
    if (!LineIndex(lineNumber, &index)) index = unsigned(LINE_FILE_LINES);
    GetFileLine(fileName.Chars(), index, out);
}

double GetFileLine(const EngineString& fileName, double lineNumber) {
    EngineString text;
    GetFileLine(fileName, lineNumber, text);
    return std::strtod(text.Chars(), nullptr);
}
