#include "core/file_lookup.h"

#include <cstring>
#include <string>

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regular_file.h"

namespace {

// A path the look-up has put together: a directory part, "/", an entry's name
// and the terminator. It lives on the caller's stack, so that a look-up on a
// heap that has run out answers as one that finds nothing instead of ending
// the program. A directory part of PATH_MAX bytes or more is one the system
// cannot open anyway.
struct Candidate {
    char path[PATH_MAX + sizeof(dirent::d_name)];
};

// `path` and its terminator into `found`, when they fit. `path` may be
// `found` itself.
bool CopyFits(char* found, const char* path) {
    const size_t size = std::strlen(path) + 1;
    if (size > size_t(NO_CASE_NAME_SIZE)) return false;
    std::memmove(found, path, size);
    return true;
}

bool ReadOnlyMode(const char* mode) { return mode[0] == 'r' && !std::strchr(mode, '+'); }

// Opening for reading must not wait for a FIFO's writer.
FILE* OpenInMode(const char* path, const char* mode) {
    if (!ReadOnlyMode(mode)) return std::fopen(path, mode);
    int fd = OpenForReadingWithoutBlocking(path);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
}

// Steps shared by the lookup and fopen_case: split at the last "/", scan the
// directory for an entry equal to the last component regardless of case.
// The match's path is put together in `candidate`; the only memory taken is
// opendir's, and a directory that cannot be opened for want of it is one that
// cannot be read. Without `scan` only the lines of a search that finds
// nothing are printed.
bool FindCaseVariant(const char* name, Candidate* candidate, bool scan) {
    const char* slash = std::strrchr(name, '/');
    const char* directory = ".";
    size_t directoryLength = 1;
    const char* key = name;
    if (slash) {
        directory = name;
        directoryLength = size_t(slash - name);
        key = slash + 1;
        std::puts("internal error: relative pathname and non-matching case sensitivity");
    }
    DIR* dir = nullptr;
    if (directoryLength < PATH_MAX) {
        std::memcpy(candidate->path, directory, directoryLength);
        candidate->path[directoryLength] = '\0';
        dir = opendir(candidate->path);
    }
    if (!dir) {
        std::printf("cannot read directory %.*s - watch case sensitivity for directory names!\n", int(directoryLength),
                    directory);
        return false;
    }
    if (!scan) {
        closedir(dir);
        return false;
    }
    bool matched = false;
    while (dirent* entry = readdir(dir)) {
        if (*key && strcasecmp(entry->d_name, key) == 0) {
            size_t at = 0;
            if (slash) {
                candidate->path[directoryLength] = '/';
                at = directoryLength + 1;
            }
            std::memcpy(candidate->path + at, entry->d_name, std::strlen(entry->d_name) + 1);
            matched = true;
            break;
        }
    }
    closedir(dir);
    return matched;
}

// The lookup once the name itself did not open. A writer that keeps the file
// it replaces prints, without `scan`, what a writer that removed it first
// prints when no other-case variant answers.
int LookUpCaseVariant(const char* name, char* found, bool scan) {
    std::printf("fopen(\"%s\", \"rb\") failed.\n", name);
    Candidate candidate;
    if (FindCaseVariant(name, &candidate, scan)) {
        std::printf("can open(\"%s\") luckily\n", candidate.path);
        if (CopyFits(found, candidate.path)) return 1;
    }
    std::puts("GetNoCaseName4Input - bailing out");
    return 0;
}

}  // namespace

int GetNoCaseName4Input(const char* name, char* found) {
    if (!name) return 0;
    if (OpensForReading(name)) {
        if (CopyFits(found, name)) return 1;
        std::puts("GetNoCaseName4Input - bailing out");
        return 0;
    }
    return LookUpCaseVariant(name, found, true);
}

int LookUpForReplacing(const char* name, char* found) {
    struct stat info;
    if (!name || lstat(name, &info) != 0) return GetNoCaseName4Input(name, found);
    return LookUpCaseVariant(name, found, false);
}

FILE* fopen_case(const char* name, const char* mode) {
    if (!name || !mode) return nullptr;
    if (OpensForReading(name)) {
        if (FILE* f = OpenInMode(name, mode)) return f;
    }
    std::printf("fopen(\"%s\", \"rb\") failed. Mode is %s\n", name, mode);
    Candidate candidate;
    if (FindCaseVariant(name, &candidate, true)) {
        FILE* f = OpenInMode(candidate.path, mode);
        std::printf("can open(\"%s\", \"%s\") luckily\n", candidate.path, mode);
        return f;
    }
    std::puts("fopen_case - bailing out");
    if (std::strchr(mode, 'w') || std::strchr(mode, 'a')) {
        FILE* f = std::fopen(name, mode);
        std::printf("ok, write mode - simply fopen now (%d)\n", f ? 1 : 0);
        return f;
    }
    return nullptr;
}

void CloseFileChannel(FileChannel& record) {
    if (record.file) std::fclose(record.file);
    record.file = nullptr;
    record.size = 0;
    record.position = 0;
}

int OpenFileForReading(FileChannel& record, const char* name, int64_t maxBytes) {
    CloseFileChannel(record);
    char found[NO_CASE_NAME_SIZE];
    int64_t size = 0;
    if (maxBytes > FILE_RECORD_MAX_BYTES) maxBytes = FILE_RECORD_MAX_BYTES;
    if (name && GetNoCaseName4Input(name, found)) record.file = OpenRegularFile(found, maxBytes, &size);
    record.position = 0;
    if (!record.file) return 0;
    record.size = int(size);
    return 1;
}

int ReadWholeFile(const char* name, int64_t maxBytes, std::string* bytes) {
    bytes->clear();
    char found[NO_CASE_NAME_SIZE];
    if (!name || !GetNoCaseName4Input(name, found)) return 0;
    return ReadRegularFile(found, maxBytes, bytes) == FILE_ACCEPTED ? 1 : 0;
}

int OpenFileForWriting(FileChannel& record, const char* name) {
    CloseFileChannel(record);
    if (!name) return 0;
    std::remove(name);
    char found[NO_CASE_NAME_SIZE];
    if (GetNoCaseName4Input(name, found)) record.file = std::fopen(found, "wb");
    if (!record.file) {
        record.file = std::fopen(name, "wb");
        std::printf("ok, write mode - simply fopen now (%d)\n", record.file ? 1 : 0);
    }
    if (!record.file) std::printf("can't write to file: %s\n", name);
    record.size = 0;
    record.position = 0;
    return record.file ? 1 : 0;
}
