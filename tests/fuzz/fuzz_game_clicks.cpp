// Plays the game's map screen with arbitrary settings and clicks. Whatever the
// settings file held, once settled no click sequence may end the program with a
// run-time error (the program end exits, which the fuzzer reports), hang, or
// break the board: every territory keeps an owner and at least one troop, the
// camp never goes negative and the amount dialog keeps one troop behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/runtime.h"
#include "game/board.h"
#include "game/game_state.h"
#include "game/turn_rules.h"

namespace {

struct Input {
    const std::uint8_t* data;
    size_t size;

    std::uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    double Number() {
        double v = 0;
        if (size >= sizeof v) {
            std::memcpy(&v, data, sizeof v);
            data += sizeof v;
            size -= sizeof v;
        }
        return v;
    }
};

// The buttons of the map screen, the help dialog and the amount dialog.
const double BUTTONS[][2] = {{5, 40}, {215, 160}, {300, 30}, {228, 230}, {257, 225}, {276, 225}, {300, 230}};

void Check(double armies) {
    for (double t = 0; t < TERRITORY_COUNT; t += 1) {
        const Territory& territory = TerritoryAt(t);
        if (!(territory.troops >= 1) || !(territory.owner >= 0) || !(territory.owner < armies)) std::abort();
    }
    if (!(PlayerAt(currentPlayer).camp >= 0)) std::abort();
    if (stepState.EqualsCString("muchattack") == 1 || stepState.EqualsCString("muchmove") == 1) {
        if (!(troopAmount >= 1) || !(troopAmount <= TerritoryAt(sourceTerritory).troops - 1)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static bool tablesReady = (InitGameTables(), true);
    (void)tablesReady;
    Input in{data, size};
    playerCount = in.Number();
    diceOption = in.Number();
    bonusOption = in.Number();
    SettleSettings();
    soundEnabled = 0;
    std::uint32_t seed = in.Byte();
    seed = seed << 8 | in.Byte();
    SeedRandom(seed);
    NewGame();
    InitBoard();
    for (double p = 0; p < MAX_PLAYERS; p += 1) PlayerAt(p).camp = 0;
    currentPlayer = 0;
    screenState = "waitplayer";
    const double armies = playerCount == 1 ? MAX_PLAYERS : playerCount;
    for (int clicks = 0; clicks < 4000 && in.size > 0; ++clicks) {
        if (screenState.EqualsCString("winner") == 1) break;
        if (screenState.EqualsCString("waitplayer") == 1) {
            RecruitTroops();
            screenState = "map";
            phaseState = "setzen";
            stepState = "";
        }
        const std::uint8_t mode = in.Byte() & 3;
        const std::uint8_t a = in.Byte();
        const std::uint8_t b = in.Byte();
        if (mode == 0) {
            const double t = a % 49;
            cursorX = TerritoryAt(t).x + 8;
            cursorY = TerritoryAt(t).y + 6;
        } else if (mode == 1) {
            const auto& button = BUTTONS[a % (sizeof BUTTONS / sizeof BUTTONS[0])];
            cursorX = button[0];
            cursorY = button[1];
        } else {
            cursorX = static_cast<double>(a) + (mode == 3 ? 64 : 0) - 2;
            cursorY = static_cast<double>(b) - 2;
        }
        HandleMapClick();
        Check(armies);
    }
    return 0;
}
