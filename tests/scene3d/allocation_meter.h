// The bytes this test program holds through operator new, and the most it
// held since the meter was started: what a load costs, counted exactly
// (allocation_meter.cpp replaces the program's operator new and delete).
#pragma once

#include <cstdint>

class AllocationMeter {
public:
    AllocationMeter();  // starts counting from what is held now
    // The most held at once since the start, above what was held then.
    int64_t Peak() const;

private:
    int64_t start;
};
