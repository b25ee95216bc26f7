// The console's blitter run in software. The desktop stand-in runs each
// operation the moment it is started; a console test's device player runs
// the operations the console backend starts in its stand-in register file.
// Plain functions of the registers and of upper memory: no state of their own.
#pragma once

#include <cstdint>

// The blitter's 256 bytes of 32-bit registers.
constexpr int EMU_BLITTER_REGISTER_COUNT = 64;
// Register offsets (bytes) of the start and status register, and its bit.
constexpr uint32_t EMU_BLITTER_START = 0x34;
constexpr uint32_t EMU_BLITTER_BUSY = 1;

// Runs the operation held in `registers` on upper memory, of which `upper`
// is the host address of the first byte (physical EMU_UPPER_PHYSICAL, 32 MB).
// Null when it ran, else why it was refused (an address range leaving upper
// memory, or an operation the console's blitter is not used for).
const char* EmuRunBlitter(const uint32_t registers[EMU_BLITTER_REGISTER_COUNT], uint8_t* upper);

// Host address of `rows` rows of `rowBytes` bytes, `stride` apart, from
// physical `address` in upper memory at `upper`; null when any byte would
// leave upper memory.
uint8_t* EmuUpperRange(uint8_t* upper, uint32_t address, uint32_t stride, uint32_t rowBytes, uint32_t rows);
