// Controls of the desktop stand-in for platform/process.h. Only tests use it.
#pragma once

#include <cstdint>

// How PlatformReadLink answers: the real readlink (the default), a failure,
// or a fixed link text.
enum EmuLinkMode { EMU_LINK_REAL, EMU_LINK_FAIL, EMU_LINK_FIXED };
void EmuSetReadLink(EmuLinkMode mode, const char* target = nullptr);

// An identity block for "/dev/hda" (copied), or null for no drive (default).
void EmuSetDriveIdentity(const uint8_t* block);

// A device at bus address 0xA0 that answers the first `answeredBytes` bytes
// of `bytes` (24 at most) and then falls silent; answeredBytes < 0 removes it
// (the default: a silent bus).
void EmuSetSerialBusDevice(const uint8_t* bytes, int answeredBytes);
// The bytes written to the data register since the device was set.
int EmuSerialBusDataLog(uint8_t* out, int capacity);

// true: the first start of a menu program "succeeds": the process ends at
// once with status 0, as a replaced process would, without exit handlers
// and without flushing buffered output.
void EmuSetMenuProgramStarts(bool starts);

// Attempts to start a menu program and to run "sync" in this process.
int EmuMenuStartCount();
int EmuSyncCount();

// false: PlatformSyncFile returns at once without syncing, so that loops that
// save thousands of files (fuzzing) do not wait for the disk; true restores
// the default, a real fsync.
void EmuSetFileSync(bool sync);
