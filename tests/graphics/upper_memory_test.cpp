#include "graphics/upper_memory.h"
#include "platform/desktop/emu_control.h"
#include "support/captured_output.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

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

// Asking first answers as the allocator would: over a table fragmented by
// a fixed sequence of runs taken and freed, whether runs are granted once
// some are released always agrees with releasing them and asking for real
// (as an image does, freeing its old picture before it takes the new one).
TEST_F(UpperMemoryTest, AskingFirstAgreesWithTheAllocator) {
    std::mt19937 random(46);
    std::vector<void*> runs;
    // Mostly runs of a few blocks to a few thousand, at times one of the
    // longest stretch, a whole-window request or none.
    auto size = [&random]() -> uint32_t {
        const uint32_t pick = random() % 16;
        if (pick == 0) return 0u;
        if (pick == 1) return 0x4000u * 1024 + random() % 2;
        if (pick == 2) return uint32_t{UPPER_WINDOW_SIZE};
        return static_cast<uint32_t>(1 + random() % (pick < 8 ? 8 * 1024 : 3000 * 1024));
    };
    auto takeOne = [&](size_t i) {
        void* run = runs[i];
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i));
        return run;
    };
    CapturedOutput quiet;
    int granted = 0, refused = 0;
    for (int step = 0; step < 600; ++step) {
        if (random() % 2 == 0 || runs.empty()) {
            if (void* run = UpperMalloc(size())) runs.push_back(run);
        } else {
            UpperFree(takeOne(random() % runs.size()));
        }
        const uint32_t first = size(), second = size();
        void* released[2] = {nullptr, nullptr};
        for (void*& run : released)
            if (!runs.empty() && random() % 3 == 0) run = takeOne(random() % runs.size());
        const bool answer = UpperWouldGrant({first, second}, {released[0], released[1]});
        for (void* run : released)
            if (run) UpperFree(run);
        void* a = UpperMalloc(first);
        void* b = UpperMalloc(second);
        ASSERT_EQ(answer, a && b) << "step " << step << ": " << first << " and " << second << " bytes";
        (answer ? granted : refused)++;
        for (void* run : {a, b})
            if (run) runs.push_back(run);
    }
    // Both answers were tried, many times.
    EXPECT_GT(granted, 100);
    EXPECT_GT(refused, 100);
    for (void* run : runs) UpperFree(run);
    ShutdownUpperMemory();
    EXPECT_FALSE(UpperWouldGrant({1}));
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
