// The bytes this test program holds through operator new, and the most it
// held since the meter was started: what a load costs, counted exactly
// (held_memory_meter.cpp replaces the program's operator new and delete).
// With a cap, the meter's thread is refused what would take it past the cap
// above the start, as a machine without that memory would refuse it.
#pragma once

#include <cstdint>

class HeldMemoryMeter {
public:
    // Starts counting from what is held now; a negative cap refuses nothing.
    explicit HeldMemoryMeter(int64_t cap = -1);
    ~HeldMemoryMeter();
    HeldMemoryMeter(const HeldMemoryMeter&) = delete;
    HeldMemoryMeter& operator=(const HeldMemoryMeter&) = delete;
    // The most held at once since the start, above what was held then.
    int64_t Peak() const;

private:
    int64_t start;
};
