#include "graphics/upper_memory.h"

#include "platform/device_io.h"

#include <cstdio>

namespace {

uint8_t* windowBase;
int memFd = -1;
// Entry of a run's first block = its length in blocks; every other entry 0.
int32_t upperBlockTable[UPPER_BLOCK_COUNT];

struct ReservedRun {
    int first;
    int blocks;
};
// Kept away from the allocator for the system and the two frame buffers.
constexpr ReservedRun RESERVED_RUNS[] = {
    {0x4000, 512},  // 0x3000000, 512 KB
    {0x4404, 150},  // 0x3101000, first frame buffer
    {0x4E04, 150},  // 0x3381000, second frame buffer
    {0x5800, 32},   // 0x3600000, 32 KB
};

constexpr int ReservedBlocks() {
    int blocks = 0;
    for (const ReservedRun& run : RESERVED_RUNS) blocks += run.blocks;
    return blocks;
}
static_assert(ReservedBlocks() == UPPER_RESERVED_BLOCKS, "the header's count of reserved blocks is the table's");

// Whole blocks for a request. A request of 0 bytes wraps to 4,194,304
// blocks and never fits.
uint32_t BlocksFor(uint32_t size) { return ((size - 1) >> 10) + 1; }

}  // namespace

int InitUpperMemory() {
    if (windowBase) return 1;
    int hack = DeviceOpen("/dev/mmuhack");
    if (hack < 0) {
        DeviceRunCommand("/sbin/insmod mmuhack.o");
        hack = DeviceOpen("/dev/mmuhack");
    }
    if (hack < 0)
        std::printf("MMU hack failed\n");
    else
        DeviceClose(hack);

    memFd = DeviceOpen("/dev/mem");
    void* window = memFd >= 0 ? DeviceMap(memFd, UPPER_PHYSICAL_BASE, UPPER_WINDOW_SIZE) : nullptr;
    std::printf("Got /dev/mem at %p\n", window);
    if (!window) {
        if (memFd >= 0) DeviceClose(memFd);
        memFd = -1;
        return 0;
    }
    windowBase = static_cast<uint8_t*>(window);
    for (int32_t& entry : upperBlockTable) entry = 0;
    for (const ReservedRun& run : RESERVED_RUNS) upperBlockTable[run.first] = run.blocks;
    return 1;
}

void ShutdownUpperMemory() {
    if (!windowBase) return;
    DeviceClose(memFd);
    memFd = -1;
    windowBase = nullptr;
}

int UpperMemoryFd() { return memFd; }

void ReportUpperOutOfMemory() {
    std::printf("UpperMalloc out of mem!");
    std::fflush(stdout);
}

void UpperFree(void* pointer) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(windowBase);
    if (!windowBase || offset >= UPPER_WINDOW_SIZE) {
        std::fprintf(stderr, "UpperFree of not UpperMalloced mem: %p\n", pointer);
        return;
    }
    if (offset % UPPER_BLOCK_SIZE != 0) std::fprintf(stderr, "delete error: %p\n", pointer);
    upperBlockTable[offset / UPPER_BLOCK_SIZE] = 0;
}

namespace {

bool StartsReleasedRun(uint32_t d, std::initializer_list<const void*> released) {
    const uint8_t* block = windowBase + size_t{d} * UPPER_BLOCK_SIZE;
    for (const void* pointer : released)
        if (pointer == block) return true;
    return false;
}

// Blocks [first, end) granted by the search below, not entered in the table.
struct Span {
    uint32_t first, end;
};

// The most requests one UpperWouldGrant call answers for (an image asks
// for two runs).
constexpr size_t MAX_ASKED_RUNS = 4;

const Span* SpanAt(uint32_t d, const Span* spans, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (d >= spans[i].first && d < spans[i].end) return &spans[i];
    return nullptr;
}

// First fit, the one search of the allocator: the first block of the first
// n free blocks in a row, with the runs that start at `released` free and
// the granted spans taken; UPPER_BLOCK_COUNT when no run fits (a run never
// crosses the end of the window). The walk never lands inside a run, so a
// run is known by its first block.
uint32_t FirstFit(uint32_t n, std::initializer_list<const void*> released, const Span* granted, size_t grantedCount) {
    uint32_t run = 0;
    uint32_t d = 0;
    while (d < UPPER_BLOCK_COUNT) {
        // Only a run's first block is looked up among the released ones: a
        // free block costs one load, as every picture load walks the table.
        const int32_t taken = upperBlockTable[d];
        if (taken != 0 && !StartsReleasedRun(d, released)) {
            run = 0;
            d += static_cast<uint32_t>(taken);
            continue;
        }
        if (const Span* span = SpanAt(d, granted, grantedCount)) {
            run = 0;
            d = span->end;
            continue;
        }
        ++d;
        if (++run == n) return d - n;
    }
    return UPPER_BLOCK_COUNT;
}

}  // namespace

void* UpperMalloc(uint32_t size) {
    if (windowBase) {
        const uint32_t n = BlocksFor(size);
        const uint32_t d = FirstFit(n, {}, nullptr, 0);
        if (d != UPPER_BLOCK_COUNT) {
            upperBlockTable[d] = static_cast<int32_t>(n);
            return windowBase + static_cast<size_t>(d) * UPPER_BLOCK_SIZE;
        }
    }
    ReportUpperOutOfMemory();
    return nullptr;
}

bool UpperWouldGrant(std::initializer_list<uint32_t> sizes, std::initializer_list<const void*> released) {
    if (!windowBase || sizes.size() > MAX_ASKED_RUNS) return false;
    Span granted[MAX_ASKED_RUNS];
    size_t count = 0;
    for (const uint32_t size : sizes) {
        const uint32_t n = BlocksFor(size);
        const uint32_t first = FirstFit(n, released, granted, count);
        if (first == UPPER_BLOCK_COUNT) return false;
        granted[count++] = Span{first, first + n};
    }
    return true;
}

int GetUpperSize(const void* pointer) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(windowBase);
    if (!windowBase || offset >= UPPER_WINDOW_SIZE) {
        std::fprintf(stderr, "GetUpperSize of not UpperMalloced mem: %p\n", pointer);
        return -1;
    }
    return upperBlockTable[offset / UPPER_BLOCK_SIZE] * UPPER_BLOCK_SIZE;
}

uint32_t UpperToPhysical(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer) -
                                 reinterpret_cast<uintptr_t>(windowBase)) + UPPER_PHYSICAL_BASE;
}
