// Counts the heap memory the calling thread asks for while a meter lives:
// every malloc, calloc, realloc (its new size), aligned allocation and
// operator new, whoever makes it (the code under test, libpng, zlib). The
// total asked for is an upper bound of what the code held at any moment,
// and it does not depend on the machine, its speed or other threads.
//
// With a cap, an optimised build also refuses every request that would take
// the total over it, so a reader that regresses fails at once instead of
// taking gigabytes first; the refused bytes still count. Under the
// sanitizers the requests are only counted (their allocator cannot be
// asked to refuse one), so such a regression is slower there but fails the
// same check.
#pragma once

#include <cstddef>
#include <cstdint>

class AllocationMeter {
public:
    explicit AllocationMeter(size_t cap = SIZE_MAX);
    ~AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    // Bytes asked for since the meter started, refused ones included.
    size_t Requested() const;
    // The largest single request.
    size_t Largest() const;
};
