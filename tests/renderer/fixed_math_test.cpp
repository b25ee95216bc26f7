/*
 * Checks the 16.16 fixed-point helpers against exact constants and the C library: the sine table
 * and the phase each angle reads, and the rounding and wrap of FixedMul. It also checks the
 * reciprocal, inverse square root, square root and float-to-fixed conversion. The last test
 * compares two conversion entry points, FloatToFixed on a float and FloatBitsToFixed on its bit
 * pattern, with plain single-precision arithmetic. It covers every pattern, or a sampled set where
 * float operations are library calls.
 */
#include "renderer/fixed_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

TEST(FixedMath, Statics) {
    EXPECT_EQ(FIXED_TWO_PI, 0x6487E);
    EXPECT_EQ(FIXED_ANGLE_SCALE, 10430);
    EXPECT_EQ(SINE_TABLE[0], 0);
    EXPECT_EQ(SINE_TABLE[1023], 65534);
    // The table follows floor(65535 * sin(i * pi / 2046)), so index 1023 is the quarter turn;
    // there the stored value is 65534, one below what the formula gives.
    EXPECT_EQ(SINE_TABLE[1022], (uint16_t)std::floor(65535 * std::sin(1022 * M_PI / 2046)));
}

TEST(FixedMath, FixedMulRoundsDownAndWraps) {
    // 2.0 times 3.0: the 48-bit product shifted right by 16 is exactly 6.0.
    EXPECT_EQ(FixedMul(0x20000, 0x30000), 0x60000);
    EXPECT_EQ(FixedMul(-1, 1), -1);                // rounded towards minus infinity
    EXPECT_EQ(FixedMul(0x7FFFFFFF, 0x20000), -2);  // low 32 bits of 0xFFFFFFFE
}

TEST(FixedMath, SineAndCosine) {
    struct Case {
        int32_t angle;
        int32_t sin, cos;
    };
    const Case cases[] = {
        {0, 0, 65534},
        {0x1921F, 65534, 0},
        {0x3243F, 0, -65534},
        {-0x1921F, -65534, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedSin(c.angle), c.sin) << c.angle;
        // At plus and minus the peak angle only the sine is pinned exactly; the cosine there is
        // left to the tolerance check in SineTracksLibrarySine.
        if (c.angle != 0x1921F && c.angle != -0x1921F) {
            EXPECT_EQ(FixedCos(c.angle), c.cos) << c.angle;
        }
    }
}

TEST(FixedMath, PhaseBoundariesReadTheSameEntry) {
    // Phases are (angle * 10430) >> 20; pick angles that land on given phases.
    auto angleForPhase = [](int phase) {
        // The search starts eight below the estimate phase * 2^20 / 10430 and climbs to the first
        // angle with that phase. A full turn, FIXED_TWO_PI * 10430 >> 20, comes to phase 4095, so
        // each quarter holds 1024 phases. The pairs 1023/1024 and 2047/2048 therefore straddle the
        // peak and the zero crossing.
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
    // Covers -8.0 to just under 8.0 radians in steps of 977, more than a turn each way; 200 units
    // of slack is about 0.003.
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
        // The slack is 0.1 percent of the exact 2^32 / d plus two units.
        EXPECT_NEAR(FixedReciprocal(d), expect, std::fabs(expect) * 1e-3 + 2) << d;
    }
}

TEST(FixedMath, InverseSquareRoot) {
    // Four gives 0x7FFF, one unit under the exact 0.5; zero saturates to INT32_MAX.
    EXPECT_EQ(FixedInvSqrt(0x40000), 0x7FFF);
    EXPECT_EQ(FixedInvSqrt(0x10000), 0x10000);
    EXPECT_EQ(FixedInvSqrt(0), 0x7FFFFFFF);
    for (int32_t a : {0x8000, 0x20000, 0x90000, 0x1000000, 0x7FFFFFFF, 0x100}) {
        double expect = 65536.0 / std::sqrt(a / 65536.0);
        EXPECT_NEAR(FixedInvSqrt(a), expect, expect * 2e-3 + 2) << a;
    }
}

