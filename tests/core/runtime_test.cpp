/*
 * Tests the runtime's error recording, DATA lists, ISAAC random generator, degree maths, integer
 * remainder, box overlap and sleep. The tests share the runtime's globals: runtimeErrorNumber,
 * currentDataList and randomGenerator. Each test therefore sets up what it reads, either by
 * zeroing or seeding randomGenerator or by calling RestoreData before reading. Cases that end the
 * program run under EXPECT_PROGRAM_END, which checks the error number the child reports.
 */
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

#include "core/number_text.h"
#include "support/program_end_expect.h"

// SetRuntimeError records the number along with the module and line last given to
// SetSourcePosition, and returns instead of ending the program. The closing pair sets everything
// back to zero for later tests.
TEST(RuntimeErrors, SetRuntimeErrorStoresNumberAndLineWithoutEnding) {
    SetSourcePosition(2, 57);
    SetRuntimeError(3);
    EXPECT_EQ(runtimeErrorNumber, 3);
    EXPECT_EQ(runtimeErrorLine, 57);
    EXPECT_EQ(currentSourceModule, 2);
    SetSourcePosition(0, 0);
    SetRuntimeError(0);
    EXPECT_EQ(runtimeErrorLine, 0);
}

TEST(RuntimeErrorsDeathTest, EndStatementEndsWithErrorZero) {
    EXPECT_PROGRAM_END(EndStatement(), 0);
}

namespace {
// Each item is either a number (text nullptr) or a text. The last two items are a text holding a
// number and a plain number, to check reads across types.
const DataItem kItems[] = {{1, nullptr}, {0, "two"}, {3.5, nullptr}, {0, "12abc"}, {2, nullptr}};
}  // namespace

TEST(DataLists, NumbersAndTextsShareOneReadIndex) {
    DataList list{kItems, 3, 0};
    // RestoreData makes the list current and starts it at index 0, whatever index it held (7 in
    // the second list below). Number and text reads then advance the same index.
    RestoreData(list);
    double n = 0;
    EngineString s;
    ReadDataNumber(n);
    EXPECT_EQ(n, 1.0);
    ReadDataString(s);
    EXPECT_STREQ(s.Chars(), "two");
    ReadDataNumber(n);
    EXPECT_EQ(n, 3.5);
    EXPECT_EQ(list.readIndex, 3);

    DataList conversions{kItems + 3, 2, 7};
    RestoreData(conversions);
    EXPECT_EQ(conversions.readIndex, 0);
    // "12abc" read as a number gives 12, from its leading digits, and the number 2 read as text
    // gives NumberToString's form.
    ReadDataNumber(n);
    EXPECT_EQ(n, 12.0);
    ReadDataString(s);
    EXPECT_STREQ(s.Chars(), NumberToString(2.0).Chars());
}

TEST(DataListsDeathTest, ReadingPastTheEndIsError20) {
    // The list holds three items, so a fourth read ends the program with error 20. The second case
    // sets the index to 3 after the restore, so a text read at the end is error 20 as well.
    static DataList list{kItems, 3, 0};
    EXPECT_PROGRAM_END(
        {
            RestoreData(list);
            double n;
            EngineString s;
            ReadDataNumber(n);
            ReadDataString(s);
            ReadDataNumber(n);
            ReadDataNumber(n);
        },
        20);
    EXPECT_PROGRAM_END(
        {
            RestoreData(list);
            list.readIndex = 3;
            EngineString s;
            ReadDataString(s);
        },
        20);
}

TEST(DataListsDeathTest, ReadingBeforeAnyRestoreIsError20) {
    // With no current list, any read ends the program with error 20, the same error as reading
    // past the end.
    EXPECT_PROGRAM_END(
        {
            currentDataList = nullptr;
            double n;
            ReadDataNumber(n);
        },
        20);
}

