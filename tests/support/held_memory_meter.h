// The bytes this test program holds through operator new, and the most it
// held since the meter was started: what a load costs, counted exactly
// (held_memory_meter.cpp replaces the program's operator new and delete).
// With a cap, the meter's thread is refused what would take it past the cap
// above the start, as a machine without that memory would refuse it; what
// is given back is free again, as on a real heap (an AllocationMeter's cap
// gives nothing back). Only the test programs that link it
// (tests/CMakeLists.txt) have it; its operator new is then theirs, so under
// the sanitizers an AllocationMeter's cap refuses no operator new there.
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
