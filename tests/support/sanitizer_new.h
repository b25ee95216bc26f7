// The sanitizer's own operator new and delete, for the test program's
// replacements of them (the allocation meter's, the 3D and game tests' held-memory
// meter's). AddressSanitizer records how each block was asked for (malloc,
// new or new[]) and reports a block freed by another form, a new[] freed
// with delete say; a replacement that took its blocks from malloc would
// leave it nothing but malloc and free to see, and the check would be off
// for all the code under test. So a replacement asks its cap first and hands
// each granted request, and each release, on to the sanitizer's operator of
// the same form, which keeps its record, its reports and its check of a
// sized delete's size.
//
// The sanitizer's operators are found by name in the libraries after the
// test program (gcc links the sanitizers' run-time as a shared library);
// a program whose run-time has none to find ends with a line that says so.
#pragma once

#include <cstddef>

// A build under AddressSanitizer or ThreadSanitizer (and MemorySanitizer,
// under clang): the C allocation functions there are the sanitizer's own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOR_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QOR_SANITIZER_HEAP 1
#endif
#endif

// Which of the two families a block belongs to: new and delete, or new[]
// and delete[].
enum class NewForm { SINGLE, ARRAY };

// How a delete was called: plainly, with the block's size, or in the
// nothrow form (by a constructor's throw in a nothrow new).
enum class DeleteCall { PLAIN, SIZED, NOTHROW };

#ifdef QOR_SANITIZER_HEAP

// The sanitizer's operator new or new[]: it throws std::bad_alloc, or
// answers null in the nothrow form, as the standard's does.
void* SanitizerNew(NewForm form, size_t size);
void* SanitizerNewNothrow(NewForm form, size_t size) noexcept;

// The sanitizer's operator delete or delete[] of that call; `size` is the
// sized call's.
void SanitizerDelete(NewForm form, DeleteCall call, void* block, size_t size) noexcept;

// The size asked for a block the sanitizer's heap holds, 0 for a pointer
// it does not hold (a block freed already, or none of its own), which the
// release that follows then reports.
size_t SanitizerBlockSize(const void* block);

#endif
