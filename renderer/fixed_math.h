// 16.16 fixed-point maths of the render path. The console has no FPU and no
// divide instruction, so every division is a table-seeded reciprocal refined
// by Newton steps. Overflow wraps (two's complement) exactly as on the ARM;
// the helpers below do that without signed-overflow undefined behaviour.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE__) && !defined(__SOFTFP__)
#include <xmmintrin.h>
#endif

// Wrapping 32-bit arithmetic.
inline int32_t WrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t WrapSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t WrapMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline int32_t WrapNeg(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
inline int32_t WrapShl(int32_t a, int n) { return (int32_t)((uint32_t)a << n); }
// Low 32 bits of a signed 64-bit value.
inline int32_t Low32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
// Wrapping signed 64-bit multiply.
inline int64_t WrapMul64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }

// The 16.16 product: full 64-bit product, arithmetic shift by 16, low 32 bits.
inline int32_t FixedMul(int32_t a, int32_t b) { return Low32(((int64_t)a * b) >> 16); }

extern const uint16_t SINE_TABLE[1024];
extern const uint16_t RECIPROCAL_SEEDS[8];
extern const uint16_t INV_SQRT_SEEDS[8];
extern int32_t FIXED_TWO_PI;
extern int32_t FIXED_ANGLE_SCALE;

void InitFixedMath();
int32_t FixedSin(int32_t angle);
int32_t FixedCos(int32_t angle);
int32_t FixedReciprocal(int32_t d);  // 0 for d = 0
int32_t FixedInvSqrt(int32_t a);     // 0x7FFFFFFF for a = 0
int32_t FixedSqrt(int32_t a);        // six Heron steps, no convergence test

// Number of leading zero bits of m (32 for 0, like the ARM's CLZ).
inline int LeadingZeros(uint32_t m) { return m ? __builtin_clz(m) : 32; }

// Seed of 1/m from the three bits below the leading one, scaled by the
// exponent; shared by every reciprocal of the render path.
inline int32_t ReciprocalSeed(uint32_t m) {
    int n = LeadingZeros(m);
    int index = n > 28 ? 0 : (int)((m >> (28 - n)) & 7);
    int e = n - 16;
    int32_t r = (int32_t)RECIPROCAL_SEEDS[index] << 2;
    // Shifts of 32 or more leave nothing in a 32-bit register.
    if (e > 0) return e >= 32 ? 0 : WrapShl(r, e);
    return r >> (-e);
}

// Float (as its bits) to 16.16: the value times 65536, truncated towards
// zero, saturated beyond the 32-bit range, NaN to 0; exactly what the
// multiplication in single precision and the conversion give (times 65536
// is exact wherever it does not overflow), worked out on the bits alone.
inline int32_t FloatBitsToFixed(uint32_t bits) {
    constexpr uint32_t MANTISSA = 0x7FFFFF, LEADING_ONE = 0x800000;
    // The biased exponent at which v * 65536 is the mantissa with its
    // leading one, as an integer: 127 + 23 - 16.
    constexpr int32_t UNIT_EXPONENT = 134;
    // From this exponent on |v * 65536| >= 2^31; below the lower one it is
    // under 1 (the mantissa shifted out).
    constexpr int32_t SATURATING_EXPONENT = UNIT_EXPONENT + 8, VANISHING_EXPONENT = UNIT_EXPONENT - 24;
    constexpr int32_t NAN_EXPONENT = 255;
    int32_t e = (int32_t)((bits >> 23) & 0xFF);
    uint32_t m = (bits & MANTISSA) | LEADING_ONE;
    uint32_t magnitude;
    if (e < UNIT_EXPONENT) {
        if (e < VANISHING_EXPONENT) return 0;  // zeros and denormals too
        magnitude = m >> (UNIT_EXPONENT - e);
    } else if (e < SATURATING_EXPONENT) {
        magnitude = m << (e - UNIT_EXPONENT);
    } else {
        if (e == NAN_EXPONENT && (bits & MANTISSA) != 0) return 0;
        return (int32_t)bits < 0 ? INT32_MIN : INT32_MAX;
    }
    return (int32_t)bits < 0 ? WrapNeg((int32_t)magnitude) : (int32_t)magnitude;
}

// Float to 16.16, as FloatBitsToFixed. Without an FPU (the console) float
// arithmetic is a chain of library calls, so the bits are converted; with
// one, the multiplication and the conversion cost less. SSE's conversion
// answers 0x80000000 for NaN and for everything out of range, which is
// right as it stands for the negative values; the rest is rare.
// Inline: every vertex of a primitive list converts up to eleven floats.
inline int32_t FloatToFixed(float v) {
#if defined(__SOFTFP__)
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return FloatBitsToFixed(bits);
#elif defined(__SSE__)
    float s = v * 65536.0f;
    int32_t i = _mm_cvtt_ss2si(_mm_set_ss(s));
    if (i != INT32_MIN || s < 0.0f) return i;
    return s != s ? 0 : INT32_MAX;
#else
    float s = v * 65536.0f;
    if (s != s) return 0;
    if (s >= 2147483648.0f) return INT32_MAX;
    if (s <= -2147483648.0f) return INT32_MIN;
    return (int32_t)s;
#endif
}
