/*
 * Answers the platform clocks from the system: a monotonic millisecond count, and a wall clock
 * whose source a test may replace.
 */
#include "platform/clock.h"

#include <sys/time.h>

#include <ctime>

namespace {
PlatformWallClockSource wallClockSource = nullptr;
}

uint32_t PlatformTicksMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The product is truncated to 32 bits, so the count wraps about every 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

PlatformWallTime PlatformWallClock() {
    if (wallClockSource) return wallClockSource();
    timeval now{};
    gettimeofday(&now, nullptr);
    return {static_cast<long>(now.tv_sec), static_cast<long>(now.tv_usec)};
}

void PlatformSetWallClockSource(PlatformWallClockSource source) { wallClockSource = source; }
