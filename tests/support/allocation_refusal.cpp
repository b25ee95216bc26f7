// The refusal's state is shared by all threads: one number for every
// request, whichever thread asks. Nothing here asks the heap.
#include "allocation_refusal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <execinfo.h>
#include <unistd.h>

#include "sanitizer_new.h"

namespace {

// The mode while a refusal runs, as its value plus one; 0 while none runs.
// The target is written before the mode is published, and read after it.
// The counts are 32 bits, which the console's CPU keeps atomic without a
// library of atomics; a command asks for far fewer requests.
std::atomic<int> running{0};
std::atomic<uint32_t> target{0};
std::atomic<uint32_t> numbered{0};
std::atomic<uint32_t> refused{0};

// A plain integer in the program's own thread-local block: reading it asks
// no heap, even on a thread that is just being made.
thread_local int uncountedDepth = 0;

// Where the first refused request was asked for: the return addresses,
// taken without the heap (the unwinder is loaded before any refusal runs).
constexpr int REFUSED_FRAMES_MAX = 48;
void* refusedFrames[REFUSED_FRAMES_MAX];
int refusedFrameCount = 0;
std::atomic<uint32_t> refusedNumber{0};

#ifdef QOR_SANITIZER_HEAP
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, size_t size);
#endif

bool Refuses(RefusalMode mode, uint32_t number) {
    switch (mode) {
        case RefusalMode::COUNT_ONLY: return false;
        case RefusalMode::ONLY_NTH: return number == target.load(std::memory_order_relaxed);
        case RefusalMode::FROM_NTH: return number >= target.load(std::memory_order_relaxed);
    }
    return false;
}

}  // namespace

void StartAllocationRefusal(RefusalMode mode, uint32_t n) {
    if (running.load() != 0) std::abort();  // one refusal at a time
    target.store(n);
    numbered.store(0);
    refused.store(0);
    refusedFrameCount = 0;
    running.store(static_cast<int>(mode) + 1, std::memory_order_release);
}

uint32_t StopAllocationRefusal() {
    running.store(0, std::memory_order_release);
    return numbered.load();
}

uint32_t RefusedAllocations() { return refused.load(); }

bool AllocationRefusalRefuses() {
    const int state = running.load(std::memory_order_acquire);
    return state != 0 && static_cast<RefusalMode>(state - 1) != RefusalMode::COUNT_ONLY;
}

bool RefusalCoversCRequests() {
#ifdef QOR_SANITIZER_HEAP
    return false;
#else
    return true;
#endif
}

UncountedAllocations::UncountedAllocations() { ++uncountedDepth; }

UncountedAllocations::~UncountedAllocations() { --uncountedDepth; }

bool AllocationRefused() {
    const int state = running.load(std::memory_order_acquire);
    if (state == 0 || uncountedDepth > 0) return false;
    const uint32_t number = numbered.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!Refuses(static_cast<RefusalMode>(state - 1), number)) return false;
    if (refused.fetch_add(1, std::memory_order_relaxed) == 0) {
        ++uncountedDepth;
        refusedFrameCount = backtrace(refusedFrames, REFUSED_FRAMES_MAX);
        refusedNumber.store(number);
        --uncountedDepth;
    }
    return true;
}

void PrintFirstRefusal() {
    if (refused.load() == 0 || refusedFrameCount == 0) return;
    ++uncountedDepth;
    std::fprintf(stderr, "request %llu, the first refused, was asked for at:\n",
                 static_cast<unsigned long long>(refusedNumber.load()));
    std::fflush(stderr);
#ifdef QOR_SANITIZER_HEAP
    for (int i = 0; i < refusedFrameCount; ++i) {
        char frame[512];
        __sanitizer_symbolize_pc(refusedFrames[i], "%p %F %L", frame, sizeof frame);
        std::fprintf(stderr, "    #%d %s\n", i, frame);
    }
    std::fflush(stderr);
#else
    backtrace_symbols_fd(refusedFrames, refusedFrameCount, STDERR_FILENO);
#endif
    --uncountedDepth;
}
