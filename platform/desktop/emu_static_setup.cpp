// The device stand-ins' static set-up, before main: it connects the clock
// (process services, which must link without SDL) to the devices, and keeps
// the folder the program was started in. A scripted run without a window
// gets virtual time; the window, when there is one, is what idle polls wait
// on; virtual time drives the watchdog and the sound. The build links this
// file into every program that links the device stand-ins, whether or not
// the program names anything in it.
#include <climits>
#include <cstdlib>

#include <unistd.h>

#include "platform/desktop/clock_stand_in.h"
#include "platform/desktop/emu_input_internal.h"
#include "platform/desktop/emu_internal.h"

namespace {

constexpr uint64_t MICROS_PER_MS = 1000;

// The window is decided here only for a scripted run: any other keeps its
// window (or none) for the first frame, as before.
bool ChooseVirtual() {
    const char* script = std::getenv("QOR_INPUT_SCRIPT");
    return script && *script && !EmuDecideWindow();
}

void Advanced(uint64_t micros) {
    EmuAudioAdvance(micros);
    EmuWatchdogCheck(static_cast<uint32_t>(micros / MICROS_PER_MS));
}

int ConnectClock() {
    EmuSetClockHooks({ChooseVirtual, EmuWaitWindowEvent, Advanced});
    return 0;
}

char startFolder[PATH_MAX];

bool KeepStartFolder() {
    if (getcwd(startFolder, sizeof startFolder)) return true;
    startFolder[0] = '\0';
    return false;
}

}  // namespace

[[maybe_unused]] static const int clockConnected = ConnectClock();
[[maybe_unused]] static const bool startFolderKept = KeepStartFolder();

const char* EmuStartFolder() { return startFolder; }
