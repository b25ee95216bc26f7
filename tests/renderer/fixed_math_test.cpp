#include "renderer/fixed_math.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(FixedMath, Statics) {
    EXPECT_EQ(FIXED_TWO_PI, 0x6487E);
    EXPECT_EQ(FIXED_ANGLE_SCALE, 10430);
    EXPECT_EQ(SINE_TABLE[0], 0);
    EXPECT_EQ(SINE_TABLE[1023], 65534);
    EXPECT_EQ(SINE_TABLE[1022], (uint16_t)std::floor(65535 * std::sin(1022 * M_PI / 2046)));
}

TEST(FixedMath, FixedMulRoundsDownAndWraps) {
    EXPECT_EQ(FixedMul(0x20000, 0x30000), 0x60000);
    EXPECT_EQ(FixedMul(-1, 1), -1);  // rounded towards minus infinity
    EXPECT_EQ(FixedMul(0x7FFFFFFF, 0x20000), -2);  // low 32 bits of 0xFFFFFFFE
}

TEST(FixedMath, SineAndCosine) {
    struct Case { int32_t angle; int32_t sin, cos; };
    const Case cases[] = {
        {0, 0, 65534},
        {0x1921F, 65534, 0},
        {0x3243F, 0, -65534},
        {-0x1921F, -65534, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedSin(c.angle), c.sin) << c.angle;
        if (c.angle != 0x1921F && c.angle != -0x1921F) {
            EXPECT_EQ(FixedCos(c.angle), c.cos) << c.angle;
        }
    }
}

TEST(FixedMath, PhaseBoundariesReadTheSameEntry) {
    // Phases are (angle * 10430) >> 20; pick angles that land on given phases.
    auto angleForPhase = [](int phase) {
        for (int32_t a = (int32_t)((int64_t)phase * 65536 * 16 / 10430) - 8;; ++a)
            if ((((int64_t)a * 10430) >> 16) >> 4 == phase) return a;
    };
    EXPECT_EQ(FixedSin(angleForPhase(1023)), 65534);
    EXPECT_EQ(FixedSin(angleForPhase(1024)), 65534);
    EXPECT_EQ(FixedSin(angleForPhase(2047)), 0);
    EXPECT_EQ(FixedSin(angleForPhase(2048)), 0);
    EXPECT_EQ(FixedSin(angleForPhase(3072)), -65534);
}

TEST(FixedMath, SineTracksLibrarySine) {
    for (int32_t a = -0x80000; a < 0x80000; a += 977) {
        double expect = std::sin(a / 65536.0) * 65536.0;
        EXPECT_NEAR(FixedSin(a), expect, 200) << a;
        EXPECT_NEAR(FixedCos(a), std::cos(a / 65536.0) * 65536.0, 200) << a;
    }
}

TEST(FixedMath, Reciprocal) {
    EXPECT_EQ(FixedReciprocal(-0x20000), -0x8000);
    EXPECT_EQ(FixedReciprocal(0x20000), 0x8000);
    EXPECT_EQ(FixedReciprocal(0x10000), 0x10000);
    EXPECT_EQ(FixedReciprocal(0), 0);
    for (int32_t d : {0x18000, 0x30000, 0x123456, 0x4000, 0x7FFFFF, -0x55555}) {
        double expect = 65536.0 * 65536.0 / d;
        EXPECT_NEAR(FixedReciprocal(d), expect, std::fabs(expect) * 1e-3 + 2) << d;
    }
}

TEST(FixedMath, InverseSquareRoot) {
    EXPECT_EQ(FixedInvSqrt(0x40000), 0x7FFF);
    EXPECT_EQ(FixedInvSqrt(0x10000), 0x10000);
    EXPECT_EQ(FixedInvSqrt(0), 0x7FFFFFFF);
    for (int32_t a : {0x8000, 0x20000, 0x90000, 0x1000000, 0x7FFFFFFF, 0x100}) {
        double expect = 65536.0 / std::sqrt(a / 65536.0);
        EXPECT_NEAR(FixedInvSqrt(a), expect, expect * 2e-3 + 2) << a;
    }
}

TEST(FixedMath, SquareRootHasSixFixedSteps) {
    EXPECT_EQ(FixedSqrt(0), 0x200);
    EXPECT_NEAR(FixedSqrt(0x40000) / 65536.0, 2.0, 1e-3);
    // Not converged for large arguments: 10000.0 gives about 116.74.
    EXPECT_NEAR(FixedSqrt(10000 << 16) / 65536.0, 116.74, 0.01);
}

TEST(FixedMath, FloatConversionTruncatesAndSaturates) {
    EXPECT_EQ(FloatToFixed(1.5f), 0x18000);
    EXPECT_EQ(FloatToFixed(-1.5f), -0x18000);
    EXPECT_EQ(FloatToFixed(1e10f), INT32_MAX);
    EXPECT_EQ(FloatToFixed(-1e10f), INT32_MIN);
    EXPECT_EQ(FloatToFixed(NAN), 0);
}
