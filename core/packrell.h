// Packed resource archives and resource resolution.
//
// A resource name is tried as a plain file first; when there is none, its
// last component is looked up in the directory of the holder's archive and
// the member is extracted into a temporary file, whose path is handed back.
//
// Archive layout (integers signed 32-bit little-endian):
//   members      4-byte unpacked length + LZO1X stream each
//   directory    entries {name length (1 byte, 0 ends), name, offset, stored size}
//   trailer      "prL", directory offset (from the end when negative)
//
// A member extracts to at most CODEC_MAX_OUTPUT bytes (core/packrell_codec.h),
// its memory growing with what its stream really makes; a larger one fails
// like a broken one, and so does one stored in more bytes than a stream of
// the length it announces can take (MaxLzoMemberSize), which is refused
// before it is read. A member that does not decode to exactly its announced
// length, 0 included, resolves as missing. A holder keeps one extracted
// member at a time (the next resolution removes it), so what one archive has
// extracted on the card at any moment is at most that much. Memory that
// cannot be had (the archive's stream, the codec, the member) fails a
// resolution as a member that is missing; nothing here throws.
#pragma once

#include <cstdint>

#include "core/engine_string.h"

constexpr int PACKRELL_PATH_SIZE = 1024;
// The largest archive read: what the format's signed 32-bit offsets reach.
// A larger archive, or one that is not a regular file (a folder, a FIFO),
// is read as one whose trailer cannot be read ("can't open(3): %s\n").
constexpr int64_t ARCHIVE_FILE_MAX_BYTES = INT32_MAX;
// What the three-argument ResolveResourceFile may write. Callers of the
// other subsystems pass buffers of at least 256 bytes; a path that does not
// fit (a very long member name) fails instead of running past them.
constexpr int RESOLVE_BUFFER_SIZE = 256;

struct PackrellCacheEntry {
    PackrellCacheEntry* next;
};

struct PackrellArchive {
    uint8_t enabled = 1;
    char archivePath[PACKRELL_PATH_SIZE] = {};
    char lastTempFile[PACKRELL_PATH_SIZE] = {};
    PackrellCacheEntry* cacheList = nullptr;
};

// The two holders: music, and every other resource. Made by the start-up.
extern PackrellArchive* resourceArchive;
extern PackrellArchive* musicArchive;

// A holder as the start-up makes it: enabled, no archive, no temporary file.
PackrellArchive* NewPackrellArchive();
// Removes the holder's temporary file, frees its cache and the holder.
void DeletePackrellArchive(PackrellArchive* holder);

// Re-arms a holder on a new archive path (too long a path leaves none).
void SelectPackedArchive(PackrellArchive* holder, const char* path);
void SelectPackedArchives(const char* resourcePath, const char* musicPath);
void SelectPackedArchives(const EngineString& resourcePath, const EngineString& musicPath);

// 1 and the path to open in `out`, or 0 (with `out` empty or as it was).
// `name` and `out` may be the same buffer. A result that does not fit
// `outSize` bytes fails with `out` empty.
int ResolveResourceFile(PackrellArchive* holder, const char* name, char* out, int outSize);
// `out` holds RESOLVE_BUFFER_SIZE bytes.
int ResolveResourceFile(PackrellArchive* holder, const char* name, char* out);

// Whether a resolution of `name` through the holder may find it: a plain
// file under the name in any letter case, or a member of the holder's
// archive named as its last component. False only when surely neither is
// there: no such file, and no archive (no holder or path, nothing under the
// path in any letter case), or a file there that the resolution reads as no
// archive, or an archive whose directory, read to its end, names no such
// member. A folder or an archive that cannot be opened or read, for want of
// memory or a descriptor too, may hold it; a member named counts whether or
// not it would extract, and a holder that gave up on its archive is asked
// again. Prints nothing; the only heap it takes is the folder scans' and the
// archive's stream, and where that is refused it answers that it may.
bool MayResolve(const PackrellArchive* holder, const char* name);
