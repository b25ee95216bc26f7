// A block freed by another form of delete than the one that made it, as
// faulty code under test would free it, and the report AddressSanitizer
// owes it: the test program's replacements of operator new and delete
// (allocation_meter.cpp, the 3D and game tests' held-memory meter) must
// leave the sanitizer that check.
#pragma once

#include <gtest/gtest.h>

// Frees with delete a block that new[] made. It lives in a file of its own
// so that the compiler, at the call, sees no mismatch to warn of, and only
// the sanitizer can find it.
void DeleteAsSingle(char* block);

#if defined(__SANITIZE_ADDRESS__)
#define QOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_ADDRESS_SANITIZER 1
#endif
#endif

// Expects a new[] freed with delete to end the program with AddressSanitizer's
// report; without AddressSanitizer there is nobody to report it, and the
// test is skipped.
inline void ExpectMismatchedDeleteReported() {
#ifdef QOR_ADDRESS_SANITIZER
    EXPECT_DEATH(DeleteAsSingle(new char[8]), "alloc-dealloc-mismatch");
#else
    GTEST_SKIP() << "only AddressSanitizer checks that a block is freed by the form of delete that fits its new";
#endif
}

#undef QOR_ADDRESS_SANITIZER
