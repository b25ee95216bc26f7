// Refusal of heap requests across the whole process, for the out-of-memory
// sweep (support/refusal_sweep.h), which starts it only in a forked child.
// While it runs, every request of every thread is numbered from 1 (the
// network thread's as much as the caller's), and the N-th alone, or every
// one from the N-th on, is refused as a machine without the memory refuses
// it: malloc and the other C functions answer null with errno ENOMEM, a
// throwing operator new throws std::bad_alloc, a nothrow one answers null.
//
// The test program's own allocation functions ask AllocationRefused about
// each request: allocation_meter.cpp's (the C functions in an optimised
// build, operator new in a sanitizer build) and held_memory_meter.cpp's
// operator new where a program links it. Under the sanitizers malloc and
// the other C functions are the sanitizer's, which cannot be asked to
// refuse one: there only operator new requests are numbered and refused,
// and RefusesCRequests answers false.
#pragma once

#include <cstdint>

enum class RefusalMode {
    COUNT_ONLY,  // numbers the requests and refuses none
    ONLY_NTH,    // refuses the N-th request alone
    FROM_NTH,    // refuses the N-th and every later one
};

// Starts numbering from 1; one refusal at a time in a process.
void StartAllocationRefusal(RefusalMode mode, uint32_t n = 0);
// Stops numbering and refusing: the number of requests since the start.
uint32_t StopAllocationRefusal();
// The requests refused since the start.
uint32_t RefusedAllocations();
// Whether a refusal runs that refuses (not one that only counts): a command
// that waits for what a refused request may have lost can wait less then.
bool AllocationRefusalRefuses();
// Writes to standard error where the first request the refusal refused was
// asked for (its stack), if one was refused: where a failing N comes from.
void PrintFirstRefusal();
// Whether the C functions' requests are numbered and refused in this build.
bool RefusalCoversCRequests();

// For the length of a scope, the calling thread's requests are neither
// numbered nor refused: a test's own stand-in for a second console, which is
// no part of the code under test, runs on the command's thread.
class UncountedAllocations {
public:
    UncountedAllocations();
    ~UncountedAllocations();
    UncountedAllocations(const UncountedAllocations&) = delete;
    UncountedAllocations& operator=(const UncountedAllocations&) = delete;
};

// For the test program's allocation functions: numbers the calling thread's
// request while a refusal runs, and answers whether it is refused.
bool AllocationRefused();
