#include "core/file_lookup.h"

#include <cerrno>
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

// A name split at its last "/" for a scan of its folder: the folder's path
// is put together in `candidate`, which the scan then fills with a match.
struct FolderScan {
    const char* directory = ".";
    size_t directoryLength = 1;
    const char* key;
    bool inFolder = false;  // the name has a folder part
};

FolderScan SplitForScan(const char* name) {
    FolderScan scan;
    scan.key = name;
    if (const char* slash = std::strrchr(name, '/')) {
        scan.directory = name;
        scan.directoryLength = size_t(slash - name);
        scan.key = slash + 1;
        scan.inFolder = true;
    }
    return scan;
}

// The scan's folder opened, or null (with errno) when it cannot be. The only
// memory taken is opendir's.
DIR* OpenScanFolder(const FolderScan& scan, Candidate* candidate) {
    if (scan.directoryLength >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(candidate->path, scan.directory, scan.directoryLength);
    candidate->path[scan.directoryLength] = '\0';
    return opendir(candidate->path);
}

// The next entry of the folder equal to the key regardless of case, its path
// put together in `candidate`; false at the folder's end (errno then tells a
// read that failed from the end).
bool NextCaseVariant(DIR* dir, const FolderScan& scan, Candidate* candidate) {
    errno = 0;
    if (!*scan.key) return false;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, scan.key) != 0) continue;
        size_t at = 0;
        if (scan.inFolder) {
            candidate->path[scan.directoryLength] = '/';
            at = scan.directoryLength + 1;
        }
        std::memcpy(candidate->path + at, entry->d_name, std::strlen(entry->d_name) + 1);
        return true;
    }
    return false;
}

// Steps shared by the lookup and fopen_case: the first entry of the name's
// folder equal to its last component regardless of case, in `candidate`. A
// folder that cannot be opened, for want of memory too, is one that cannot
// be read. Without `scan` only the lines of a search that finds nothing are
// printed.
bool FindCaseVariant(const char* name, Candidate* candidate, bool scan) {
    const FolderScan folder = SplitForScan(name);
    if (folder.inFolder) std::puts("internal error: relative pathname and non-matching case sensitivity");
    DIR* dir = OpenScanFolder(folder, candidate);
    if (!dir) {
        std::printf("cannot read directory %.*s - watch case sensitivity for directory names!\n",
                    int(folder.directoryLength), folder.directory);
        return false;
    }
    const bool matched = scan && NextCaseVariant(dir, folder, candidate);
    closedir(dir);
    return matched;
}

// The errors that say a path surely names nothing: no such file, a path
// through something that is no folder, a path the system cannot even name.
bool NamesNothing(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG; }

bool MayBeThere(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 || !NamesNothing(errno);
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

bool MayMatchUnderAnyCase(const char* name, FunctionRef<bool(const char* path)> mayMatch) {
    if (!name || !*name) return false;
    if (MayBeThere(name)) return mayMatch(name);
    const FolderScan folder = SplitForScan(name);
    Candidate candidate;
    DIR* dir = OpenScanFolder(folder, &candidate);
    if (!dir) return !NamesNothing(errno);
    bool may = false;
    while (!may && NextCaseVariant(dir, folder, &candidate))
        may = MayBeThere(candidate.path) && mayMatch(candidate.path);
    // A folder whose reading failed before its end may still hold one.
    if (!may && errno != 0) may = true;
    closedir(dir);
    return may;
}

bool MayExistUnderAnyCase(const char* name) {
    return MayMatchUnderAnyCase(name, [](const char*) { return true; });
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
