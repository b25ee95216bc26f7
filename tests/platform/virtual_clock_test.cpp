// Virtual time of the stand-in: the clocks stand still while the program
// computes and move on only as it sleeps, waits on a clock or keeps polling;
// script steps and the watchdog count in that time.
#include "platform/desktop/emu_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/desktop/emu_input.h"
#include "platform/input_io.h"
#include "support/test_folder.h"

namespace {

constexpr uint32_t BUTTON_A = 1u << 12;
constexpr uint32_t BUTTON_B = 1u << 13;

class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override {
        EmuUseVirtualTime(true);
        EmuInputReset();
        Script("");
        gpio_ = InputDeviceOpen("/dev/GPIO", false);
    }
    void TearDown() override {
        EmuInputReset();
        Script("");
        EmuUseVirtualTime(false);
    }
    void Script(const std::string& text) {
        const std::string path = NewTestFile(text);
        EmuInputRunScript(path.c_str());
        std::remove(path.c_str());
    }
    uint32_t ReadWord() {
        uint32_t word = 0;
        EXPECT_EQ(InputDeviceRead(gpio_, &word, 4), 4);
        return word;
    }
    int gpio_ = -1;
};

TEST_F(VirtualClock, StartsAtItsEpochAndStandsStillWhileNothingWaits) {
    EXPECT_TRUE(EmuVirtualTime());
    EXPECT_EQ(EmuVirtualMicroseconds(), 0u);
    for (int i = 0; i < 10; ++i) {
        const PlatformWallTime wall = PlatformWallClock();
        EXPECT_EQ(wall.seconds, EMU_VIRTUAL_EPOCH);
        EXPECT_EQ(wall.microseconds, 0);
    }
    EXPECT_EQ(PlatformTicksMs(), 0u);
}

TEST_F(VirtualClock, SleepsAndClockWaitsJumpToTheirEnd) {
    struct Step {
        bool sleep;  // else a clock wait
        double amount;  // microseconds for a sleep, milliseconds for a wait
        uint64_t after;  // virtual microseconds afterwards
    } steps[] = {
        {true, 30000, 30000},       // a whole sleep
        {true, 5, 31000},           // a short one gives the processor away up to the next millisecond
        {false, 2.5, 33500},        // a frame limiter's wait ends right at its due time
        {false, 0.0004, 33501},     // and always moves on, however small
        {false, -4, 33502},
        {false, NAN, 33503},
        {true, 2000000, 2033503},
    };
    for (const Step& s : steps) {
        if (s.sleep) PlatformSleep(static_cast<uint64_t>(s.amount));
        else PlatformAwaitClock(s.amount);
        EXPECT_EQ(EmuVirtualMicroseconds(), s.after) << s.amount;
    }
    EXPECT_EQ(PlatformTicksMs(), 2033u);
    const PlatformWallTime wall = PlatformWallClock();
    EXPECT_EQ(wall.seconds, EMU_VIRTUAL_EPOCH + 2);
    EXPECT_EQ(wall.microseconds, 33503);
}

TEST_F(VirtualClock, PollingTheClockReachesAnyDeadlineInWholeMilliseconds) {
    // Nothing but clock readings: a loop that spins on the clock without
    // telling the platform still ends, on the millisecond it waits for.
    while (PlatformTicksMs() < 250) {
    }
    EXPECT_EQ(EmuVirtualMicroseconds(), 250000u);
    const PlatformWallTime start = PlatformWallClock();
    PlatformWallTime now = start;
    while (now.microseconds - start.microseconds < 1500) now = PlatformWallClock();
    EXPECT_EQ(EmuVirtualMicroseconds(), 252000u);
}

TEST_F(VirtualClock, ScriptStepsCountInVirtualTime) {
    // The press is held 20 ms from the first read, let go until the next
    // read, then the wait starts: A comes at 520 ms whatever the machine.
    Script("press b 20\nwait 500 ms\nhold a\n");
    bool sawB = false;
    uint32_t word = 0;
    while (!((word = ReadWord()) & BUTTON_A)) sawB = sawB || (word & BUTTON_B);
    EXPECT_TRUE(sawB);
    EXPECT_EQ(EmuVirtualMicroseconds(), 520000u);
    EXPECT_TRUE(EmuInputScriptDone());
}

TEST_F(VirtualClock, ReadsThatSeeChangesTakeNoTime) {
    // A press of no length: held for one read, let go for the next, then
    // the next step; the program sees each without time moving on.
    Script("press a 0\nhold b\n");
    EXPECT_EQ(ReadWord(), BUTTON_A);
    EXPECT_EQ(ReadWord(), 0u);
    EXPECT_EQ(ReadWord(), BUTTON_B);
    EXPECT_EQ(EmuVirtualMicroseconds(), 0u);
}

using VirtualClockDeathTest = VirtualClock;

TEST_F(VirtualClockDeathTest, TheWatchdogCountsVirtualSeconds) {
    // A day without progress: only virtual time gets there within a test.
    EXPECT_EXIT(
        {
            setenv("QOR_WATCHDOG", "86400", 1);
            Script("hold a\nwait 100000000 ms\n");
            for (;;) {
                ReadWord();
                PlatformSleep(60000000);
            }
        },
        ::testing::ExitedWithCode(124), "watchdog: the run made no progress for 86400 s");
    unsetenv("QOR_WATCHDOG");
}

}  // namespace