namespace {
// The published initialisation of ISAAC (randinit with a zero seed block),
// set up here on the engine's state so the engine's round can be checked
// against the published test vector.
void PublishedInit() {
    // The zeroed state is the zero seed block, so both passes below add zeros. The eight mixing
    // words start equal and are mixed four times first.
    std::memset(&randomGenerator, 0, sizeof randomGenerator);
    std::uint32_t w[8];
    for (auto& x : w) x = 0x9e3779b9u;
    auto mix = [&w] {
        w[0] ^= w[1] << 11; w[3] += w[0]; w[1] += w[2];
        w[1] ^= w[2] >> 2;  w[4] += w[1]; w[2] += w[3];
        w[2] ^= w[3] << 8;  w[5] += w[2]; w[3] += w[4];
        w[3] ^= w[4] >> 16; w[6] += w[3]; w[4] += w[5];
        w[4] ^= w[5] << 10; w[7] += w[4]; w[5] += w[6];
        w[5] ^= w[6] >> 4;  w[0] += w[5]; w[6] += w[7];
        w[6] ^= w[7] << 8;  w[1] += w[6]; w[7] += w[0];
        w[7] ^= w[0] >> 9;  w[2] += w[7]; w[0] += w[1];
    };
    for (int i = 0; i < 4; ++i) mix();
    // The first pass mixes in results and the second mixes in the memory the first pass just
    // wrote, so every memory word depends on every seed word.
    for (const std::uint32_t* source : {randomGenerator.results, randomGenerator.memory}) {
        for (int i = 0; i < 256; i += 8) {
            for (int k = 0; k < 8; ++k) w[k] += source[i + k];
            mix();
            for (int k = 0; k < 8; ++k) randomGenerator.memory[i + k] = w[k];
        }
    }
    GenerateRandomBlock();
}
}  // namespace

TEST(Random, RoundMatchesThePublishedIsaacVector) {
    PublishedInit();
    EXPECT_EQ(GenerateRandomBlock(), 0xf650e4c8u);
    EXPECT_EQ(randomGenerator.results[1], 0xe448e96du);
    EXPECT_EQ(randomGenerator.results[2], 0x98db2fb4u);
    EXPECT_EQ(randomGenerator.results[7], 0x46ca4f9au);
}

TEST(Random, SeedingIsRepeatableAndDependsOnEarlierResults) {
    std::memset(&randomGenerator, 0, sizeof randomGenerator);
    // Seeding leaves a full block of 256 results to draw from.
    SeedRandom(1234);
    EXPECT_EQ(randomGenerator.resultCount, 256u);
    std::uint32_t first[4];
    for (auto& r : first) r = GenerateRandomBlock();

    std::memset(&randomGenerator, 0, sizeof randomGenerator);
    SeedRandom(1234);
    for (auto r : first) EXPECT_EQ(GenerateRandomBlock(), r);

    // Seeding again after draws mixes in the current result words.
    SeedRandom(1234);
    // Draws have changed the result words, and reseeding mixes them in, so the same seed no longer
    // gives the first draw.
    EXPECT_NE(GenerateRandomBlock(), first[0]);

    std::memset(&randomGenerator, 0, sizeof randomGenerator);
    SeedRandom(1235);
    EXPECT_NE(GenerateRandomBlock(), first[0]);
}

TEST(Random, RandomIntegerRanges) {
    SeedRandom(42);
    IsaacState before = randomGenerator;
    // A zero, negative or NaN limit gives 0 and draws nothing: the state stays byte-equal.
    EXPECT_EQ(RandomInteger(0), 0.0);
    EXPECT_EQ(RandomInteger(-3), 0.0);
    EXPECT_EQ(RandomInteger(std::nan("")), 0.0);
    EXPECT_EQ(std::memcmp(&before, &randomGenerator, sizeof before), 0);

    struct Case { double n; int high; };
    // The range is 0 to floor(n) inclusive, so 2.9 gives 0, 1 or 2. 2000 draws must show every
    // value, which is 49 values for 48.
    for (Case c : {Case{1, 1}, Case{2.9, 2}, Case{48, 48}, Case{3, 3}}) {
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            double r = RandomInteger(c.n);
            ASSERT_EQ(r, std::floor(r));
            ASSERT_GE(r, 0);
            ASSERT_LE(r, c.high);
            seen.insert(static_cast<int>(r));
        }
        EXPECT_EQ(static_cast<int>(seen.size()), c.high + 1) << c.n;  // every value turns up
    }
}

