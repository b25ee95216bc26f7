// The stand-in for "/dev/mem" as the device player maps it: the same sparse
// file the console backend maps, at the same physical offsets.
#pragma once

#include <cstdint>

struct ConsoleMemory {
    // Maps upper memory, the video registers and the blitter's registers of
    // the file; false (with a line on standard error) when it cannot.
    bool Map(const char* path);

    volatile uint16_t& Video16(uint32_t offset) {
        return *reinterpret_cast<volatile uint16_t*>(video + offset);
    }
    volatile uint32_t& Blitter32(uint32_t offset) {
        return *reinterpret_cast<volatile uint32_t*>(blitter + offset);
    }

    uint8_t* upper = nullptr;  // physical EMU_UPPER_PHYSICAL, 32 MB
    uint8_t* video = nullptr;
    uint8_t* blitter = nullptr;
};
