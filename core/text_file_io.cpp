#include "core/text_file_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_lookup.h"
#include "platform/process.h"
#include "platform/regular_file.h"

int ReadTextLine(FILE* file, char* line, int capacity, int* length) {
    int count = 0;
    int taken = 0;
    int c = EOF;
    while (count < capacity && (c = std::getc(file)) != EOF) {
        ++taken;
        if (c == '\n') break;
        line[count++] = char(c);
    }
    if (taken == 0) {
        *length = 0;
        return -1;
    }
    if (c == '\n' && count > 0 && line[count - 1] == '\r') --count;
    *length = count;
    return taken;
}

namespace {

// The folder part of `target` ("." for a bare name, "/" for one in the
// root), put in `folder`; returns the last component, where it stands in
// `target`; null for a folder part too long for PATH_MAX bytes, which the
// system could not open anyway.
const char* SplitFolder(const char* target, char folder[PATH_MAX]) {
    const char* slash = std::strrchr(target, '/');
    const size_t folderLength = !slash ? 0 : slash == target ? 1 : size_t(slash - target);
    if (folderLength >= PATH_MAX) return nullptr;
    if (folderLength == 0) {
        std::strcpy(folder, ".");
    } else {
        std::memcpy(folder, target, folderLength);
        folder[folderLength] = '\0';
    }
    return slash ? slash + 1 : target;
}

}  // namespace

void RemoveLeftovers(const char* target, FunctionRef<bool(const char* entry, const char* base)> isLeftover) {
    char folder[PATH_MAX];
    const char* base = SplitFolder(target, folder);
    DIR* dir = base ? opendir(folder) : nullptr;
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (!isLeftover(entry->d_name, base)) continue;
        struct stat info;
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

namespace {

constexpr char PARTIAL_MARK[] = ".partial-";
constexpr char RANDOM_TEMPLATE[] = "XXXXXX";  // what mkstemp fills with six letters or digits
constexpr size_t RANDOM_LETTERS = sizeof RANDOM_TEMPLATE - 1;

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A temporary file of a save of `base`: base, the mark, six letters or digits.
bool IsPartialOf(const char* entry, const char* base) {
    const size_t baseLength = std::strlen(base);
    const size_t mark = sizeof PARTIAL_MARK - 1;
    if (std::strlen(entry) != baseLength + mark + RANDOM_LETTERS) return false;
    if (std::memcmp(entry, base, baseLength) != 0) return false;
    if (std::memcmp(entry + baseLength, PARTIAL_MARK, mark) != 0) return false;
    for (const char* p = entry + baseLength + mark; *p; ++p)
        if (!IsAsciiLetterOrDigit(*p)) return false;
    return true;
}

// The paths of a save are put together in these buffers on the stack, so a
// save on a heap that has run out fails as one that cannot write instead of
// ending the program. A path the system could not open does not fit.
struct SavePaths {
    char folder[PATH_MAX];
    const char* base;  // the target's last component, where it stands
    char temporary[PATH_MAX];
};

// False when the target names no file: a name without a last component
// (fopen fails on it too), or one whose temporary file's path would be
// longer than the system opens.
bool MakeSavePaths(const char* target, SavePaths* paths) {
    const size_t length = std::strlen(target);
    if (length + sizeof PARTIAL_MARK - 1 + RANDOM_LETTERS >= sizeof paths->temporary) return false;
    paths->base = SplitFolder(target, paths->folder);
    if (!paths->base || !paths->base[0]) return false;
    std::snprintf(paths->temporary, sizeof paths->temporary, "%s%s%s", target, PARTIAL_MARK, RANDOM_TEMPLATE);
    return true;
}

// The rename lives in the folder: until the folder is synced, a power loss
// may bring back the old name.
void SyncFolder(const char* folder) {
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    PlatformSyncFile(fd);
    close(fd);
}

// A save keeps the mode of the regular file it replaces (through a link,
// the mode of the file the link names). Anything else under the name, a
// device or a FIFO, says nothing about what a saved file may allow: the new
// file is then made as fopen makes one, not world-writable like /dev/zero.
mode_t ModeFor(const char* target) {
    struct stat info;
    if (stat(target, &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A file whose contents were read and are now written back may be replaced
// only when it could be read: one that exists but could not (not a regular
// file, over the cap, no permission, refused by the reader's own test) was
// read as empty, and writing that table back would lose it.
bool MayReplace(const char* target, int64_t readCap, FunctionRef<bool(const char*)> readsBack) {
    if (readCap == REPLACE_WHATEVER_IS_THERE) return true;
    struct stat info;
    if (stat(target, &info) != 0) return errno == ENOENT;
    FILE* file = OpenRegularFile(target, readCap);
    if (!file) return false;
    std::fclose(file);
    return !readsBack || readsBack(target);
}

// What was written must be a file its reader takes: the next start would
// read one over the cap as empty, and every later save would then keep it.
bool FitsReadCap(FILE* out, int64_t readCap) {
    if (readCap == REPLACE_WHATEVER_IS_THERE) return true;
    struct stat info;
    return fstat(fileno(out), &info) == 0 && int64_t(info.st_size) <= readCap;
}

}  // namespace

bool ReportCannotWrite(const char* name) {
    std::printf("can't write to file: %s\n", name);
    return false;
}

bool ReplaceFileSafely(const char* name, int64_t readCap, FunctionRef<bool(FILE*)> write,
                       FunctionRef<bool(const char* path)> readsBack) {
    if (!name) return false;
    char found[NO_CASE_NAME_SIZE];
    const bool lookedUp = LookUpForReplacing(name, found) != 0;
    const char* target = lookedUp ? found : name;
    if (!MayReplace(target, readCap, readsBack)) return ReportCannotWrite(name);
    SavePaths paths;
    const bool named = MakeSavePaths(target, &paths);
    // A save cut short by a kill or a power loss leaves its temporary file;
    // on the console's card these would pile up, one per interrupted save.
    if (named) RemoveLeftovers(target, IsPartialOf);
    int fd = named ? mkstemp(paths.temporary) : -1;
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !out) {
        close(fd);
        unlink(paths.temporary);
    }
    if (!lookedUp) std::printf("ok, write mode - simply fopen now (%d)\n", out ? 1 : 0);
    if (!out) return ReportCannotWrite(name);
    fchmod(fileno(out), ModeFor(target));
    bool ok = write(out);
    ok = std::fflush(out) == 0 && ok;
    ok = ok && FitsReadCap(out, readCap);
    if (ok && readsBack && readCap != REPLACE_WHATEVER_IS_THERE) ok = readsBack(paths.temporary);
    ok = ok && PlatformSyncFile(fileno(out)) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (ok) ok = std::rename(paths.temporary, target) == 0;
    if (!ok) {
        unlink(paths.temporary);
        return ReportCannotWrite(name);
    }
    SyncFolder(paths.folder);
    return true;
}
