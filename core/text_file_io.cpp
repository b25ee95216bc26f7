#include "core/text_file_io.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/file_lookup.h"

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

int SkipRestOfLine(FILE* file) {
    int skipped = 0;
    int c;
    while ((c = std::getc(file)) != EOF) {
        ++skipped;
        if (c == '\n') break;
    }
    return skipped;
}

namespace {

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
    std::string temporary = target + ".XXXXXX";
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
    ok = fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        std::printf("can't write to file: %s\n", name);
    }
    return ok;
}
