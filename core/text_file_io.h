// Shared pieces of the runtime's text files (INI files, line files, channels).
//
//   ReadTextLine       one line of at most `capacity` bytes, LF ends it, the
//                      CR before the LF is dropped
//   ReplaceFileSafely  writes a whole file beside its target and renames it
//                      over the target, so a failed write keeps the old file;
//                      the temporary file is "<target>.partial-XXXXXX", and
//                      one left by a save that was cut short is removed by
//                      the next save of the same target
//   RemoveLeftovers    removes what a write cut short left beside its target
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

#include "core/function_ref.h"

// Reads up to `capacity` line bytes into `line` (no terminator is written).
// Returns the bytes taken from the stream (the LF included), or -1 when the
// stream was at its end before the first byte. *length gets the line's
// length without its LF (and without a CR right before the LF). A line that
// fills `capacity` bytes without an LF ends there; the rest stays unread.
int ReadTextLine(FILE* file, char* line, int capacity, int* length);

// Writes `name` through a temporary file in the same folder and renames it
// over the old file, which stays as it was until the new one is whole. The
// file replaced is the one a writer that removed `name` first would open: an
// existing `name`, else an existing file whose name differs only in letter
// case (so Save.dat rewrites a lone save.dat), else a new `name`. The lines
// printed are that writer's: the lookup's (LookUpForReplacing), "ok, write
// mode - simply fopen now (%d)\n" when it creates a file its lookup did not
// find, and "can't write to file: %s\n" on failure. `write` returns false
// when it could not write everything.
//
// A file whose contents the program read and now writes back (settings, line
// files) names its reader's cap in `readCap`: an existing file that such a
// reader refuses (not a regular file, over the cap, unreadable) is kept and
// the save fails, since the program saw it as empty; and a new file over the
// cap is never put in place (the save fails and the old file stays), since
// the next read would see it as empty. A file the program only writes passes
// REPLACE_WHATEVER_IS_THERE. A reader that refuses more than its cap (the
// INI reader refuses a table over its memory budget) passes that test as
// `readsBack`: it is asked, with the cap given, of an existing file before
// anything is written and of the new file before it is renamed, and a file
// it refuses is kept, or never put in place, as one over the cap.
//
// The new file takes the mode of the regular file it replaces (through a
// link, of the file the link names); in place of anything else, or of
// nothing, it gets the mode fopen would give it.
//
// The new file and then its folder are synced (PlatformSyncFile), so after a
// power loss the card holds either the whole old or the whole new file.
// Returns true when the new file is in place.
//
// A save takes no heap of its own: the paths are put together on the stack
// (a target whose temporary file's path would pass PATH_MAX cannot be
// written), and `write` and `readsBack` are the caller's callables, called
// where they stand. What the C library takes for the stream and the folder
// scan answers null when refused: no stream is a save that cannot write, no
// scan leaves a stale temporary file for the next save.
constexpr int64_t REPLACE_WHATEVER_IS_THERE = -1;
bool ReplaceFileSafely(const char* name, int64_t readCap, FunctionRef<bool(FILE*)> write,
                       FunctionRef<bool(const char* path)> readsBack = nullptr);

// Removes the regular files beside `target` whose names `isLeftover` picks,
// given each entry's name and the target's last component: what a write of
// `target` that was cut short by a kill or a power loss left behind. The
// entries are looked at and removed through the open folder, so it takes
// no heap but the folder scan's; without that it removes nothing, and the
// next write tries again.
void RemoveLeftovers(const char* target, FunctionRef<bool(const char* entry, const char* base)> isLeftover);

// The line of a save that cannot write ("can't write to file: %s\n" with
// the name); false. For a save that fails before it reaches
// ReplaceFileSafely, such as one without memory for what it would write.
bool ReportCannotWrite(const char* name);
