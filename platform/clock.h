// Millisecond clock for frame pacing and timers.
#pragma once

#include <cstdint>

// Milliseconds from a fixed point in the past. Monotonic: setting the wall
// clock (or an NTP step) never makes frame times run backwards or stall.
uint32_t PlatformTicksMs();
