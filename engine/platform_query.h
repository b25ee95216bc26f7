// Services close to the platform: the platform query, the console's
// hardware identifier over the serial bus, the shared-library table with its
// symbol lookup, and the busy wait.
#pragma once

#include "core/engine_string.h"
#include "core/grow_array.h"

// Libraries by lower-case name with their loader handles (entry i of
// `names` names handle i). Nothing in the engine adds to it.
struct SharedLibraryTable {
    GrowArray<void*> handles;
    GrowArray<EngineString> names;
};
extern SharedLibraryTable sharedLibraries;

// Keywords (any letter case): "" -> "GP2X"; "GLEXT:..." -> "0"; "ID" -> the
// console's identifier; "DEVICE" -> "F100" or "F200"; "TIME" -> local date
// and time; anything else -> "NO_DATA".
EngineString GetPlatformInfo(EngineString keyword);

constexpr int HARDWARE_ID_BYTES = 24;
// Reads the 24-byte identifier at bus address 0xA0, memory address 0x20,
// into `buffer` (at least 25 bytes; the bytes read are kept terminated).
// 1 when all 24 bytes came, else 0 (the buffer holds the bytes read).
int ReadHardwareId(char* buffer);
// 1 when the controller's transfer-pending flag was seen, 0 after
// 10,000,000 reads without it. Needs the open screen's register window.
int WaitI2cPending();

// `result` receives the symbol's address, or null.
void LookupLibrarySymbol(EngineString library, const EngineString& symbol, void** result);
// Exit handler: closes every library and empties the table.
void UnloadLibraries();

// Spins on the engine clock, never sleeping, until `milliseconds` passed.
void BusyWaitMs(double milliseconds);
