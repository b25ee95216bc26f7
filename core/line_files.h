// Line-addressed text files: generated code reads and writes single lines of
// a file by number (0..255) without opening it. One file at a time is held
// in lineFileCache; naming another file writes a changed one back (as CR LF
// lines) and loads the new one, found through resourceArchive.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/engine_string.h"

constexpr int LINE_FILE_LINES = 256;
constexpr int LINE_FILE_LINE_BYTES = 1024;
constexpr int LINE_FILE_NAME_SIZE = 1024;
// The largest line file loaded: its bytes past line 255 are copied at each
// write-back, so the cap bounds the time a write-back takes. A larger file,
// or one that is not a regular file, cannot be loaded (run-time error 3); a
// write-back that would come out larger (CR LF for LF, longer lines) fails
// as a write that cannot be made and keeps the old file.
constexpr int64_t LINE_FILE_MAX_BYTES = int64_t{64} << 20;

struct LineFileCache {
    char fileName[LINE_FILE_NAME_SIZE];
    // A line of LINE_FILE_LINE_BYTES bytes keeps its terminator.
    char lines[LINE_FILE_LINES][LINE_FILE_LINE_BYTES + 1];
    int highestLine;
    uint8_t modified;
    // Slot j holds the first part of a file line too long for one slot and
    // continues in slot j + 1: written back without a line end between them.
    uint8_t continues[LINE_FILE_LINES];
    // Slot j was loaded full with the CR of its line's CR LF as its last
    // byte, and the LF, left for slot j + 1, was read there as an empty line.
    // While slot j still ends in that CR and slot j + 1 is still empty, the
    // write-back leaves the CR out: the line end written after slot j + 1 is
    // the file's CR LF. Once a text is put there, the CR is written and ends
    // line j before it, which is then a line of its own.
    uint8_t splitLineEnd[LINE_FILE_LINES];
    // The file's bytes after line 255, written back unchanged. They are never
    // read into memory: the loaded file stays open while it is cached and
    // the write-back copies them from it.
    FILE* tailSource;
    int64_t tailOffset;
    int64_t tailLength;
    // 1 when the named file could not be loaded (it was missing, could not be
    // opened, or found no memory): the lines hold nothing of it, so a
    // write-back never replaces a file of that name, in any letter case,
    // that is there now, nor hides the resource archive's member the name
    // resolves to; it fails as a write that cannot be made. Only where a
    // read of the name surely finds nothing does it make one.
    uint8_t unread;
};

extern LineFileCache lineFileCache;

// 0 when the cache holds the named file (or no name was given), 3 when the
// new file could not be loaded (run-time error 3 is then set).
int SwitchLineFile(LineFileCache& cache, const char* newName);
// Exit handler: writes a changed file back and empties the cache.
void FlushLineFile();

void PutFileLine(const EngineString& fileName, double lineNumber, const EngineString& text);
void PutFileLine(const EngineString& fileName, double lineNumber, double value);
void PutFileLine(const char* fileName, int lineNumber, const EngineString& text);

// The line, "NO_DATA" (empty line or line number outside 0..255) or "NO_FILE".
void GetFileLine(const EngineString& fileName, double lineNumber, EngineString& out);
void GetFileLine(const char* fileName, unsigned lineNumber, EngineString& out);
double GetFileLine(const EngineString& fileName, double lineNumber);
