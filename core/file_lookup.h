// Case-insensitive file lookup and the engine's file record.
//
// Names come as the program's author typed them; the card's file system is
// case-sensitive. Every file is therefore looked up before it is opened:
//   GetNoCaseName4Input  the name as given, else an entry of its directory
//                        that differs only in letter case
//   LookUpForReplacing   the same, as a writer that removed the name first
//                        would see it
//   MayExistUnderAnyCase whether a writer of the name would replace a file
//   MayMatchUnderAnyCase the same, for a file that passes a test
//   fopen_case           the same, and opens the file in a stdio mode
//   OpenFileForReading   lookup, open "rb", size noted
//   OpenFileForWriting   remove, lookup, create "wb"
//   ReadWholeFile        lookup, then the whole file into memory
// Each logs its steps as lines on standard output. Nothing here blocks on a
// FIFO, and the readers take only regular files within a size cap
// (platform/regular_file.h). Nothing here throws: the names and paths a
// look-up puts together are on the stack, and a directory that cannot be
// opened for want of memory is one that cannot be read, so a look-up on a
// heap that has run out answers as for a name not found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/function_ref.h"

// Size of the buffer GetNoCaseName4Input fills (path and terminator).
constexpr int NO_CASE_NAME_SIZE = 1024;

// 1 and the path to open in `found` (NO_CASE_NAME_SIZE bytes), or 0 with
// `found` untouched. A path that does not fit the buffer is not found.
int GetNoCaseName4Input(const char* name, char* found);

// The lookup of a writer that replaces `name` without removing it first (the
// new file is built beside it): the result and the lines of
// GetNoCaseName4Input run after a removal. An existing `name` is the file to
// replace, so it answers 0 with the lines of a search that found nothing;
// otherwise this is GetNoCaseName4Input.
int LookUpForReplacing(const char* name, char* found);

// Whether a file a writer of `name` would replace may be there: `name`, or
// an entry of its folder that differs from it only in letter case, that
// names something. False only when there is surely none (no such name, and
// the folder, read to its end, holds no such entry); a folder that cannot be
// read, for want of memory too, may hold one. Prints nothing and takes no
// heap but opendir's.
bool MayExistUnderAnyCase(const char* name);

// Whether `mayMatch` may hold of a file that a writer of `name` would
// replace, which is also what a look-up of `name` may open: it is asked of
// `name` when that may name something (it may then answer for a path that
// does not open), else of each entry of its folder that differs from it
// only in letter case and names something. True too when the folder cannot
// be read to its end for another reason than there being none (for want of
// memory too); false only when surely none matches. Prints nothing and
// takes no heap but opendir's.
bool MayMatchUnderAnyCase(const char* name, FunctionRef<bool(const char* path)> mayMatch);

// The open stream, or null.
FILE* fopen_case(const char* name, const char* mode);

struct FileChannel {
    FILE* file = nullptr;
    int size = 0;      // length noted when opened for reading
    int position = 0;  // bytes consumed by channel reads
};

// The largest file a FileChannel opens for reading: its int size and
// position, with a value read past the end added, must not overflow.
constexpr int64_t FILE_RECORD_MAX_BYTES = int64_t{1} << 30;

// 0 for a missing file, and for one that is not a regular file or is larger
// than maxBytes.
int OpenFileForReading(FileChannel& record, const char* name, int64_t maxBytes = FILE_RECORD_MAX_BYTES);
int OpenFileForWriting(FileChannel& record, const char* name);
void CloseFileChannel(FileChannel& record);

// 1 and the file's bytes, or 0 (and `bytes` empty) under the same rules.
int ReadWholeFile(const char* name, int64_t maxBytes, std::string* bytes);
