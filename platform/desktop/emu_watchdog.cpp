// The input script's watchdog: a scripted run that stops making progress
// (a step that never completes, or no quit after the last step) would hang
// a test or CI forever, so after QOR_WATCHDOG seconds without progress the
// run ends with status 124, as timeout(1) would end it. In virtual time the
// seconds are virtual ones, counted as that time moves on; otherwise a
// thread watches the system's clock.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "platform/desktop/clock_stand_in.h"
#include "platform/desktop/emu_clock.h"
#include "platform/desktop/emu_input_internal.h"
#include "platform/desktop/stand_in_message.h"

namespace {

constexpr int DEFAULT_SECONDS_WITH_SCRIPT = 30;
constexpr int MAX_SECONDS = 86400;
constexpr int WATCHDOG_EXIT_STATUS = 124;
constexpr uint32_t MS_PER_SECOND = 1000;

std::atomic<uint32_t> lastProgressMs{0};
std::atomic<int> limitSeconds{0};

bool Expired(uint32_t nowMs) {
    const int seconds = limitSeconds.load();
    return seconds > 0 && nowMs - lastProgressMs.load() >= static_cast<uint32_t>(seconds) * MS_PER_SECOND;
}

[[noreturn]] void EndTheRun() {
    StandInMessage("watchdog: the run made no progress for %d s, ending it", limitSeconds.load());
    std::fflush(nullptr);
    _exit(WATCHDOG_EXIT_STATUS);
}

void StartWatchdog(int seconds) {
    lastProgressMs = EmuClockMs();
    limitSeconds = seconds;
    if (EmuVirtualTime()) return;
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Expired(EmuClockMs())) EndTheRun();
        }
    }).detach();
}

}  // namespace

// QOR_WATCHDOG=0 turns it off.
void EmuWatchdogArm(bool withScript) {
    static bool armed = false;
    lastProgressMs = EmuClockMs();
    if (armed) return;
    const char* dog = std::getenv("QOR_WATCHDOG");
    int seconds = withScript ? DEFAULT_SECONDS_WITH_SCRIPT : 0;
    if (dog && *dog && !EmuParseInt(dog, 0, MAX_SECONDS, &seconds))
        EmuScriptError("(QOR_WATCHDOG)", 0, "not a number of seconds 0..86400");
    if (seconds <= 0) return;
    armed = true;
    StartWatchdog(seconds);
}

void EmuWatchdogProgress(uint32_t nowMs) { lastProgressMs = nowMs; }

void EmuWatchdogCheck(uint32_t nowMs) {
    if (Expired(nowMs)) EndTheRun();
}
