// The system's clocks, as a window run and the tests read them.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/desktop/emu_clock.h"

TEST(PlatformClock, CountsMillisecondsForwardAndSleepsAtLeastTheTime) {
    ASSERT_FALSE(EmuVirtualTime());
    const uint32_t start = PlatformTicksMs();
    const PlatformWallTime wallStart = PlatformWallClock();
    PlatformSleep(20000);
    const uint32_t later = PlatformTicksMs();
    const PlatformWallTime wallLater = PlatformWallClock();
    EXPECT_GE(later - start, 19u);  // a whole-millisecond clock
    const long wallMicros =
        (wallLater.seconds - wallStart.seconds) * 1000000L + (wallLater.microseconds - wallStart.microseconds);
    EXPECT_GE(wallMicros, 20000L);
    PlatformAwaitClock(5.0);
    EXPECT_GE(PlatformTicksMs() - later, 4u);
}
