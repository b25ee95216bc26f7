// Millisecond clock for frame pacing and timers.
#pragma once

#include <cstdint>

// Milliseconds from a fixed point in the past. Monotonic: setting the wall
// clock (or an NTP step) never makes frame times run backwards or stall.
uint32_t PlatformTicksMs();

// The system's wall clock in seconds and microseconds (gettimeofday).
struct PlatformWallTime {
    long seconds;
    long microseconds;
};
PlatformWallTime PlatformWallClock();

// Test seam: the wall clock answers `source` instead of the system's; null
// restores the system's clock.
using PlatformWallClockSource = PlatformWallTime (*)();
void PlatformSetWallClockSource(PlatformWallClockSource source);
