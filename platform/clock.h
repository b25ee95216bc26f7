// The console's clocks and pauses: the millisecond clock of frame pacing and
// timers, the wall clock, sleeps, and the busy waits that spin on a clock.
//
// On the console these are clock_gettime, gettimeofday and nanosleep, and a
// busy wait spins. The desktop stand-in answers them from the system's
// clocks in a window, and from a virtual clock in a scripted run without one
// (README, "Time"); the callers cannot tell the difference.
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

// Sleeps at least `microseconds` (nanosleep, resumed after a signal). A
// sleep of less than a millisecond is how a polling loop gives the processor
// away; the desktop stand-in may make it last up to about a millisecond,
// ending early when input arrives.
void PlatformSleep(uint64_t microseconds);

// The caller is about to read a clock again and again until `milliseconds`
// have passed (a frame limiter, a busy wait), and reads it again after this
// call. On the console it returns at once, so the caller spins and ends its
// wait at the first reading past the due time.
void PlatformAwaitClock(double milliseconds);

// Test seam: the wall clock answers `source` instead of the system's; null
// restores the system's clock.
using PlatformWallClockSource = PlatformWallTime (*)();
void PlatformSetWallClockSource(PlatformWallClockSource source);
