// The desktop stand-in's clocks. A window run, a test and a run without a
// script read the system's clocks; a scripted run without a window reads a
// virtual clock that moves on only when the program sleeps, waits on a clock
// or keeps polling devices that have nothing new. What the program sees then
// depends on the script alone, never on how fast or how busy the machine is.
//
// Polling loops give the processor away in both: after a run of polls that
// found nothing new, a window run waits up to a millisecond for the next
// input event, and virtual time moves on to its next millisecond. A run
// without either (a test, a fuzzer) spins as the console does.
#include "platform/clock.h"

#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "platform/desktop/clock_stand_in.h"
#include "platform/desktop/emu_clock.h"

namespace {

constexpr uint64_t MICROS_PER_MS = 1000;
constexpr uint64_t MICROS_PER_SECOND = 1000000;
constexpr uint64_t NANOS_PER_MICRO = 1000;
// Polls in a row with nothing new before the program counts as idle: an
// idle screen spins for only a microsecond or two before each wait. Input
// that arrives ends the wait at once, so a loop that reads many times in a
// row (the engine's input wait reads the buttons 256 times a round) still
// sees it without delay.
constexpr int IDLE_POLLS = 64;
// A clock that jumped must not make one wait last for days.
constexpr double LONGEST_AWAIT_MS = 3600000.0;

enum class Mode { Undecided, System, Virtual };
std::atomic<Mode> mode{Mode::Undecided};
// Moved and read by the program's thread alone: virtual time has no
// watchdog thread, and 64-bit atomics are a library call on the console's CPU.
uint64_t virtualMicros;
std::atomic<int> idlePolls{0};
EmuClockHooks hooks;
PlatformWallClockSource wallClockSource;

bool Virtual() {
    const Mode m = mode.load();
    if (m != Mode::Undecided) return m == Mode::Virtual;
    // Until the devices have installed their hooks (before main) nothing
    // can be decided: the system's clocks answer meanwhile.
    if (!hooks.chooseVirtual) return false;
    Mode expected = Mode::Undecided;
    mode.compare_exchange_strong(expected, hooks.chooseVirtual() ? Mode::Virtual : Mode::System);
    return mode.load() == Mode::Virtual;
}

uint64_t SystemMicros(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * MICROS_PER_SECOND + static_cast<uint64_t>(ts.tv_nsec) / NANOS_PER_MICRO;
}

void SleepSystem(uint64_t micros) {
    timespec wait{static_cast<time_t>(micros / MICROS_PER_SECOND),
                  static_cast<long>(micros % MICROS_PER_SECOND * NANOS_PER_MICRO)};
    timespec rest{};
    while (nanosleep(&wait, &rest) != 0 && errno == EINTR) wait = rest;
}

void Advance(uint64_t micros) {
    virtualMicros += micros;
    const uint64_t now = virtualMicros;
    idlePolls = 0;
    if (hooks.advanced) hooks.advanced(now);
}

uint64_t ToNextMillisecond() { return MICROS_PER_MS - virtualMicros % MICROS_PER_MS; }

// About a millisecond away from the processor, less when input arrives;
// false without a window to wait on.
bool Yield() {
    idlePolls = 0;
    return hooks.waitForInput && hooks.waitForInput(1);
}

}  // namespace

void EmuSetClockHooks(const EmuClockHooks& installed) { hooks = installed; }

void EmuClockPoll() {
    // Counted by the program's thread alone: a plain increment, no locked
    // instruction on every read of a device.
    const int polls = idlePolls.load(std::memory_order_relaxed) + 1;
    idlePolls.store(polls, std::memory_order_relaxed);
    if (polls < IDLE_POLLS) return;
    if (Virtual()) Advance(ToNextMillisecond());
    else Yield();
}

void EmuClockProgress() { idlePolls = 0; }

uint32_t EmuClockMs() {
    const uint64_t micros = Virtual() ? virtualMicros : SystemMicros(CLOCK_MONOTONIC);
    return static_cast<uint32_t>(micros / MICROS_PER_MS);
}

uint32_t PlatformTicksMs() {
    EmuClockPoll();
    return EmuClockMs();
}

PlatformWallTime PlatformWallClock() {
    if (wallClockSource) return wallClockSource();
    EmuClockPoll();
    if (Virtual()) {
        const uint64_t micros = virtualMicros;
        return {EMU_VIRTUAL_EPOCH + static_cast<long>(micros / MICROS_PER_SECOND),
                static_cast<long>(micros % MICROS_PER_SECOND)};
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    return {static_cast<long>(now.tv_sec), static_cast<long>(now.tv_usec)};
}

void PlatformSleep(uint64_t micros) {
    if (Virtual()) {
        const uint64_t step = ToNextMillisecond();
        return Advance(micros > step ? micros : step);
    }
    if (micros < MICROS_PER_MS && Yield()) return;
    idlePolls = 0;
    SleepSystem(micros);
}

void PlatformAwaitClock(double milliseconds) {
    // A test's clock moves only as it is read: the caller must spin.
    if (wallClockSource) return;
    if (!(milliseconds > 0.0)) milliseconds = 0.0;
    if (milliseconds > LONGEST_AWAIT_MS) milliseconds = LONGEST_AWAIT_MS;
    const uint64_t micros = static_cast<uint64_t>(std::ceil(milliseconds * static_cast<double>(MICROS_PER_MS)));
    if (Virtual()) return Advance(micros > 0 ? micros : 1);
    idlePolls = 0;
    if (micros > 0) SleepSystem(micros);
}

void PlatformSetWallClockSource(PlatformWallClockSource source) { wallClockSource = source; }

void EmuUseVirtualTime(bool on) {
    mode = on ? Mode::Virtual : Mode::System;
    virtualMicros = 0;
    idlePolls = 0;
}

bool EmuVirtualTime() { return Virtual(); }
uint64_t EmuVirtualMicroseconds() { return virtualMicros; }
