// The allocation meter: in a sanitizer build through the sanitizer's own
// allocation hooks and the test program's own operator new, which hands
// what it grants on to the sanitizer's (sanitizer_new.h); otherwise by
// defining the C allocation functions in the test program, which the C
// library lets a program replace, and handing every request on to the
// library's own allocator.
#include "allocation_meter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include <malloc.h>
#include <unistd.h>

#include "allocation_refusal.h"
#include "sanitizer_new.h"

namespace {

// Per thread, so that what other threads of the test program allocate
// (a sound thread, a network thread) never counts.
struct ThreadMeter {
    bool on;
    size_t cap;
    size_t requested;
    size_t granted;
    size_t largest;
};
thread_local ThreadMeter meter;

size_t Add(size_t total, size_t size) { return size > SIZE_MAX - total ? SIZE_MAX : total + size; }

// Whether the cap has room for a request beside what was granted. (Under
// the sanitizers the C functions are granted past it.)
bool Fits(size_t size) { return !meter.on || (meter.granted <= meter.cap && size <= meter.cap - meter.granted); }

void Count(size_t size, bool granted) {
    if (!meter.on) return;
    meter.requested = Add(meter.requested, size);
    if (granted) meter.granted = Add(meter.granted, size);
    if (size > meter.largest) meter.largest = size;
}

}  // namespace

AllocationMeter::AllocationMeter(size_t cap) {
    if (meter.on) std::abort();  // one meter per thread at a time
    meter = ThreadMeter{true, cap, 0, 0, 0};
}

AllocationMeter::~AllocationMeter() { meter.on = false; }

size_t AllocationMeter::Requested() const { return meter.requested; }

size_t AllocationMeter::Largest() const { return meter.largest; }

#ifdef QOR_SANITIZER_HEAP

// The sanitizers' run-time interface (declared here: not every compiler
// installs its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

// A block the sanitizer granted: counted, and held against the cap when it
// fits there. The sweep's refusal has no say in what was granted already.
void OnMalloc(const volatile void*, size_t size) { Count(size, Fits(size)); }
void OnFree(const volatile void*) {}

[[maybe_unused]] const int hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);

// The hooks see a request only once it is granted, so operator new asks
// the cap first: a refused request is counted here and takes nothing, a
// granted one goes to the sanitizer's operator of the same form and is
// counted by the hook.
void* Take(NewForm form, size_t size) {
    if (!AllocationRefused() && Fits(size)) return SanitizerNewNothrow(form, size);
    Count(size, false);
    return nullptr;
}

void* TakeOrThrow(NewForm form, size_t size) {
    if (!AllocationRefused() && Fits(size)) return SanitizerNew(form, size);
    Count(size, false);
    throw std::bad_alloc();
}

}  // namespace

bool AllocationMeter::RefusesCRequests() { return false; }

// Weak, so that a test program which replaces operator new itself (the 3D
// and game tests count what is held) keeps its own. The aligned forms stay the
// sanitizer's, new and delete alike.
__attribute__((weak)) void* operator new(size_t size) { return TakeOrThrow(NewForm::SINGLE, size); }
__attribute__((weak)) void* operator new[](size_t size) { return TakeOrThrow(NewForm::ARRAY, size); }
__attribute__((weak)) void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Take(NewForm::SINGLE, size);
}
__attribute__((weak)) void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Take(NewForm::ARRAY, size);
}
__attribute__((weak)) void operator delete(void* block) noexcept {
    SanitizerDelete(NewForm::SINGLE, DeleteCall::PLAIN, block, 0);
}
__attribute__((weak)) void operator delete[](void* block) noexcept {
    SanitizerDelete(NewForm::ARRAY, DeleteCall::PLAIN, block, 0);
}
__attribute__((weak)) void operator delete(void* block, size_t size) noexcept {
    SanitizerDelete(NewForm::SINGLE, DeleteCall::SIZED, block, size);
}
__attribute__((weak)) void operator delete[](void* block, size_t size) noexcept {
    SanitizerDelete(NewForm::ARRAY, DeleteCall::SIZED, block, size);
}
__attribute__((weak)) void operator delete(void* block, const std::nothrow_t&) noexcept {
    SanitizerDelete(NewForm::SINGLE, DeleteCall::NOTHROW, block, 0);
}
__attribute__((weak)) void operator delete[](void* block, const std::nothrow_t&) noexcept {
    SanitizerDelete(NewForm::ARRAY, DeleteCall::NOTHROW, block, 0);
}

#else

// The C library's own allocator, which it exports for replacements like
// this one.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// Counts a request; false when the meter's cap refuses it, or the sweep's
// refusal (allocation_refusal.h) does.
bool Admit(size_t size) {
    const bool fits = !AllocationRefused() && Fits(size);
    Count(size, fits);
    return fits;
}

void* Refused() {
    errno = ENOMEM;
    return nullptr;
}

void* Aligned(size_t alignment, size_t size) { return Admit(size) ? __libc_memalign(alignment, size) : Refused(); }

}  // namespace

bool AllocationMeter::RefusesCRequests() { return true; }

extern "C" {

void* malloc(size_t size) noexcept { return Admit(size) ? __libc_malloc(size) : Refused(); }

void free(void* block) noexcept { __libc_free(block); }

void* calloc(size_t count, size_t size) noexcept {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) total = SIZE_MAX;
    return Admit(total) ? __libc_calloc(count, size) : Refused();
}

// A size of 0 frees the block and asks for nothing.
void* realloc(void* block, size_t size) noexcept {
    return size == 0 || Admit(size) ? __libc_realloc(block, size) : Refused();
}

void* memalign(size_t alignment, size_t size) noexcept { return Aligned(alignment, size); }

void* aligned_alloc(size_t alignment, size_t size) noexcept { return Aligned(alignment, size); }

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* got = Aligned(alignment, size);
    if (!got) return ENOMEM;
    *block = got;
    return 0;
}

void* valloc(size_t size) noexcept { return Aligned(size_t(sysconf(_SC_PAGESIZE)), size); }

void* pvalloc(size_t size) noexcept {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return Aligned(page, size > SIZE_MAX - page ? SIZE_MAX : (size + page - 1) & ~(page - 1));
}

}  // extern "C"

#endif
