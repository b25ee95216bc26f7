#include "core/packrell.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "core/file_lookup.h"
#include "core/packrell_codec.h"
#include "platform/extract_folder.h"
#include "platform/regular_file.h"

PackrellArchive* resourceArchive = nullptr;
PackrellArchive* musicArchive = nullptr;

namespace {

constexpr char TAG[3] = {'p', 'r', 'L'};

struct Member {
    int64_t start = 0;
    int32_t storedSize = 0;
    int32_t offsetField = 0;  // as the directory holds it, for the file name
    char name[256] = {};
};

enum class Search { Found, NotFound, NoTag };

bool ReadExact(FILE* f, void* to, size_t n) { return std::fread(to, 1, n, f) == n; }

int32_t Le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int64_t FileLength(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f);
    return end;
}

// The directory comes from outside: a name that could leave the extraction
// folder or hide text from the log never matches.
bool SafeMemberName(const char* name, int length) {
    if (length == 0) return false;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 32 || c == 127 || c == '/' || c == '\\') return false;
    }
    return std::strstr(name, "..") == nullptr;
}

const char* LastComponent(const char* name) {
    const char* key = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') key = p + 1;
    return key;
}

Search FindMember(FILE* f, const char* key, Member* found) {
    int64_t length = FileLength(f);
    uint8_t trailer[7];
    if (length < 7 || std::fseek(f, long(length - 7), SEEK_SET) != 0) return Search::NotFound;
    if (!ReadExact(f, trailer, 3)) return Search::NotFound;
    if (std::memcmp(trailer, TAG, 3) != 0) return Search::NoTag;
    if (!ReadExact(f, trailer + 3, 4)) return Search::NotFound;
    int32_t directoryOffset = Le32(trailer + 3);
    bool fromEnd = directoryOffset < 0;
    int64_t directory = fromEnd ? length + directoryOffset : directoryOffset;
    if (directory < 0 || directory > length || std::fseek(f, long(directory), SEEK_SET) != 0)
        return Search::NotFound;
    for (;;) {
        uint8_t nameLength = 0;
        uint8_t fields[8];
        Member entry;
        if (!ReadExact(f, &nameLength, 1) || nameLength == 0) return Search::NotFound;
        if (!ReadExact(f, entry.name, nameLength) || !ReadExact(f, fields, 8)) return Search::NotFound;
        if (!SafeMemberName(entry.name, nameLength) || strcasecmp(entry.name, key) != 0) continue;
        entry.offsetField = Le32(fields);
        entry.storedSize = Le32(fields + 4);
        entry.start = fromEnd ? length + entry.offsetField : entry.offsetField;
        if (entry.start < 0 || entry.start > length) return Search::NotFound;
        if (entry.storedSize < 4 || entry.storedSize > length - entry.start) return Search::NotFound;
        *found = entry;
        return Search::Found;
    }
}

// Reads and decodes a member; the codec keeps the result. The stored size
// comes from the directory and is bounded only by the archive's size, so it
// is checked against the length the member announces before the member is
// read: nothing longer than a stream of that length is worth reading.
bool DecodeMember(FILE* f, const Member& member, PackrellCodec* codec) {
    uint8_t head[4];
    if (std::fseek(f, long(member.start), SEEK_SET) != 0 || !ReadExact(f, head, sizeof head)) return false;
    if (member.storedSize > MaxLzoMemberSize(Le32(head))) return false;
    uint8_t* stored = new (std::nothrow) uint8_t[size_t(member.storedSize)];
    if (!stored) return false;
    std::memcpy(stored, head, sizeof head);
    const bool ok = ReadExact(f, stored + sizeof head, size_t(member.storedSize) - sizeof head) &&
                    codec->DecompressMember(stored, member.storedSize);
    delete[] stored;
    return ok;
}

// The member's temporary file, in `path` (PACKRELL_PATH_SIZE bytes, as
// lastTempFile); false when there is no extraction folder or the path does
// not fit. Built in the caller's buffer, as the look-ups build theirs: a
// resolution on a heap that has run out fails as for a member that cannot be
// extracted, never by throwing.
bool TempPath(const Member& member, char* path) {
    const char* folder = PlatformExtractionFolder();
    if (!*folder) return false;
    char prefix[6] = "prl__";
    prefix[3] = char('A' + (uint32_t(member.offsetField) & 255) % 26);
    prefix[4] = char('A' + (uint32_t(member.storedSize) & 255) % 26);
    const int length = std::snprintf(path, PACKRELL_PATH_SIZE, "%s%s%s", folder, prefix, member.name);
    return length > 0 && length < PACKRELL_PATH_SIZE;
}

// Created exclusively and without following links, so that nothing planted in
// the folder is written through; a failed write leaves no partial file. The
// lines are those of the runtime's writer: removal, lookup, creation.
bool WriteTempFile(const char* path, const PackrellCodec& codec) {
    unlink(path);
    char found[NO_CASE_NAME_SIZE];
    const bool lookedUp = GetNoCaseName4Input(path, found) != 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!lookedUp || fd < 0) std::printf("ok, write mode - simply fopen now (%d)\n", fd >= 0 ? 1 : 0);
    if (fd < 0) {
        std::printf("can't write to file: %s\n", path);
        return false;
    }
    const uint8_t* p = codec.output;
    size_t left = size_t(codec.outputLength);
    bool ok = true;
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n <= 0) {
            ok = false;
        } else {
            p += n;
            left -= size_t(n);
        }
    }
    if (close(fd) != 0) ok = false;
    if (!ok) unlink(path);
    return ok;
}

void FreeCache(PackrellArchive* holder) {
    while (PackrellCacheEntry* entry = holder->cacheList) {
        holder->cacheList = entry->next;
        delete entry;
    }
}

