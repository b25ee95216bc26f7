// The engine's random numbers: Bob Jenkins' ISAAC with 256-word blocks.
// The round is the published one; the seeding is the engine's own (the seed
// enters through the memory words only), so sequences match the console's.
#include "core/runtime.h"

IsaacState randomGenerator;

namespace {

constexpr std::uint32_t kGoldenRatio = 0x9e3779b9u;

struct MixWords {
    std::uint32_t w[8];
};

void Mix(MixWords& m) {
    std::uint32_t& a = m.w[0]; std::uint32_t& b = m.w[1];
    std::uint32_t& c = m.w[2]; std::uint32_t& d = m.w[3];
    std::uint32_t& e = m.w[4]; std::uint32_t& f = m.w[5];
    std::uint32_t& g = m.w[6]; std::uint32_t& h = m.w[7];
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
}

// One pass of the published initialisation: each block of eight words of
// source is added to the mixing words, mixed, and stored as memory words.
void InitPass(MixWords& m, const std::uint32_t* source) {
    std::uint32_t* memory = randomGenerator.memory;
    for (int i = 0; i < 256; i += 8) {
        for (int k = 0; k < 8; ++k) m.w[k] += source[i + k];
        Mix(m);
        for (int k = 0; k < 8; ++k) memory[i + k] = m.w[k];
    }
}

std::uint32_t Indirect(const std::uint32_t* memory, std::uint32_t x) { return memory[(x >> 2) & 255u]; }

}  // namespace

std::uint32_t GenerateRandomBlock() {
    IsaacState& s = randomGenerator;
    std::uint32_t* mm = s.memory;
    std::uint32_t a = s.a;
    std::uint32_t b = s.b + (++s.c);
    for (int i = 0; i < 256; ++i) {
        std::uint32_t x = mm[i];
        switch (i & 3) {
            case 0: a ^= a << 13; break;
            case 1: a ^= a >> 6; break;
            case 2: a ^= a << 2; break;
            default: a ^= a >> 16; break;
        }
        a += mm[(i + 128) & 255];
        std::uint32_t y = Indirect(mm, x) + a + b;
        mm[i] = y;
        b = Indirect(mm, y >> 8) + x;
        s.results[i] = b;
    }
    s.a = a;
    s.b = b;
    return s.results[0];
}

void SeedRandom(std::uint32_t seed) {
    IsaacState& s = randomGenerator;
    s.a = s.b = s.c = 0;
    MixWords m;
    for (std::uint32_t& w : m.w) w = kGoldenRatio;
    for (int i = 0; i < 256; i += 8) {
        m.w[0] += seed;
        Mix(m);
        for (int k = 0; k < 8; ++k) s.memory[i + k] = m.w[k];
    }
    for (int i = 0; i < 4; ++i) Mix(m);
    InitPass(m, s.results);
    InitPass(m, s.memory);
    GenerateRandomBlock();
    s.resultCount = 256;
}

double RandomInteger(double n) {
    if (!(n > 0.0)) return 0.0;  // also a NaN
    std::uint32_t r = GenerateRandomBlock();
    // At 2^32 - 1 and above, k + 1 no longer fits 32 bits: saturate and
    // divide in 64 bits.
    std::uint64_t k = n >= 4294967295.0 ? 0xFFFFFFFFull : static_cast<std::uint64_t>(n);
    return static_cast<double>(r % (k + 1));
}
