// Loading and saving INI tables of many sections and of many repeated keys:
// both must stay linear in the file's size (a settings file of 50,000
// sections or 100,000 keys loads in well under a second; 100,000 sections
// of one entry would pass the load's memory budget, INI_TABLE_MAX_BYTES).
// The counter heap_MB is what the loaded table holds on the heap.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ini.h"
#include "platform/desktop/emu_process_control.h"

namespace {

std::string folder;

void RemoveFolder() { rmdir(folder.c_str()); }

const std::string& Folder() {
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-bench-ini-XXXXXX";
        if (!mkdtemp(&pattern[0])) std::abort();
        folder = pattern;
        std::atexit(RemoveFolder);
    }
    return folder;
}

std::string Sections(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "[section" + std::to_string(i) + "]\r\nkey=value\r\n";
    return text;
}

std::string RepeatedKeys(int n) {
    std::string text = "[config]\r\n";
    for (int i = 0; i < n; ++i) text += "soundvolume=5\r\n";
    return text;
}

std::string WriteInput(const std::string& text) {
    const std::string path = Folder() + "/in.ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
    return path;
}

int64_t HeapInUse() { return int64_t(mallinfo2().uordblks); }

void Load(benchmark::State& state, const std::string& text, int sections) {
    const std::string path = WriteInput(text);
    int64_t heap = 0;
    for (auto _ : state) {
        const int64_t before = HeapInUse();
        IniState table;
        EngineString name(path.c_str());
        LoadIniFile(table, name);
        heap = HeapInUse() - before;
        if (table.sections.count != sections) state.SkipWithError("wrong section count");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["heap_MB"] = double(heap) / (1 << 20);
    state.counters["file_KB"] = double(text.size()) / 1024;
    std::remove(path.c_str());
}

void BM_IniLoadSections(benchmark::State& state) {
    const int n = int(state.range(0));
    Load(state, Sections(n), n);
}
BENCHMARK(BM_IniLoadSections)->Arg(1000)->Arg(8000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_IniLoadRepeatedKeys(benchmark::State& state) { Load(state, RepeatedKeys(int(state.range(0))), 1); }
BENCHMARK(BM_IniLoadRepeatedKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

// The save without its syncs: what is measured is the writer, not the disk.
void BM_IniSaveSections(benchmark::State& state) {
    const std::string text = Sections(int(state.range(0)));
    const std::string path = WriteInput(text);
    IniState table;
    EngineString name(path.c_str());
    LoadIniFile(table, name);
    EmuSetFileSync(false);
    for (auto _ : state) {
        table.modified = 1;
        SaveIniFile(table);
    }
    EmuSetFileSync(true);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_IniSaveSections)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
