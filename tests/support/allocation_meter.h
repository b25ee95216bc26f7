// Counts the heap memory the calling thread asks for while a meter lives:
// every malloc, calloc, realloc (its new size), aligned allocation and
// operator new, whoever makes it (the code under test, libpng, zlib). The
// total asked for is an upper bound of what the code held at any moment,
// and it does not depend on the machine, its speed or other threads.
//
// With a cap, the scope has a heap of that many bytes that nothing is
// given back to: a request with no room beside what was granted is
// refused, as a machine without the memory would refuse it, and takes
// nothing. A reader that regresses fails at once instead of taking
// gigabytes first, and the code's own answer to a refusal can be tried.
// Refused bytes still count as requested. Under the sanitizers only
// operator new is refused (the test program replaces it there, and hands
// what the cap grants, and every delete, on to the sanitizer's own
// operator of the same form, so that AddressSanitizer still reports a block
// freed by the wrong form); malloc and the other C functions are the
// sanitizer's own, which cannot be asked to refuse one, and their requests
// are granted and counted.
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

    // Whether a cap refuses malloc and the other C functions (libpng's and
    // zlib's requests, SDL's) in this build: not under the sanitizers.
    static bool RefusesCRequests();
};