TEST(Random, RandomIntegerSaturatesAtTheTopOfTheRange) {
    SeedRandom(7);
    for (double n : {4294967295.0, 4294967296.0, 1e300, static_cast<double>(INFINITY)}) {
        // At or above 2^32-1 the result is the raw 32-bit draw. Restoring the copy lets the same
        // draw be compared.
        IsaacState copy = randomGenerator;
        double r = RandomInteger(n);
        randomGenerator = copy;
        EXPECT_EQ(r, static_cast<double>(GenerateRandomBlock())) << n;  // r mod 2^32 is r
    }
}

TEST(Maths, DegreeFunctions) {
    EXPECT_NEAR(SinDegrees(30), 0.5, 1e-12);
    EXPECT_NEAR(CosDegrees(60), 0.5, 1e-12);
    EXPECT_NEAR(TanDegrees(45), 1.0, 1e-12);
    // Out-of-range inputs are clamped, so arcsin of 1.5 is 90 and arccos of -2 is 180.
    // ArcTanDegrees(1, -1) giving 135 shows y comes first.
    EXPECT_EQ(ArcSinDegrees(1.5), 90);
    EXPECT_EQ(ArcSinDegrees(-1), -90);
    EXPECT_NEAR(ArcSinDegrees(0.5), 30, 1e-9);
    EXPECT_EQ(ArcCosDegrees(-2), 180);
    EXPECT_EQ(ArcCosDegrees(1), 0);
    EXPECT_NEAR(ArcCosDegrees(0.5), 60, 1e-9);
    EXPECT_NEAR(ArcTanDegrees(1, -1), 135, 1e-9);
    EXPECT_EQ(Power(2, 10), 1024);
    EXPECT_EQ(SquareRoot(81), 9);
    EXPECT_TRUE(std::isnan(SquareRoot(-1)));
    EXPECT_EQ(AbsoluteValue(-2.5), 2.5);
    EXPECT_EQ(AbsoluteValue(3), 3);
}

TEST(Maths, IntegerRemainder) {
    struct Case { double a, b, result; };
    // Both operands are truncated toward zero, so 7.9 % 3.9 is 7 % 3 = 1. The result takes the
    // dividend's sign, so -7 % 3 is -1. A divisor that truncates to zero, or NaN, gives 0, and
    // 1e300 is taken as INT64_MAX.
    const Case cases[] = {
        {7, 3, 1}, {-7, 3, -1}, {7.9, 3.9, 1}, {5, 0, 0}, {5, 0.5, 0}, {7, -3, 1},
        {-2147483648.0, -1, 0},          // would trap as a 32-bit division
        {1e10, 7, 4},                    // beyond 32 bits: computed in full
        {5, 1e10, 5}, {1e300, 3, static_cast<double>(INT64_MAX % 3)}, {std::nan(""), 3, 0},
        {3, std::nan(""), 0}, {-1e300, -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IntegerRemainder(c.a, c.b), c.result) << c.a << " % " << c.b;
}

TEST(Maths, BoxesOverlap) {
    struct Case { double r[8]; double result; };
    // Each box is x, y, width, height, and negative sizes are normalised. Touching edges or
    // corners count as overlap, and the result is 1 or 0.
    const Case cases[] = {
        {{0, 0, 10, 10, 10, 0, 5, 5}, 1},     // a shared edge
        {{0, 0, 10, 10, 10.5, 0, 5, 5}, 0},
        {{10, 10, -10, -10, 5, 5, 1, 1}, 1},  // negative sizes
        {{0, 0, 10, 10, 10, 10, 1, 1}, 1},    // a shared corner
        {{0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {{0, 0, 10, 10, 0, 11, 5, 5}, 0},
    };
    for (const Case& c : cases) {
        const double* r = c.r;
        EXPECT_EQ(BoxesOverlap(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]), c.result);
    }
}

TEST(Runtime, SleepAndInputParameter) {
    auto start = std::chrono::steady_clock::now();
    SleepMs(30);
    // SleepMs waits at least the asked time, and GetInputParameter gives 0 here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(GetInputParameter(), 0);
}
