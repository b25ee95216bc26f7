// Shared pieces of the runtime's text files (INI files, line files, channels).
//
//   ReadTextLine       one line of at most `capacity` bytes, LF ends it, the
//                      CR before the LF is dropped
//   ReplaceFileSafely  writes a whole file beside its target and renames it
//                      over the target, so a failed write keeps the old file;
//                      the temporary file is "<target>.partial-XXXXXX", and
//                      one left by a save that was cut short is removed by
//                      the next save of the same target
#pragma once

#include <cstdio>
#include <functional>

// Reads up to `capacity` line bytes into `line` (no terminator is written).
// Returns the bytes taken from the stream (the LF included), or -1 when the
// stream was at its end before the first byte. *length gets the line's
// length without its LF (and without a CR right before the LF). A line that
// fills `capacity` bytes without an LF ends there; the rest stays unread.
int ReadTextLine(FILE* file, char* line, int capacity, int* length);

// Writes `name` (looked up case-insensitively first, so Save.dat rewrites an
// existing save.dat) through a temporary file in the same folder. `write`
// returns false when it could not write everything. The log lines of the
// runtime's writer are kept: the lookup's, and "can't write to file: %s\n".
// The new file and then its folder are synced (PlatformSyncFile), so after a
// power loss the card holds either the whole old or the whole new file.
// Returns true when the new file is in place.
bool ReplaceFileSafely(const char* name, const std::function<bool(FILE*)>& write);
