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
#include "platform/regular_file.h"

// lineFileCache is made by the runtime's static set-up (core/static_setup.cpp).

namespace {

void Clear(LineFileCache& cache) {
    std::memset(cache.lines, 0, sizeof cache.lines);
    std::memset(cache.continues, 0, sizeof cache.continues);
    std::memset(cache.splitLineEnd, 0, sizeof cache.splitLineEnd);
    if (cache.tailSource) std::fclose(cache.tailSource);
    cache.tailSource = nullptr;
    cache.tailOffset = 0;
    cache.tailLength = 0;
    cache.modified = 0;
    cache.unread = 0;
    cache.highestLine = 0;
    cache.fileName[0] = '\0';
}

// A tail that can no longer be read whole fails the write-back, which then
// keeps the old file rather than cut it short.
bool CopyTail(const LineFileCache& cache, FILE* out) {
    if (!cache.tailSource) return true;
    if (fseeko(cache.tailSource, off_t(cache.tailOffset), SEEK_SET) != 0) return false;
    char chunk[65536];
    for (int64_t left = cache.tailLength; left > 0;) {
        size_t n = left < int64_t(sizeof chunk) ? size_t(left) : sizeof chunk;
        if (std::fread(chunk, 1, n, cache.tailSource) != n || std::fwrite(chunk, 1, n, out) != n) return false;
        left -= int64_t(n);
    }
    return true;
}

// The CR of a CR LF split by slot j's end is left out while the slot still
// ends in it and the next slot holds the line's empty rest: the line end
// written after that rest is then the file's CR LF. Once a text is there, the
// CR is written and ends the long line before it.
bool LeavesOutSplitCr(const LineFileCache& cache, int j, size_t length) {
    return cache.splitLineEnd[j] && length == size_t(LINE_FILE_LINE_BYTES) && cache.lines[j][length - 1] == '\r' &&
           cache.lines[j + 1][0] == '\0';
}

// The lines may come out longer than they were read (CR LF for LF, longer
// texts), and a file over the cap would never load again; the save refuses
// it anyway, so a tail that cannot fit behind the lines is not copied.
bool WriteLines(const LineFileCache& cache, FILE* out) {
    for (int j = 0; j <= cache.highestLine; ++j) {
        size_t length = strnlen(cache.lines[j], LINE_FILE_LINE_BYTES);
        if (LeavesOutSplitCr(cache, j, length)) --length;
        if (length && std::fwrite(cache.lines[j], 1, length, out) != length) return false;
        if (!cache.continues[j] && std::fwrite("\r\n", 1, 2, out) != 2) return false;
    }
    const int64_t written = ftello(out);
    if (written < 0 || written + cache.tailLength > LINE_FILE_MAX_BYTES) return false;
    return CopyTail(cache, out);
}

// Lines that hold nothing of their file hold nothing of a file that is
// there now (one the load could not open, or one made since), nor of the
// archive's member that the name stands for when there is no plain file:
// written back, they would lose all of it, or hide the member behind a file
// of what was put since. Such lines only make a file where a read of the
// name surely finds nothing.
bool MayWriteBack(const LineFileCache& cache) { return !cache.unread || !MayResolve(resourceArchive, cache.fileName); }

// The file's next byte, or EOF; nothing is taken.
int PeekByte(FILE* file) {
    int c = std::getc(file);
    if (c != EOF) std::ungetc(c, file);
    return c;
}

// Keeps the file open as the source of its tail, or closes it when the
// lines took it all.
void KeepTail(LineFileCache& cache, FILE* file, int64_t size) {
    int64_t offset = ftello(file);
    if (offset < 0 || offset >= size || PeekByte(file) == EOF) {
        std::fclose(file);
        return;
    }
    cache.tailSource = file;
    cache.tailOffset = offset;
    cache.tailLength = size - offset;
}

// A full slot whose line goes on continues in the next slot. When the slot's
// end falls between the CR and the LF of the line's end, the next slot holds
// the line's empty rest; the CR stays in the slot, and is marked so that the
// write-back of that empty rest ends the line with one CR LF, as the file
// did. Past the last slot the LF starts the tail, which is copied as it was.
void ContinueFullSlot(LineFileCache& cache, int j, int next) {
    if (next == EOF) return;
    cache.continues[j] = 1;
    const bool crBeforeLf = next == '\n' && cache.lines[j][LINE_FILE_LINE_BYTES - 1] == '\r';
    if (crBeforeLf && j + 1 < LINE_FILE_LINES) cache.splitLineEnd[j] = 1;
}

void Load(LineFileCache& cache, FILE* file, int64_t size) {
    for (int j = 0; j < LINE_FILE_LINES; ++j) {
        int length = 0;
        int taken = ReadTextLine(file, cache.lines[j], LINE_FILE_LINE_BYTES, &length);
        if (taken < 0) {
            std::fclose(file);
            return;
        }
        cache.lines[j][length] = '\0';
        cache.highestLine = j;
        if (taken == length && length == LINE_FILE_LINE_BYTES) ContinueFullSlot(cache, j, PeekByte(file));
    }
    KeepTail(cache, file, size);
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
        ReplaceFileSafely(cache.fileName, LINE_FILE_MAX_BYTES,
                          [&cache](FILE* out) { return MayWriteBack(cache) && WriteLines(cache, out); });
    Clear(cache);
    if (!newName) return 0;
    size_t nameLength = std::strlen(newName);
    if (nameLength >= sizeof cache.fileName) return FileError();
    std::memcpy(cache.fileName, newName, nameLength + 1);

    char resolved[PACKRELL_PATH_SIZE];
    char found[NO_CASE_NAME_SIZE];
    FILE* file = nullptr;
    int64_t size = 0;
    if (ResolveResourceFile(resourceArchive, newName, resolved, sizeof resolved) &&
        GetNoCaseName4Input(resolved, found))
        file = OpenRegularFile(found, LINE_FILE_MAX_BYTES, &size);
    if (!file) {
        cache.unread = 1;
        return FileError();
    }
    Load(cache, file, size);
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
