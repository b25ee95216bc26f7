// One redraw and presentation of the game's map screen, as a turn shows it:
// four players' troop counts on all 49 territories, goods, the portrait and
// header over the world picture, then the frame presented. The pictures and
// fonts are the generated ones beside the program in the build folder.
//
// Instructions per redraw, the figure that matters on the console, come from
// scripts/map_instructions.sh (callgrind over a fixed number of redraws).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/runtime.h"
#include "game/board.h"
#include "game/game_main.h"
#include "game/game_state.h"
#include "graphics/commands2d.h"
#include "graphics/opengl_spectrel.h"

namespace {

// The build folder: the benchmarks live one folder below it.
std::string BuildFolder() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "..";
    std::string path(exe, size_t(n));
    path.resize(path.rfind('/'));
    return path + "/..";
}

struct MapScene {
    OpenGLSpectrel* device;
    MapScene() {
        setenv("QOR_HEADLESS", "1", 0);
        if (chdir(BuildFolder().c_str()) != 0) std::abort();
        device = new OpenGLSpectrel();
        graphicsDevice = device;
        if (!device->InitGraphics(nullptr, 320, 240, 16, 60, 0, 1)) std::abort();
        InitGameTables();
        InitBoard();
        LoadGameResources();
        EngineString world("img/world.bmp");
        Loadbmp(world);
        if (device->screens[0].height == 0 || device->fonts[static_cast<int>(FONT_PLAYER_FIRST)].cellWidth == 0) {
            std::fprintf(stderr, "bench_map: the game's pictures and fonts are missing beside the program\n");
            std::abort();
        }
        SeedRandom(7);
        playerCount = 4;
        NewGame();
        for (double t = 0; t < TERRITORY_COUNT; t += 1) TerritoryAt(t).troops = 1 + RandomInteger(30);
        PlayerAt(1).goods1 = 2;
        PlayerAt(1).goods3 = 1;
        currentPlayer = 1;
        fogOption = 0;
        inputMode = 1;
        screenState = "map";
        phaseState = "";
        stepState = "";
        // No frame limiter: the due time never comes after the clock.
        device->frameTimeMs = 0.0;
        device->nextFrameMs = -1.0;
    }
};

__attribute__((noinline)) void RedrawMapOnce() { RefreshScreen(); }

void BM_MapRedraw(benchmark::State& state) {
    static MapScene scene;
    for (auto _ : state) RedrawMapOnce();
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// A fixed count, so that callgrind's total divides into a figure per redraw.
BENCHMARK(BM_MapRedraw)->Iterations(2000);

}  // namespace
