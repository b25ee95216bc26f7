// The one road from the engine to the console's devices.
//
// Code above platform/ opens device files, maps physical memory and touches
// device registers only through these calls. On the console they are plain
// open/mmap and volatile loads and stores; on a desktop machine they are
// backed by the emulation in this folder, which the callers cannot tell apart.
#pragma once

#include <cstdint>

// Opens a device file read-write. Returns a descriptor, or -1 when absent.
int DeviceOpen(const char* path);
void DeviceClose(int fd);

// Maps `length` bytes of the device at physical address `physical`,
// read-write and shared. Returns null when the mapping cannot be made.
void* DeviceMap(int fd, uint32_t physical, uint32_t length);

// Runs a shell command of the console's system (module loading). Returns the
// command's status, or -1 when it was not run.
int DeviceRunCommand(const char* command);

// Register access inside a block returned by DeviceMap.
uint16_t DeviceRead16(const void* block, uint32_t offset);
void DeviceWrite16(void* block, uint32_t offset, uint16_t value);
uint32_t DeviceRead32(const void* block, uint32_t offset);
void DeviceWrite32(void* block, uint32_t offset, uint32_t value);

// A pause of a few instructions between two polls of a status bit.
void DevicePause();
