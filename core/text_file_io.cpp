#include "core/text_file_io.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_lookup.h"
#include "platform/process.h"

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

mode_t ModeFor(const char* target) {
    struct stat info;
    if (stat(target, &info) == 0) return info.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool ReplaceFileSafely(const char* name, const std::function<bool(FILE*)>& write) {
    if (!name || !*name) return false;
    char found[NO_CASE_NAME_SIZE];
    std::string target = GetNoCaseName4Input(name, found) ? found : name;
    std::string folder, base;
    SplitPath(target, &folder, &base);
    RemovePartials(folder, base);
    std::string temporary = target + PARTIAL_MARK + "XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        std::printf("can't write to file: %s\n", name);
        return false;
    }
    fchmod(fd, ModeFor(target.c_str()));
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        unlink(temporary.c_str());
        std::printf("can't write to file: %s\n", name);
        return false;
    }
    bool ok = write(out);
    ok = std::fflush(out) == 0 && ok;
    ok = PlatformSyncFile(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        std::printf("can't write to file: %s\n", name);
        return false;
    }
    SyncFolder(folder);
    return true;
}
