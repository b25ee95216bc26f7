// Line-addressed text files: generated code reads and writes single lines of
// a file by number (0..255) without opening it. One file at a time is held
// in lineFileCache; naming another file writes a changed one back (as CR LF
// lines) and loads the new one, found through resourceArchive.
#pragma once

#include <cstdint>

#include "core/engine_string.h"

constexpr int LINE_FILE_LINES = 256;
constexpr int LINE_FILE_LINE_BYTES = 1024;
constexpr int LINE_FILE_NAME_SIZE = 1024;

struct LineFileCache {
    char fileName[LINE_FILE_NAME_SIZE];
    // A line of LINE_FILE_LINE_BYTES bytes keeps its terminator.
    char lines[LINE_FILE_LINES][LINE_FILE_LINE_BYTES + 1];
    int highestLine;
    uint8_t modified;
    // Slot j holds the first part of a file line too long for one slot and
    // continues in slot j + 1: written back without a line end between them.
    uint8_t continues[LINE_FILE_LINES];
    // The file's bytes after line 255, written back unchanged.
    char* unreadTail;
    int unreadTailLength;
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