void RemoveTempFile(PackrellArchive* holder) {
    if (holder->lastTempFile[0]) std::remove(holder->lastTempFile);
    holder->lastTempFile[0] = '\0';
}

// Whether the file at `path` may be an archive whose directory names `key`,
// as the resolution reads it: a file that is no archive to it (not a regular
// file, over the cap, without the tag) or whose directory, read to its end,
// names no such member, surely is not. One that cannot be opened or read,
// for want of a descriptor or memory too, may be.
bool MayNameMember(const char* path, const char* key) {
    const int fd = OpenForReadingWithoutBlocking(path);
    if (fd < 0) return true;
    const FileRefusal refusal = CheckRegularFile(fd, ARCHIVE_FILE_MAX_BYTES, nullptr);
    FILE* archive = refusal == FILE_ACCEPTED ? fdopen(fd, "rb") : nullptr;
    if (!archive) {
        close(fd);
        return refusal != FILE_NOT_REGULAR && refusal != FILE_TOO_LARGE;
    }
    Member member;
    const Search search = FindMember(archive, key, &member);
    const bool may = search == Search::Found || (search == Search::NotFound && std::ferror(archive));
    std::fclose(archive);
    return may;
}

// The line is printed before `out` is emptied: `name` may be `out` itself,
// as when a loader resolves a name in place.
int Unresolved(FILE* archive, const char* name, char* out) {
    if (archive) std::fclose(archive);
    std::printf("can't open(3): %s\n", name);
    out[0] = '\0';
    return 0;
}

}  // namespace

PackrellArchive* NewPackrellArchive() { return new (std::nothrow) PackrellArchive(); }

void DeletePackrellArchive(PackrellArchive* holder) {
    if (!holder) return;
    RemoveTempFile(holder);
    FreeCache(holder);
    delete holder;
}

void SelectPackedArchive(PackrellArchive* holder, const char* path) {
    if (!holder) return;
    holder->enabled = 1;
    RemoveTempFile(holder);
    FreeCache(holder);
    holder->archivePath[0] = '\0';
    if (path && std::strlen(path) < sizeof holder->archivePath) std::strcpy(holder->archivePath, path);
}

void SelectPackedArchives(const char* resourcePath, const char* musicPath) {
    SelectPackedArchive(resourceArchive, resourcePath);
    SelectPackedArchive(musicArchive, musicPath);
}

void SelectPackedArchives(const EngineString& resourcePath, const EngineString& musicPath) {
    SelectPackedArchives(resourcePath.Chars(), musicPath.Chars());
}

int ResolveResourceFile(PackrellArchive* holder, const char* name, char* out) {
    return ResolveResourceFile(holder, name, out, RESOLVE_BUFFER_SIZE);
}

int ResolveResourceFile(PackrellArchive* holder, const char* name, char* out, int outSize) {
    if (!out || outSize < 1) return 0;
    if (holder) RemoveTempFile(holder);
    if (!name || !*name) {
        out[0] = '\0';
        return 0;
    }
    char found[NO_CASE_NAME_SIZE];
    if (GetNoCaseName4Input(name, found)) {
        if (OpensForReading(found)) {
            if (out == name) return 1;
            if (std::strlen(name) + 1 > size_t(outSize)) {
                out[0] = '\0';
                return 0;
            }
            std::memmove(out, name, std::strlen(name) + 1);
            return 1;
        }
    }
    if (!holder) return 0;
    if (!holder->enabled) {
        std::printf("can't open(0): %s\n", name);
        return 0;
    }
    if (!holder->archivePath[0]) {
        holder->enabled = 0;
        std::printf("can't open(2): %s\n", name);
        return 0;
    }
    int fd = GetNoCaseName4Input(holder->archivePath, found) ? OpenForReadingWithoutBlocking(found) : -1;
    if (fd < 0) {
        holder->enabled = 0;
        std::printf("can't open(1): %s\n", name);
        return 0;
    }
    // A folder (the start-up names the program's own) or a FIFO opens but
    // holds no archive, like a file whose trailer cannot be read.
    FILE* archive = CheckRegularFile(fd, ARCHIVE_FILE_MAX_BYTES, nullptr) == FILE_ACCEPTED ? fdopen(fd, "rb") : nullptr;
    if (!archive) {
        close(fd);
        return Unresolved(nullptr, name, out);
    }
    // The key is read where it stands: `name` may be `out`, which is written
    // only once the search is over.
    const char* key = LastComponent(name);
    Member member;
    Search search = FindMember(archive, key, &member);
    if (search == Search::NoTag) {
        holder->enabled = 0;
        std::fclose(archive);
        return 0;
    }
    if (search == Search::NotFound) return Unresolved(archive, name, out);

    PackrellCodec* codec = NewPackrellCodec();
    bool decoded = codec && DecodeMember(archive, member, codec);
    std::fclose(archive);
    char path[PACKRELL_PATH_SIZE];
    bool fits = TempPath(member, path) && std::strlen(path) < size_t(outSize);
    bool written = decoded && fits && WriteTempFile(path, *codec);
    DeletePackrellCodec(codec);
    if (!written) return Unresolved(nullptr, name, out);
    const size_t size = std::strlen(path) + 1;
    std::memcpy(holder->lastTempFile, path, size);
    std::memcpy(out, path, size);
    return 1;
}

bool MayResolve(const PackrellArchive* holder, const char* name) {
    if (!name || !*name) return false;
    if (MayExistUnderAnyCase(name)) return true;
    if (!holder || !holder->archivePath[0]) return false;
    const char* key = LastComponent(name);
    return MayMatchUnderAnyCase(holder->archivePath, [key](const char* path) { return MayNameMember(path, key); });
}
