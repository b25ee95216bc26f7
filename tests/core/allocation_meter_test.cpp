// The tests' allocation meter sees every way the code under test asks for
// memory, and only the asking thread's: a meter that missed requests would
// let every memory bound built on it pass.
#include "support/allocation_meter.h"
#include "support/mismatched_delete.h"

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

// What is checked is checked once the meter has ended: a failed check's
// message, or a throw, asks the heap too.
TEST(AllocationMeter, RefusesWhatItsCapHasNoRoomFor) {
    bool cRefused, cppRefused, smallGranted, lastRefused;
    size_t requested;
    {
        AllocationMeter meter(1000);
        sink = std::malloc(4000);  // refused where the C functions can be, counted in any build
        cRefused = sink == nullptr;
        std::free(sink);
        sink = new (std::nothrow) char[3000];  // refused in every build
        cppRefused = sink == nullptr;
        // A refused request takes nothing of the cap: a smaller one fits.
        sink = new (std::nothrow) char[600];
        smallGranted = sink != nullptr;
        delete[] static_cast<char*>(sink);
        // What was granted is not given back by freeing it.
        sink = new (std::nothrow) char[600];
        lastRefused = sink == nullptr;
        requested = meter.Requested();
    }
    EXPECT_EQ(cRefused, AllocationMeter::RefusesCRequests());
    EXPECT_TRUE(cppRefused);
    EXPECT_TRUE(smallGranted);
    EXPECT_TRUE(lastRefused);
    EXPECT_GE(requested, 4000u + 3000 + 600 + 600);
}

// The meter's operator new and delete stand between the code under test
// and the sanitizer's: a block freed by the wrong form must still be
// reported.
TEST(AllocationMeter, LeavesTheSanitizerItsCheckOfTheFormOfDelete) { ExpectMismatchedDeleteReported(); }

}  // namespace
