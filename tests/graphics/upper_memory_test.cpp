#include "graphics/upper_memory.h"
#include "platform/desktop/emu_control.h"
#include "support/captured_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class UpperMemoryTest : public testing::Test {
protected:
    // A fresh table: setting the window up again clears it.
    void SetUp() override {
        ShutdownUpperMemory();
        ASSERT_EQ(InitUpperMemory(), 1);
    }
    static uint32_t Block(const void* p) { return (UpperToPhysical(p) - UPPER_PHYSICAL_BASE) / 1024; }
};

TEST_F(UpperMemoryTest, RequestsTakeWholeBlocksFirstFitFromBlockZero) {
    void* a = UpperMalloc(1);
    void* b = UpperMalloc(1024);
    void* c = UpperMalloc(1025);
    void* d = UpperMalloc(10);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(UpperToPhysical(a), 0x2000000u);
    EXPECT_EQ(Block(b), 1u);
    EXPECT_EQ(Block(c), 2u);
    EXPECT_EQ(Block(d), 4u);  // 1025 bytes took two blocks
    EXPECT_EQ(GetUpperSize(c), 2048);
    EXPECT_EQ(GetUpperSize(static_cast<char*>(c) + 1024), 0);

    UpperFree(b);  // the middle gap is reused by a smaller request
    void* e = UpperMalloc(100);
    EXPECT_EQ(e, b);
}

TEST_F(UpperMemoryTest, LargeRequestsSkipTheReservedRuns) {
    ASSERT_NE(UpperMalloc(0x3000 * 1024), nullptr);
    // 0x2000 blocks no longer fit below block 0x4000, nor between the
    // reserved runs; the first room is after the last one (0x5800 + 32).
    void* p = UpperMalloc(0x2000 * 1024);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Block(p), 0x5820u);
    EXPECT_EQ(UpperMalloc(0x3000 * 1024), nullptr);  // too big for what is left
}

// The longest free run is the most one request is granted: in an empty
// table the stretch below the system's reserved run, however many blocks
// are free in all; a run about to be freed counts as free.
TEST_F(UpperMemoryTest, TheLongestFreeRunIsTheLargestRequestThatFits) {
    EXPECT_EQ(UpperLargestFree(), 0x4000u * 1024);
    auto largestFits = [] {
        const uint32_t largest = UpperLargestFree();
        void* p = UpperMalloc(largest);
        if (!p) return false;
        CapturedOutput quiet;
        const bool oneMoreFails = UpperMalloc(largest + 1) == nullptr;
        UpperFree(p);
        return oneMoreFails;
    };
    EXPECT_TRUE(largestFits());
    void* low = UpperMalloc(0x3000 * 1024);
    void* high = UpperMalloc(0x2000 * 1024);  // after the last reserved run
    ASSERT_TRUE(low && high);
    EXPECT_EQ(UpperLargestFree(), (0x4000u - 0x3000) * 1024);  // the rest below the system's run
    EXPECT_TRUE(largestFits());
    EXPECT_EQ(UpperLargestFree({low}), 0x4000u * 1024);
    EXPECT_EQ(UpperLargestFree({nullptr, high}), (32768u - 0x5820) * 1024);
    UpperFree(high);
    UpperFree(low);
    ShutdownUpperMemory();
    EXPECT_EQ(UpperLargestFree(), 0u);
}

TEST_F(UpperMemoryTest, ZeroBytesAndOversizeRequestsFail) {
    CapturedOutput captured;
    EXPECT_EQ(UpperMalloc(0), nullptr);
    EXPECT_EQ(UpperMalloc(0x2000000), nullptr);  // more than the free window
    EXPECT_EQ(captured.Take(), "UpperMalloc out of mem!UpperMalloc out of mem!");
}

TEST_F(UpperMemoryTest, BadPointersAreReportedOnStandardError) {
    char* p = static_cast<char*>(UpperMalloc(4096));
    int outside = 0;
    CapturedOutput capturedErr(stderr);
    UpperFree(&outside);
    EXPECT_EQ(GetUpperSize(&outside), -1);
    UpperFree(p + 4);  // still frees the run
    const std::string err = capturedErr.Take();
    EXPECT_NE(err.find("UpperFree of not UpperMalloced mem:"), std::string::npos);
    EXPECT_NE(err.find("GetUpperSize of not UpperMalloced mem:"), std::string::npos);
    EXPECT_NE(err.find("delete error:"), std::string::npos);
    EXPECT_EQ(GetUpperSize(p), 0);
    EXPECT_EQ(UpperMalloc(1), p);
}

TEST(UpperMemory, FailedMappingFailsTheSetUpAndAllocations) {
    ShutdownUpperMemory();
    EmuFailNextMap(UPPER_PHYSICAL_BASE);
    {
        CapturedOutput quiet;
        EXPECT_EQ(InitUpperMemory(), 0);
        EXPECT_EQ(UpperMalloc(16), nullptr);
    }
    EXPECT_EQ(InitUpperMemory(), 1);  // the mapping works again
}

}  // namespace
