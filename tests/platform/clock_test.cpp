#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(PlatformClock, CountsMillisecondsForward) {
    const uint32_t start = PlatformTicksMs();
    const timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const uint32_t later = PlatformTicksMs();
    EXPECT_GE(later - start, 19u);
    EXPECT_LT(later - start, 2000u);
}
