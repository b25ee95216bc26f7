// File channels 0..7 and the runtime's file utilities.
//
// Channel values are little-endian: bytes, 16-bit words and 32-bit longs
// (read back unsigned), doubles as 8 bytes with the high 32-bit half first,
// raw strings, and lines (written with CR LF). A bad channel number ends the
// program with run-time error 7; a failed read or write with error 3. A
// write takes no heap of its own: it goes to the channel's stream as it is.
#pragma once

#include "core/arrays.h"
#include "core/engine_string.h"
#include "core/file_lookup.h"

constexpr int FILE_CHANNEL_COUNT = 8;
constexpr int CHANNEL_LINE_BYTES = 1024;

extern FileChannel fileChannels[FILE_CHANNEL_COUNT];

double OpenChannel(double ch, const EngineString& name, double forReading);
void CloseChannel(double ch);
void CloseAllChannels();  // exit handler
double ChannelAtEnd(double ch);

void WriteChannelByte(double ch, double value);
void WriteChannelWord(double ch, double value);
void WriteChannelLong(double ch, double value);
void WriteChannelDouble(double ch, double value);
void WriteChannelString(double ch, const EngineString& text);
void WriteChannelLine(double ch, const EngineString& text);
void WriteChannelLineNumber(double ch, double value);

double ReadChannelByte(double ch);
double ReadChannelWord(double ch);
double ReadChannelLong(double ch);
double ReadChannelDouble(double ch);
void ReadChannelLine(double ch, EngineString& out);
double ReadChannelLineNumber(double ch);
void ReadChannelString(double ch, EngineString& out, double count);

// File utilities.
double FileExists(const EngineString& name);
double GetFileSize(const EngineString& name);
void CopyFile(const EngineString& source, const EngineString& destination);
int DeleteFile(const EngineString& name);
// Ends in "/"; the empty text when there is no memory for the answer or for
// naming a folder deeper than the system names at once.
EngineString GetCurrentDirectory();
int IsDirectory(const char* path);
int WildcardMatch(const char* pattern, const char* name);
// Directories of the current folder (all), then the files matching the
// pattern; returns files + 65536 x directories. Without room for a name in
// its lists, none: 0, as a folder that cannot be opened.
double ListDirectory(const EngineString& pattern, StringArray& out);
