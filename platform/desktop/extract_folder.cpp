#include "platform/extract_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::string folder;
bool decided = false;
bool madePrivate = false;

void RemovePrivateFolder() {
    // Only an empty folder goes: members still held by a holder stay readable.
    if (madePrivate) rmdir(folder.c_str());
}

std::string MakePrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base) ? base : "/tmp";
    if (pattern.back() != '/') pattern += '/';
    pattern += "qor-extract-XXXXXX";
    std::string buffer = pattern;
    if (!mkdtemp(&buffer[0])) return std::string();
    madePrivate = true;
    std::atexit(RemovePrivateFolder);
    return buffer + "/";
}

}  // namespace

const char* PlatformExtractionFolder() {
    if (!decided) {
        decided = true;
        const char* chosen = std::getenv("QOR_EXTRACT_DIR");
        if (chosen && *chosen) {
            folder = chosen;
            if (folder.back() != '/') folder += '/';
        } else {
            folder = MakePrivateFolder();
        }
    }
    return folder.c_str();
}
