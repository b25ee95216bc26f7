// Calls between the desktop stand-in's clock (clock_stand_in.cpp, in the
// process-services library) and its devices (emu_*.cpp), which it reaches
// through hooks the devices install before main.
#pragma once

#include <cstdint>

struct EmuClockHooks {
    // At the first use of a clock: true for virtual time.
    bool (*chooseVirtual)();
    // System time: waits up to `ms` for the next input event; false when
    // there is no window to wait on.
    bool (*waitForInput)(int ms);
    // Virtual time moved on to `micros`.
    void (*advanced)(uint64_t micros);
};
void EmuSetClockHooks(const EmuClockHooks& hooks);

// A device read or clock reading that may have found nothing new. After a
// run of them the program is polling idly: the stand-in then waits for input
// (about a millisecond at most) or moves virtual time to the next millisecond.
void EmuClockPoll();
// Something the program can see changed (input, a script step, a frame).
void EmuClockProgress();
// The millisecond clock without counting as a poll (the stand-in's own use).
uint32_t EmuClockMs();
