// Finds the sanitizer's operator new and delete once, by their mangled
// names, in the libraries after the test program.
#include "sanitizer_new.h"

#ifdef QOR_SANITIZER_HEAP

#include <atomic>
#include <cstdlib>
#include <new>
#include <type_traits>

#include <dlfcn.h>
#include <unistd.h>

// The sanitizers' run-time interface (declared here: not every compiler
// installs its header).
extern "C" {
int __sanitizer_get_ownership(const volatile void* block);
size_t __sanitizer_get_allocated_size(const volatile void* block);
}

namespace {

enum Operator {
    NEW,
    NEW_ARRAY,
    NEW_NOTHROW,
    NEW_ARRAY_NOTHROW,
    DELETE,
    DELETE_ARRAY,
    DELETE_SIZED,
    DELETE_ARRAY_SIZED,
    DELETE_NOTHROW,
    DELETE_ARRAY_NOTHROW,
    OPERATOR_COUNT
};

// The letter the C++ ABI's mangling gives size_t, which is unsigned long on
// a 64-bit Linux host and unsigned int on the console's 32-bit CPU.
constexpr char SIZE_CODE = std::is_same_v<size_t, unsigned long>        ? 'm'
                           : std::is_same_v<size_t, unsigned int>       ? 'j'
                           : std::is_same_v<size_t, unsigned long long> ? 'y'
                                                                        : '?';
static_assert(SIZE_CODE != '?', "size_t is none of the unsigned types the mangling names");

// Room for the longest mangled name below and its terminating zero.
constexpr size_t NAME_ROOM = 32;

struct Name {
    char text[NAME_ROOM];
};

// A name of the table below with its '#' replaced by size_t's letter.
constexpr Name Mangled(const char* pattern) {
    Name name{};
    for (size_t i = 0; pattern[i] != '\0' && i + 1 < NAME_ROOM; ++i)
        name.text[i] = pattern[i] == '#' ? SIZE_CODE : pattern[i];
    return name;
}

// In the order of Operator.
constexpr Name NAMES[OPERATOR_COUNT] = {
    Mangled("_Znw#"),
    Mangled("_Zna#"),
    Mangled("_Znw#RKSt9nothrow_t"),
    Mangled("_Zna#RKSt9nothrow_t"),
    Mangled("_ZdlPv"),
    Mangled("_ZdaPv"),
    Mangled("_ZdlPv#"),
    Mangled("_ZdaPv#"),
    Mangled("_ZdlPvRKSt9nothrow_t"),
    Mangled("_ZdaPvRKSt9nothrow_t"),
};

// Each operator as found, null until its first use. Two threads that use
// one first at once both look it up and store the same address, so the
// lookup needs no lock of its own. It asks the heap only through malloc,
// which is the sanitizer's own, never through operator new, so it cannot
// come back here.
std::atomic<void*> found[OPERATOR_COUNT];

void* Find(Operator which) {
    void* address = found[which].load(std::memory_order_acquire);
    if (address) return address;
    address = dlsym(RTLD_NEXT, NAMES[which].text);
    if (!address) {
        // Written straight to the descriptor: printing could ask the heap.
        static const char MESSAGE[] =
            "test program: the sanitizer's operator new and delete are not found after the program "
            "(its run-time must be a shared library)\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
        std::abort();
    }
    found[which].store(address, std::memory_order_release);
    return address;
}

template <class Function> Function Operation(Operator single, Operator array, NewForm form) {
    return reinterpret_cast<Function>(Find(form == NewForm::ARRAY ? array : single));
}

}  // namespace

void* SanitizerNew(NewForm form, size_t size) { return Operation<void* (*)(size_t)>(NEW, NEW_ARRAY, form)(size); }

void* SanitizerNewNothrow(NewForm form, size_t size) noexcept {
    return Operation<void* (*)(size_t, const std::nothrow_t&) noexcept>(NEW_NOTHROW, NEW_ARRAY_NOTHROW, form)(
        size, std::nothrow);
}

void SanitizerDelete(NewForm form, DeleteCall call, void* block, size_t size) noexcept {
    switch (call) {
        case DeleteCall::PLAIN: Operation<void (*)(void*) noexcept>(DELETE, DELETE_ARRAY, form)(block); break;
        case DeleteCall::SIZED:
            Operation<void (*)(void*, size_t) noexcept>(DELETE_SIZED, DELETE_ARRAY_SIZED, form)(block, size);
            break;
        case DeleteCall::NOTHROW:
            Operation<void (*)(void*, const std::nothrow_t&) noexcept>(DELETE_NOTHROW, DELETE_ARRAY_NOTHROW, form)(
                block, std::nothrow);
            break;
    }
}

size_t SanitizerBlockSize(const void* block) {
    return block && __sanitizer_get_ownership(block) ? __sanitizer_get_allocated_size(block) : 0;
}

#endif
