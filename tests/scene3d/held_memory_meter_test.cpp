// The held-memory meter replaces operator new and delete for the whole
// test program (the 3D and the game tests): a block freed by the wrong form
// must still be reported by the sanitizer, and a block's delete gives back
// what its new counted.
#include "support/held_memory_meter.h"

#include <gtest/gtest.h>

#include <new>

#include "support/mismatched_delete.h"

namespace {

TEST(HeldMemoryMeter, LeavesTheSanitizerItsCheckOfTheFormOfDelete) { ExpectMismatchedDeleteReported(); }

// A request of no bytes still takes a block (under the sanitizers, one of a
// byte); giving it back takes off what taking it counted, so that many of
// them, each freed at once, leave the count where it was and the peak of
// a later block whole. The operators are called by name: a new and delete
// expression that meet could be left out by the compiler.
TEST(HeldMemoryMeter, ABlockOfNoBytesGivesBackWhatItTook) {
    HeldMemoryMeter meter;
    for (int i = 0; i < 2000; ++i) {
        ::operator delete(::operator new(0));
        ::operator delete[](::operator new[](0));
        ::operator delete[](::operator new[](0, std::nothrow));
    }
    void* block = ::operator new[](100);
    const int64_t peak = meter.Peak();
    ::operator delete[](block);
    EXPECT_EQ(peak, 100);
}

}  // namespace
