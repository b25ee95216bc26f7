// The tests' allocation meter sees every way the code under test asks for
// memory, and only the asking thread's: a meter that missed requests would
// let every memory bound built on it pass.
#include "support/allocation_meter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>

namespace {

// The blocks go through here so that the compiler cannot drop an
// allocation whose block is never used.
void* volatile sink;

TEST(AllocationMeter, CountsEveryRequestOfItsOwnThread) {
    AllocationMeter meter;
    sink = std::malloc(1000);
    std::free(sink);
    sink = std::calloc(10, 300);
    sink = std::realloc(sink, 4000);
    std::free(sink);
    sink = new char[5000];
    delete[] static_cast<char*>(sink);
    sink = ::operator new(64, std::align_val_t(256));
    ::operator delete(sink, std::align_val_t(256));
    std::thread other([] {
        sink = std::malloc(1 << 20);
        std::free(sink);
    });
    other.join();
    EXPECT_GE(meter.Requested(), 1000u + 3000 + 4000 + 5000 + 64);
    EXPECT_LT(meter.Requested(), size_t{1} << 20);
    EXPECT_EQ(meter.Largest(), 5000u);
}

TEST(AllocationMeter, CountsRequestsOverItsCap) {
    AllocationMeter meter(1000);
    sink = std::malloc(4000);  // refused in an optimised build, counted in any
    std::free(sink);
    EXPECT_EQ(meter.Requested(), 4000u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Past the cap, a small request is refused too.
    sink = std::malloc(16);
    EXPECT_EQ(sink, nullptr);
    std::free(sink);
#endif
}

}  // namespace
