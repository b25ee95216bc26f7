// The console's clocks: clock_gettime, gettimeofday and nanosleep. Waits on
// a clock spin in the caller.
#include "platform/clock.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr uint64_t MS_PER_SECOND = 1000;
constexpr uint64_t MICROS_PER_SECOND = 1000000;
constexpr uint64_t NANOS_PER_MICRO = 1000;
constexpr uint64_t NANOS_PER_MS = 1000000;

PlatformWallClockSource wallClockSource;

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * MS_PER_SECOND + static_cast<uint64_t>(now.tv_nsec) / NANOS_PER_MS;
}

// The millisecond clock counts from the program's start, as the console's
// library counts from its own: the system's clock counts from boot, and cut
// to 32 bits it wraps every 49.7 days of uptime, so that any run could meet
// the wrap.
uint64_t ProgramStartMs() {
    static const uint64_t start = MonotonicMs();
    return start;
}

// Taken before main, so that the count starts with the program rather than
// with its first reading.
[[maybe_unused]] const uint64_t programStartMs = ProgramStartMs();

}  // namespace

uint32_t PlatformTicksMs() { return static_cast<uint32_t>(MonotonicMs() - ProgramStartMs()); }

PlatformWallTime PlatformWallClock() {
    if (wallClockSource) return wallClockSource();
    timeval now{};
    gettimeofday(&now, nullptr);
    return {static_cast<long>(now.tv_sec), static_cast<long>(now.tv_usec)};
}

void PlatformSleep(uint64_t micros) {
    timespec wait{static_cast<time_t>(micros / MICROS_PER_SECOND),
                  static_cast<long>(micros % MICROS_PER_SECOND * NANOS_PER_MICRO)};
    timespec rest{};
    while (nanosleep(&wait, &rest) != 0 && errno == EINTR) wait = rest;
}

void PlatformAwaitClock(double) {}

void PlatformSetWallClockSource(PlatformWallClockSource source) { wallClockSource = source; }
