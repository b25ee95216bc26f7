#include "core/text_file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

constexpr char PARTIAL_MARK[] = ".partial-";
constexpr size_t RANDOM_LETTERS = 6;  // what mkstemp puts in place of XXXXXX

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A temporary file of a save of `base`: base, the mark, six letters or digits.
bool IsPartialOf(const char* entry, const std::string& base) {
    const size_t mark = sizeof PARTIAL_MARK - 1;
    if (std::strlen(entry) != base.size() + mark + RANDOM_LETTERS) return false;
    if (base.compare(0, base.size(), entry, base.size()) != 0) return false;
    if (std::memcmp(entry + base.size(), PARTIAL_MARK, mark) != 0) return false;
    for (const char* p = entry + base.size() + mark; *p; ++p)
        if (!IsAsciiLetterOrDigit(*p)) return false;
    return true;
}

void SplitPath(const std::string& path, std::string* folder, std::string* base) {
    size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A save cut short by a kill or a power loss leaves its temporary file; on
// the console's card these would pile up, one per interrupted save.
void RemovePartials(const std::string& folder, const std::string& base) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (!IsPartialOf(entry->d_name, base)) continue;
        std::string path = folder + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
    }
    closedir(dir);
}

// The rename lives in the folder: until the folder is synced, a power loss
// may bring back the old name.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
bool MayReplace(const char* target, int64_t readCap, const std::function<bool(const char*)>& readsBack) {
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

bool CannotWrite(const char* name) {
    std::printf("can't write to file: %s\n", name);
    return false;
}

}  // namespace

bool ReplaceFileSafely(const char* name, int64_t readCap, const std::function<bool(FILE*)>& write,
                       const std::function<bool(const char* path)>& readsBack) {
    if (!name) return false;
    char found[NO_CASE_NAME_SIZE];
    const bool lookedUp = LookUpForReplacing(name, found) != 0;
    const std::string target = lookedUp ? found : name;
    if (!MayReplace(target.c_str(), readCap, readsBack)) return CannotWrite(name);
    std::string folder, base;
    SplitPath(target, &folder, &base);
    RemovePartials(folder, base);
    std::string temporary = target + PARTIAL_MARK + "XXXXXX";
    // A name without a last component names no file (fopen fails on it too).
    int fd = base.empty() ? -1 : mkstemp(&temporary[0]);
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !out) {
        close(fd);
        unlink(temporary.c_str());
    }
    if (!lookedUp) std::printf("ok, write mode - simply fopen now (%d)\n", out ? 1 : 0);
    if (!out) return CannotWrite(name);
    fchmod(fileno(out), ModeFor(target.c_str()));
    bool ok = write(out);
    ok = std::fflush(out) == 0 && ok;
    ok = ok && FitsReadCap(out, readCap);
    if (ok && readsBack && readCap != REPLACE_WHATEVER_IS_THERE) ok = readsBack(temporary.c_str());
    ok = ok && PlatformSyncFile(fileno(out)) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return CannotWrite(name);
    }
    SyncFolder(folder);
    return true;
}
