// The line-file reader on arbitrary files, and the write-back: a file whose
// lines end in CR LF (and whose last line has one) must be written back
// byte for byte after a line is rewritten with its own text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/line_files.h"
#include "platform/desktop/emu_process_control.h"

namespace {

// In memory when there is such a folder: on a disk, every rename over the
// saved file waits for its blocks, which the sync seam cannot turn off.
std::string folder;

void Leave() {
    unlink("in.txt");
    rmdir(folder.c_str());
}

void Enter() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string pattern = std::string(base) + "/qor-fuzz-lines-XXXXXX";
        if (mkdtemp(&pattern[0])) {
            folder = pattern;
            break;
        }
    }
    if (folder.empty() || chdir(folder.c_str()) != 0) std::abort();
    std::atexit(Leave);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    EmuSetFileSync(false);  // the write-back of every run must not wait for the disk
}

std::string Slurp(const char* path) {
    std::string s;
    FILE* f = std::fopen(path, "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// True when every LF is preceded by CR, there is no lone CR before an LF
// elsewhere, no NUL, and the text ends in CR LF (or is empty).
bool Canonical(const uint8_t* data, size_t size) {
    if (size < 2 || data[size - 1] != '\n' || data[size - 2] != '\r') return false;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) return false;
        if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) return false;
        if (data[i] == '\r' && (i + 1 >= size || data[i + 1] != '\n')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int entered = (Enter(), 1);
    (void)entered;
    if (size > (1 << 20)) return 0;
    FILE* f = std::fopen("in.txt", "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    EngineString line;
    GetFileLine("in.txt", 0u, line);
    GetFileLine("in.txt", 255u, line);
    EngineString first(lineFileCache.lines[0]);
    PutFileLine("in.txt", 0, first);
    FlushLineFile();
    if (Canonical(data, size)) {
        std::string back = Slurp("in.txt");
        if (back.size() != size || std::memcmp(back.data(), data, size) != 0) std::abort();
    }
    return 0;
}
