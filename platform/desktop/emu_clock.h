// Controls and observations of the desktop stand-in's clock. Only tests and
// tools use this header; the engine reads the clocks through
// platform/clock.h alone.
//
// A window run keeps the system's clocks. A scripted run without a window
// (QOR_INPUT_SCRIPT, and QOR_HEADLESS or no display) runs on a virtual clock
// instead: it stands still while the program computes and moves on only when
// the program sleeps, waits on a clock or keeps polling devices that have
// nothing new, so the same script gives the same run on any machine.
#pragma once

#include <cstdint>

// The wall clock of virtual time starts here (2010-01-01 00:00:00 UTC), so
// "TIME" and a seed taken from the clock are the same in every run.
constexpr long EMU_VIRTUAL_EPOCH = 1262304000;

// Puts the stand-in on virtual time from its start (true) or back on the
// system's clocks; tests choose it themselves instead of through the setting.
void EmuUseVirtualTime(bool on);
// Virtual time is running (the choice is made at the first use of a clock).
bool EmuVirtualTime();
// Virtual microseconds since virtual time began.
uint64_t EmuVirtualMicroseconds();
