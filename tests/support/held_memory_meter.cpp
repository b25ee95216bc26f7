// operator new and delete of the 3D tests, counting the bytes held: each
// block carries its size in front of it.
#include "held_memory_meter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Room in front of each block for its size, keeping the block aligned as
// malloc aligns.
constexpr size_t HEADER = alignof(std::max_align_t);

// Pointer-sized counters: lock-free on the console's CPU too (which has no
// 64-bit atomics), and no program holds more bytes than its address space.
std::atomic<ptrdiff_t> held{0};
std::atomic<ptrdiff_t> peak{0};
// What the capping meter's thread may hold: no more than `capTop` in all.
thread_local bool capped = false;
thread_local ptrdiff_t capTop = 0;

void* Take(size_t size) {
    if (capped && (size > static_cast<size_t>(PTRDIFF_MAX) || held.load() > capTop - static_cast<ptrdiff_t>(size)))
        return nullptr;
    void* block = std::malloc(size + HEADER);
    if (!block) return nullptr;
    *static_cast<size_t*>(block) = size;
    const ptrdiff_t now = held += static_cast<ptrdiff_t>(size);
    ptrdiff_t before = peak.load();
    while (now > before && !peak.compare_exchange_weak(before, now)) {
    }
    return static_cast<char*>(block) + HEADER;
}

void Give(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - HEADER;
    held -= static_cast<ptrdiff_t>(*static_cast<size_t*>(block));
    std::free(block);
}

}  // namespace

HeldMemoryMeter::HeldMemoryMeter(int64_t cap) : start(held.load()) {
    peak = start;
    capped = cap >= 0;
    capTop = static_cast<ptrdiff_t>(start + (cap >= 0 ? cap : 0));
}

HeldMemoryMeter::~HeldMemoryMeter() { capped = false; }

int64_t HeldMemoryMeter::Peak() const { return static_cast<int64_t>(peak.load()) - start; }

void* operator new(size_t size) {
    void* p = Take(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) {
    void* p = Take(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
