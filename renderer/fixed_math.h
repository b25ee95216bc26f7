// 16.16 fixed-point maths of the render path. The console has no FPU and no
// divide instruction, so every division is a table-seeded reciprocal refined
// by Newton steps. Overflow wraps (two's complement) exactly as on the ARM;
// the helpers below do that without signed-overflow undefined behaviour.
#pragma once

#include <cstdint>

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

// Float to 16.16: times 65536 in single precision, truncated, saturated.
// Inline: every vertex of a primitive list converts up to eleven floats.
inline int32_t FloatToFixed(float v) {
    float s = v * 65536.0f;
    if (s != s) return 0;
    if (s >= 2147483648.0f) return INT32_MAX;
    if (s <= -2147483648.0f) return INT32_MIN;
    return (int32_t)s;
}