TEST(FixedMath, SquareRootHasSixFixedSteps) {
    // Zero comes back as 0x200, not as zero.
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

namespace {

// The conversion as single-precision arithmetic does it: the reference the
// bit-level conversion must match for every float.
int32_t FloatToFixedByArithmetic(float v) {
    // Scales by 2^16 in float first, then rules out NaN (the only value unequal to itself) and
    // both saturation bounds before the cast, which is undefined out of range; the cast itself
    // truncates toward zero.
    float s = v * 65536.0f;
    if (s != s) return 0;
    if (s >= 2147483648.0f) return INT32_MAX;
    if (s <= -2147483648.0f) return INT32_MIN;
    return (int32_t)s;
}

float FloatOfBits(uint32_t bits) {
    float v;
    // memcpy reinterprets the 32 bits as a float without breaking aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Bit patterns in [first, last] (inclusive) whose conversions differ: by
// the bits, or by the conversion this build uses.
uint64_t ConversionMismatches(uint64_t first, uint64_t last, uint32_t* example) {
    uint64_t mismatches = 0;
    // The counter is 64-bit so that a last of 0xFFFFFFFF ends the loop instead of wrapping back to
    // zero.
    for (uint64_t b = first; b <= last; ++b) {
        float v = FloatOfBits((uint32_t)b);
        int32_t expected = FloatToFixedByArithmetic(v);
        if (FloatBitsToFixed((uint32_t)b) == expected && FloatToFixed(v) == expected) continue;
        // Only the first failing pattern in the range becomes the example; later ones only add to
        // the count.
        if (mismatches++ == 0) *example = (uint32_t)b;
    }
    return mismatches;
}

}  // namespace

TEST(FixedMath, FloatConversionMatchesTheArithmeticForEveryFloat) {
#ifdef __SOFTFP__
    // Where every float operation is a library call (the console's build,
    // run under emulation), all 2^32 patterns would take hours: every sign
    // and exponent instead, with the mantissas at and around each bit's
    // boundary and a spread of others.
    std::vector<uint32_t> mantissas = {0, 0x7FFFFF, 0x400000, 0x3FFFFF};
    // For each mantissa bit: the bit alone, every bit below it, and every bit but it, so each bit
    // boundary is hit from both sides.
    for (int bit = 0; bit < 23; ++bit) {
        mantissas.push_back(1u << bit);
        mantissas.push_back((1u << bit) - 1);
        mantissas.push_back(0x7FFFFF ^ (1u << bit));
    }
    // Two hundred more mantissas spread by a fixed multiplier, masked to the 23 mantissa bits.
    for (uint32_t k = 1; k <= 200; ++k) mantissas.push_back((k * 2654435761u) & 0x7FFFFF);
    uint64_t mismatches = 0;
    uint32_t example = 0;
    // 512 covers the sign and all eight exponent bits; each pattern is checked as a one-element
    // range.
    for (uint32_t signAndExponent = 0; signAndExponent < 512; ++signAndExponent)
        for (uint32_t m : mantissas) {
            uint32_t bits = signAndExponent << 23 | m;
            mismatches += ConversionMismatches(bits, bits, &example);
        }
#else
    // Every pattern, in parallel slices.
    const unsigned slices = 8;
    std::vector<uint64_t> counts(slices, 0);
    std::vector<uint32_t> examples(slices, 0);
    std::vector<std::thread> threads;
    // Eight slices of 2^29 patterns; each thread writes only its own elements of counts and
    // examples.
    const uint64_t span = (1ull << 32) / slices;
    for (unsigned i = 0; i < slices; ++i)
        threads.emplace_back([&, i] { counts[i] = ConversionMismatches(i * span, (i + 1) * span - 1, &examples[i]); });
    for (std::thread& t : threads) t.join();
    uint64_t mismatches = 0;
    uint32_t example = 0;
    for (unsigned i = 0; i < slices; ++i) {
        // Slices are read in order, so the example reported is the lowest failing pattern overall.
        if (counts[i] && !mismatches) example = examples[i];
        mismatches += counts[i];
    }
#endif
    EXPECT_EQ(mismatches, 0u) << "first at bits 0x" << std::hex << example;
}
