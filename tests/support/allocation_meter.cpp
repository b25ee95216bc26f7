// The allocation meter: in a sanitizer build through the sanitizer's own
// allocation hooks, otherwise by defining the C allocation functions in the
// test program, which the C library lets a program replace, and handing
// every request on to the library's own allocator.
#include "allocation_meter.h"

#include <cerrno>
#include <cstdlib>

#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOR_METER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QOR_METER_HOOKS 1
#endif
#endif

namespace {

// Per thread, so that what other threads of the test program allocate
// (a sound thread, a network thread) never counts.
struct ThreadMeter {
    bool on;
    size_t cap;
    size_t requested;
    size_t largest;
};
thread_local ThreadMeter meter;

// Counts a request; false when the meter's cap refuses it.
bool Admit(size_t size) {
    if (!meter.on) return true;
    // Refused requests count too, so what was asked may already pass the cap.
    const bool fits = meter.requested <= meter.cap && size <= meter.cap - meter.requested;
    meter.requested = size > SIZE_MAX - meter.requested ? SIZE_MAX : meter.requested + size;
    if (size > meter.largest) meter.largest = size;
    return fits;
}

}  // namespace

AllocationMeter::AllocationMeter(size_t cap) {
    if (meter.on) std::abort();  // one meter per thread at a time
    meter = ThreadMeter{true, cap, 0, 0};
}

AllocationMeter::~AllocationMeter() { meter.on = false; }

size_t AllocationMeter::Requested() const { return meter.requested; }

size_t AllocationMeter::Largest() const { return meter.largest; }

#ifdef QOR_METER_HOOKS

// The sanitizers' run-time interface (declared here: not every compiler
// installs its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

void OnMalloc(const volatile void*, size_t size) { Admit(size); }
void OnFree(const volatile void*) {}

[[maybe_unused]] const int hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);

}  // namespace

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

void* Refused() {
    errno = ENOMEM;
    return nullptr;
}

void* Aligned(size_t alignment, size_t size) { return Admit(size) ? __libc_memalign(alignment, size) : Refused(); }

}  // namespace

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

#undef QOR_METER_HOOKS
