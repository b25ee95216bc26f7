// The archive reader on arbitrary archive files: resolution must fail or
// extract into the extraction folder, never elsewhere.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/packrell.h"
#include "platform/extract_folder.h"

namespace {

char folder[] = "/tmp/qor-fuzz-archive-XXXXXX";
PackrellArchive* holder = nullptr;

void Leave() {
    DeletePackrellArchive(holder);
    unlink("game.prl");
    rmdir(folder);
}

std::string Folder() {
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    holder = NewPackrellArchive();
    PlatformExtractionFolder();  // its clean-up must run after Leave
    std::atexit(Leave);
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = Folder();
    static const std::string archive = folder + "/game.prl";
    static const int silenced = [] { return std::freopen("/dev/null", "w", stdout) ? 1 : 0; }();
    (void)silenced;

    FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    const std::string extractTo = PlatformExtractionFolder();
    for (const char* name : {"a.txt", "dir/B.BIN", "x"}) {
        SelectPackedArchive(holder, archive.c_str());
        // A save asks this before it would make a plain file over a member:
        // a name that resolves must never be answered "surely nothing".
        const bool may = MayResolve(holder, name);
        char out[RESOLVE_BUFFER_SIZE];
        if (ResolveResourceFile(holder, name, out) == 1) {
            if (!may) std::abort();
            if (std::strncmp(out, extractTo.c_str(), extractTo.size()) != 0) std::abort();
            if (std::strchr(out + extractTo.size(), '/')) std::abort();
            if (access(out, R_OK) != 0) std::abort();
        }
    }
    return 0;
}
