// operator new and delete of the 3D and game tests, counting the bytes held. In a
// sanitizer build each block is the sanitizer's own, asked of its operator
// of the same form (support/sanitizer_new.h), which knows every block's size
// and still reports a block freed by the wrong form; otherwise each block
// comes from malloc and carries its size in front of it.
#include "held_memory_meter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/allocation_refusal.h"
#include "support/sanitizer_new.h"

namespace {

// Pointer-sized counters: lock-free on the console's CPU too (which has no
// 64-bit atomics), and no program holds more bytes than its address space.
std::atomic<ptrdiff_t> held{0};
std::atomic<ptrdiff_t> peak{0};
// What the capping meter's thread may hold: no more than `capTop` in all.
thread_local bool capped = false;
thread_local ptrdiff_t capTop = 0;

// Whether the capping meter's thread, if this is it, may hold `size` more.
bool Fits(size_t size) {
    return !capped ||
           (size <= static_cast<size_t>(PTRDIFF_MAX) && held.load() <= capTop - static_cast<ptrdiff_t>(size));
}

void Hold(size_t size) {
    const ptrdiff_t now = held += static_cast<ptrdiff_t>(size);
    ptrdiff_t before = peak.load();
    while (now > before && !peak.compare_exchange_weak(before, now)) {
    }
}

void Release(size_t size) { held -= static_cast<ptrdiff_t>(size); }

#ifdef QOR_SANITIZER_HEAP

// A refused request takes nothing: it never reaches the sanitizer. A
// granted block counts the size the sanitizer gives it, which its delete
// gives back: more than asked for a request of none, which takes a byte.
// The sweep's refusal is asked here; in the other build the malloc below
// asks it.
void* Take(NewForm form, size_t size) {
    if (!Fits(size) || AllocationRefused()) return nullptr;
    void* p = SanitizerNewNothrow(form, size);
    if (p) Hold(SanitizerBlockSize(p));
    return p;
}

// A block the sanitizer does not hold counts nothing; its delete reports it.
void Give(NewForm form, DeleteCall call, void* p, size_t size) {
    Release(SanitizerBlockSize(p));
    SanitizerDelete(form, call, p, size);
}

#else

// Room in front of each block for its size, keeping the block aligned as
// malloc aligns.
constexpr size_t HEADER = alignof(std::max_align_t);

void* Take(NewForm, size_t size) {
    if (!Fits(size)) return nullptr;
    void* block = std::malloc(size + HEADER);
    if (!block) return nullptr;
    *static_cast<size_t*>(block) = size;
    Hold(size);
    return static_cast<char*>(block) + HEADER;
}

void Give(NewForm, DeleteCall, void* p, size_t) {
    if (!p) return;
    void* block = static_cast<char*>(p) - HEADER;
    Release(*static_cast<size_t*>(block));
    std::free(block);
}

#endif

void* TakeOrThrow(NewForm form, size_t size) {
    void* p = Take(form, size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

HeldMemoryMeter::HeldMemoryMeter(int64_t cap) : start(held.load()) {
    peak = start;
    capped = cap >= 0;
    capTop = static_cast<ptrdiff_t>(start + (cap >= 0 ? cap : 0));
}

HeldMemoryMeter::~HeldMemoryMeter() { capped = false; }

int64_t HeldMemoryMeter::Peak() const { return static_cast<int64_t>(peak.load()) - start; }

void* operator new(size_t size) { return TakeOrThrow(NewForm::SINGLE, size); }
void* operator new[](size_t size) { return TakeOrThrow(NewForm::ARRAY, size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Take(NewForm::SINGLE, size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Take(NewForm::ARRAY, size); }
void operator delete(void* p) noexcept { Give(NewForm::SINGLE, DeleteCall::PLAIN, p, 0); }
void operator delete[](void* p) noexcept { Give(NewForm::ARRAY, DeleteCall::PLAIN, p, 0); }
void operator delete(void* p, size_t size) noexcept { Give(NewForm::SINGLE, DeleteCall::SIZED, p, size); }
void operator delete[](void* p, size_t size) noexcept { Give(NewForm::ARRAY, DeleteCall::SIZED, p, size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(NewForm::SINGLE, DeleteCall::NOTHROW, p, 0); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(NewForm::ARRAY, DeleteCall::NOTHROW, p, 0); }
