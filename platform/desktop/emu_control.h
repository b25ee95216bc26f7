// Controls and observations of the desktop stand-in for the console's video
// devices. Only tests, benchmarks and tools use this header; the engine talks
// to the devices through platform/device_io.h alone.
#pragma once

#include <cstdint>

constexpr uint32_t EMU_UPPER_PHYSICAL = 0x2000000;    // first byte of upper memory
constexpr uint32_t EMU_UPPER_SIZE = 0x2000000;        // 32 MB
constexpr uint32_t EMU_VIDEO_PHYSICAL = 0xC0000000u;  // 64 KB of 16-bit video registers
constexpr uint32_t EMU_BLITTER_PHYSICAL = 0xE0020000u;  // 256 bytes of 32-bit blitter registers
constexpr int EMU_FRAME_WIDTH = 320;
constexpr int EMU_FRAME_HEIGHT = 240;

// One register write as the emulation saw it; `block` is the physical base
// of the register block (EMU_VIDEO_PHYSICAL or EMU_BLITTER_PHYSICAL).
struct EmuRegisterWrite {
    uint32_t block;
    uint32_t offset;
    uint32_t value;
};

// Makes the next DeviceMap of this physical address fail (0 cancels).
void EmuFailNextMap(uint32_t physical);

// The log of register writes since the last clear (at most EMU_LOG_CAPACITY).
constexpr int EMU_LOG_CAPACITY = 16384;
void EmuClearRegisterLog();
int EmuRegisterLogCount();
const EmuRegisterWrite* EmuRegisterLog();

uint16_t EmuVideoRegister(uint32_t offset);
uint32_t EmuBlitterRegister(uint32_t offset);

// Blitter operations refused because an address range left upper memory or
// the operation was not one the console's blitter is used for.
int EmuBlitterFaults();
// Blitter operations run (settling operations included).
int EmuBlitterRuns();

// Presented frames: how many, the physical address of the last one, and its
// 320 x 240 RGB565 pixels, read from that frame buffer as the display would
// (null before the first).
int EmuPresentCount();
uint32_t EmuPresentedAddress();
const uint16_t* EmuPresentedFrame();

// Host address of a physical range of upper memory; null outside it.
void* EmuPhysicalToHost(uint32_t physical, uint32_t length);
