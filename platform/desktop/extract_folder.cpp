#include "platform/extract_folder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

// The folder is decided at its first use, which may come in the middle of a
// resolution on a heap that has run out: its path is put together in this
// buffer, not on the heap. A path longer than any the system opens is no
// folder.
char folder[PATH_MAX];
bool decided = false;
bool madePrivate = false;

void RemovePrivateFolder() {
    // Only an empty folder goes: members still held by a holder stay readable.
    if (madePrivate) rmdir(folder);
}

// `base`, a "/" unless it ends in one, and `leaf` into the folder's buffer,
// with room left for a "/" after them; false when they do not fit.
bool Compose(const char* base, const char* leaf) {
    const size_t length = std::strlen(base);
    const char* separator = length > 0 && base[length - 1] == '/' ? "" : "/";
    const int n = std::snprintf(folder, sizeof folder, "%s%s%s", base, separator, leaf);
    return n > 0 && size_t(n) + 1 < sizeof folder;
}

bool MakePrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    if (!Compose(base && *base ? base : "/tmp", "qor-extract-XXXXXX") || !mkdtemp(folder)) return false;
    madePrivate = true;
    std::atexit(RemovePrivateFolder);
    std::strcat(folder, "/");
    return true;
}

}  // namespace

const char* PlatformExtractionFolder() {
    if (!decided) {
        decided = true;
        const char* chosen = std::getenv("QOR_EXTRACT_DIR");
        const bool named = chosen && *chosen ? Compose(chosen, "") : MakePrivateFolder();
        if (!named) folder[0] = '\0';
    }
    return folder;
}
