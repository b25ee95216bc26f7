// Upper memory: the console's upper 32 MB of physical RAM (0x2000000 to
// 0x3FFFFFF), outside the system allocator, handed out in physically
// contiguous runs of 1 KB blocks. Everything the blitter reads or writes
// (frame buffers, the depth buffer, image pixels and row flags) lives here.
#pragma once

#include <cstdint>
#include <initializer_list>

constexpr uint32_t UPPER_PHYSICAL_BASE = 0x2000000;
constexpr uint32_t UPPER_WINDOW_SIZE = 0x2000000;
constexpr int UPPER_BLOCK_SIZE = 1024;
constexpr int UPPER_BLOCK_COUNT = 32768;
// The runs kept for the system and the two frame buffers are never handed
// out: no more blocks than this are ever free for the program.
constexpr int UPPER_RESERVED_BLOCKS = 512 + 150 + 150 + 32;
constexpr int UPPER_USABLE_BLOCKS = UPPER_BLOCK_COUNT - UPPER_RESERVED_BLOCKS;

// Maps the window and sets the run table up. Returns 1 (also when already
// set up), or 0 when "/dev/mem" cannot be opened or mapped.
int InitUpperMemory();
// Closes the device; the mapping stays and the table is kept.
void ShutdownUpperMemory();

// ceil(size / 1024) whole blocks, first fit; null when no run fits.
void* UpperMalloc(uint32_t size);
void UpperFree(void* pointer);
// Whether UpperMalloc, asked for each size in turn, would grant them all
// once the runs that start at `released` are freed (null pointers are
// skipped); false before the window is set up. Nothing is taken: a caller
// that must not fail halfway (an image that would lose its old picture)
// asks first. The answer is the allocator's own first-fit search over the
// table, so it follows the reserved runs and every run taken, whatever the
// free blocks add up to.
bool UpperWouldGrant(std::initializer_list<uint32_t> sizes, std::initializer_list<const void*> released = {});
// Prints the allocator's line for a request no run can hold, for a caller
// that learnt it from UpperWouldGrant instead of asking.
void ReportUpperOutOfMemory();
// Run length in bytes for a run's first block, 0 inside or outside runs, -1
// outside the window.
int GetUpperSize(const void* pointer);
uint32_t UpperToPhysical(const void* pointer);

// The device descriptor behind the window (used by the video set-up).
int UpperMemoryFd();
