#include "input_sound/sdl_heap.h"

#include <SDL.h>
#include <malloc.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Per thread, so that SDL's audio thread, or any other, never spends the
// budget of a load, nor is refused for it.
struct ThreadBudget {
    bool on;
    int64_t room;  // may grow past the budget when blocks made before it are freed
};
thread_local ThreadBudget budget;

// A block's size as the C library keeps it, which is also what freeing it
// gives back; 0 outside a budget, which counts nothing. Sizes carry no
// header of ours: a block made before the functions were installed, or
// by another thread, is freed as it is.
int64_t BlockBytes(void* block) { return budget.on && block ? int64_t(malloc_usable_size(block)) : 0; }

// Whether `bytes` more fit while a block of `freed` bytes goes at once.
bool Fits(size_t bytes, int64_t freed) {
    if (!budget.on) return true;
    const int64_t room = budget.room + freed;
    return room >= 0 && bytes <= uint64_t(room);
}

void Count(void* made, int64_t freed) {
    if (budget.on) budget.room += freed - BlockBytes(made);
}

void* Refused() {
    errno = ENOMEM;
    return nullptr;
}

void* SDLCALL Allocate(size_t bytes) {
    if (!Fits(bytes, 0)) return Refused();
    void* block = std::malloc(bytes);
    Count(block, 0);
    return block;
}

void* SDLCALL AllocateZeroed(size_t count, size_t size) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) bytes = SIZE_MAX;
    if (!Fits(bytes, 0)) return Refused();
    void* block = std::calloc(count, size);
    Count(block, 0);
    return block;
}

// A refused resize leaves the block as it was, as a failed realloc does; a
// resize to 0 frees it.
void* SDLCALL Resize(void* block, size_t bytes) {
    const int64_t old = BlockBytes(block);
    if (!Fits(bytes, old)) return Refused();
    void* resized = std::realloc(block, bytes);
    if (resized || bytes == 0) Count(resized, old);
    return resized;
}

void SDLCALL Release(void* block) {
    Count(nullptr, BlockBytes(block));
    std::free(block);
}

// SDL asks that its functions be replaced before its first allocation, and
// so before its first call: here, before main. SDL's own functions call the
// C library's too, so even a block SDL made earlier would be freed rightly.
int InstallFunctions() { return SDL_SetMemoryFunctions(Allocate, AllocateZeroed, Resize, Release); }

}  // namespace

[[maybe_unused]] static const int functionsInstalled = InstallFunctions();

SdlHeapBudget::SdlHeapBudget(int64_t bytes) { budget = ThreadBudget{true, bytes}; }

SdlHeapBudget::~SdlHeapBudget() { budget.on = false; }
