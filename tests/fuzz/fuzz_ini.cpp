// The INI parser on arbitrary files, large ones included (fuzz_ini.options
// raises the input length and makes a slow run a finding), and the save: a
// saved table must read back with every entry that has a value and no
// section more, and the saves settle: a value cut at a line break may leave
// only control bytes (read back empty, saved as "key=", then dropped), but
// from the third save on the file no longer changes. A save may refuse a
// file its load would refuse (a table read back from "[]" headers grows),
// but never once the saves have settled.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/ini.h"
#include "platform/desktop/emu_process_control.h"
#include "platform/regular_file.h"

namespace {

// In memory when there is such a folder: on a disk, every rename over the
// saved file waits for its blocks, which the sync seam cannot turn off.
std::string folder;

void Leave() {
    unlink("in.ini");
    unlink("out.ini");
    rmdir(folder.c_str());
}

// Saves sync nothing here: thousands of runs a second must not wait for the disk.
void Enter() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string pattern = std::string(base) + "/qor-fuzz-ini-XXXXXX";
        if (mkdtemp(&pattern[0])) {
            folder = pattern;
            break;
        }
    }
    if (folder.empty() || chdir(folder.c_str()) != 0) std::abort();
    std::atexit(Leave);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    EmuSetFileSync(false);
}

std::string Slurp(const char* path) {
    std::string bytes;
    ReadRegularFile(path, INT64_MAX, &bytes);
    return bytes;
}

// Loads `from` into `state`, then saves it as out.ini; false when the save
// refused to write a file its load would refuse (over the cap or the
// memory budget: a table read back from "[]" headers grows), which leaves
// nothing further to compare.
bool LoadAndSave(IniState& state, const char* from) {
    EngineString name(from);
    LoadIniFile(state, name);
    unlink("out.ini");
    state.fileName = "out.ini";
    state.modified = 1;
    SaveIniFile(state);
    return access("out.ini", F_OK) == 0;
}

int CountEntries(const IniState& state, bool withValueOnly) {
    int entries = 0;
    for (int i = 0; i < state.sections.count; ++i)
        for (int j = 0; j < state.sections[i].entries.count; ++j)
            entries += !withValueOnly || state.sections[i].entries[j].value.Length() > 0;
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int entered = (Enter(), 1);
    (void)entered;
    FILE* f = std::fopen("in.ini", "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    IniState first;
    if (!LoadAndSave(first, "in.ini")) return 0;
    IniState second;
    if (!LoadAndSave(second, "out.ini")) return 0;
    // Every entry with a value survives the save (an empty value is written
    // as "key=" and skipped by the next load); the save adds nothing.
    if (CountEntries(second, false) != CountEntries(first, true) || second.sections.count > first.sections.count)
        std::abort();
    IniState third;
    if (!LoadAndSave(third, "out.ini")) return 0;
    const std::string saved = Slurp("out.ini");
    IniState fourth;
    if (!LoadAndSave(fourth, "out.ini") || Slurp("out.ini") != saved) std::abort();
    return 0;
}
