// The INI parser on arbitrary files, and the save: a saved table must read
// back with every entry that has a value and no section more.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/ini.h"

namespace {

char folder[] = "/tmp/qor-fuzz-ini-XXXXXX";

void Leave() {
    unlink("in.ini");
    unlink("out.ini");
    rmdir(folder);
}

void Enter() {
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    std::atexit(Leave);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int entered = (Enter(), 1);
    (void)entered;
    FILE* f = std::fopen("in.ini", "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    IniState state;
    EngineString name("in.ini");
    LoadIniFile(state, name);
    int sections = state.sections.count;
    int entries = 0;
    for (int i = 0; i < sections; ++i)
        for (int j = 0; j < state.sections[i].entries.count; ++j) entries += state.sections[i].entries[j].value.Length() > 0;

    state.fileName = "out.ini";
    state.modified = 1;
    SaveIniFile(state);
    IniState again;
    EngineString out("out.ini");
    LoadIniFile(again, out);
    int entriesAgain = 0;
    for (int i = 0; i < again.sections.count; ++i) entriesAgain += again.sections[i].entries.count;
    // Every entry with a value survives the save (an empty value is written
    // as "key=" and skipped by the next load); the save adds nothing.
    if (entriesAgain != entries || again.sections.count > sections) std::abort();
    return 0;
}
