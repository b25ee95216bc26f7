/*
 * Checks how numbers become text and how text compares with numbers. The values covered include
 * doubles, floats, ints, fixed-width fields, hex bytes, concatenations, and the relational helpers
 * that read a number out of text. Expected-text tables pin down the exact forms, such as a dropped
 * leading zero, ten significant digits, the exponent form and unsigned nan. Large sweeps check
 * that FormatDouble's fast path produces, character for character, what FormatDoubleByPrintf
 * produces for the same value and precision. Every EngineString is compared through Text, which
 * copies exactly its length in characters.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {
// Copies length characters from Chars(), so the comparison never depends on a terminator and
// catches any stray characters past the expected text.
std::string Text(const EngineString& s) { return std::string(s.Chars(), static_cast<size_t>(s.length)); }

// FormatDouble against its printf form, which every value could take.
::testing::AssertionResult SameAsPrintf(double value, int precision) {
    // Both buffers are 64 bytes, the size the zero-form test shows FormatDouble stays under even
    // at precision 1000.
    char quick[64], general[64];
    FormatDouble(value, precision, quick);
    FormatDoubleByPrintf(value, precision, general);
    if (std::string(quick) == general) return ::testing::AssertionSuccess();
    char shown[40];
    // Seventeen significant digits are enough to tell any two doubles apart, so a failure names
    // the exact value even when its neighbours print alike.
    std::snprintf(shown, sizeof shown, "%.17g", value);
    return ::testing::AssertionFailure() << shown << " at precision " << precision << ": \"" << quick
                                         << "\" instead of \"" << general << "\"";
}

// Integers whose decimal digits are random, from one digit to seventeen.
std::vector<double> ScatteredWholeNumbers(int count) {
    std::vector<double> values;
    // A fixed seed makes every run test the same values.
    uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < count; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // The top five bits give 0 to 31, and the remainder by 17 gives 0 to 16, so digits runs
        // from 1 to 17.
        int digits = 1 + static_cast<int>((seed >> 59) % 17);
        // Below 10^17, so at most seventeen digits before trimming.
        uint64_t magnitude = (seed >> 8) % 100000000000000000u;
        // Drops 17 - digits trailing digits. For example, digits = 3 divides fourteen times and
        // leaves a value under 1000.
        for (int d = 17; d > digits; --d) magnitude /= 10;
        // The low bit picks the sign. A magnitude past 2^53 may round on conversion, but every
        // double that large is still a whole number.
        values.push_back((seed & 1) ? -static_cast<double>(magnitude) : static_cast<double>(magnitude));
    }
    return values;
}
}  // namespace

// Each value's NumberToString text must match, and NumberTextLength must equal that text's
// character count. The table shows zero and negative zero as "0", no leading zero before the
// point, ten significant digits, exponent form from 1e10 up and below 0.0001, and nan without a
// sign.
TEST(NumberText, NumberToStringTable) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {0, "0"}, {-0.0, "0"}, {1, "1"}, {-1, "-1"}, {100, "100"}, {0.5, ".5"}, {-0.5, "-.5"},
        {0.25, ".25"}, {123.456, "123.456"}, {2.0 / 3.0, ".6666666667"}, {0.1 + 0.2, ".3"},
        {3.14159265358979, "3.141592654"}, {1234567890.6, "1234567891"}, {9999999999, "9999999999"},
        {1e10, "1.000000000e+10"}, {12345678901, "1.234567890e+10"}, {0.0001, ".0001"},
        {0.00015, ".00015"}, {0.00001, "1.000000000e-05"}, {1e100, "1.000000000e+100"},
        {-1e-300, "-1.000000000e-300"}, {101, "101"}, {inf, "inf"}, {-inf, "-inf"},
        {std::nan(""), "nan"}, {-std::nan(""), "nan"},
    };
    for (const Case& c : cases) {
        EngineString s = NumberToString(c.value);
        EXPECT_EQ(Text(s), c.text) << c.value;
        // NumberTextLength returns a double, so the expected count is widened to match.
        EXPECT_EQ(NumberTextLength(c.value), static_cast<double>(std::string(c.text).size())) << c.value;
    }
}

// Unlike NumberToString, FormatDouble writes zero as ".0" and drops the sign of negative zero.
TEST(NumberText, FormatDoubleKeepsTheZeroForm) {
    char buffer[64];
    EXPECT_STREQ(FormatDouble(0.0, 10, buffer), ".0");
    EXPECT_STREQ(FormatDouble(-0.0, 10, buffer), ".0");
    EXPECT_STREQ(FormatDouble(1e10, 1, buffer), "1e+10");  // "1.e+10" loses its point
    EXPECT_STREQ(FormatDouble(0.25, 10, buffer), ".25");
    // Far more digits than fit are cut to what the buffer takes.
    FormatDouble(-1.2345678901234567e-300, 1000, buffer);
    // At most 63 characters plus the terminator, so nothing is written past the 64-byte buffer.
    EXPECT_LT(std::string(buffer).size(), 64u);
}

TEST(NumberText, WholeNumbersGiveThePrintfTextForEveryIntegerInRange) {
    // ASSERT stops at the first mismatch, so one bad value does not flood the log across two
    // million cases.
    for (int i = -1000000; i <= 1000000; ++i) ASSERT_TRUE(SameAsPrintf(i, 10));
    for (double v : ScatteredWholeNumbers(200000)) ASSERT_TRUE(SameAsPrintf(v, 10));
}

TEST(NumberText, WholeNumbersGiveThePrintfTextAtTheEdges) {
    std::vector<double> values = {0.0,      -0.0,      DBL_MAX,      -DBL_MAX,      DBL_MIN, 4.9e-324,
                                  INFINITY, -INFINITY, std::nan(""), -std::nan(""), 0.5,     -0.5,
                                  1.5,      2.5,       1e-5,         0.0001};
    // Each power of ten and two with its neighbours: where the digit count,
    // the notation, the exact integer range and int64 change.
    for (double base = 1; base < 1e25; base *= 10)
        for (double d : {-2.0, -1.0, 0.0, 1.0, 2.0}) values.push_back(base + d);
    // ldexp(1.0, e) is 2^e. Past 2^53, adding 1 or 2 may round back, so some entries repeat, which
    // costs only time.
    for (int e = 0; e <= 70; ++e)
        for (double d : {-2.0, -1.0, 0.0, 1.0, 2.0}) values.push_back(std::ldexp(1.0, e) + d);
    for (double v : {9999999999.0, 9999999999.4, 9999999999.5, 9999999998.5, 1e10, 1e10 - 0.5, 1234567890.6,
                     12345678905.0, 12345678915.0, 2147483647.0, 2147483648.0, 4294967295.0, 4294967296.0,
                     9007199254740991.0, 9007199254740993.0, 9223372036854775807.0, 18446744073709551615.0, 1e300})
        values.push_back(v);
    // Just beside whole numbers: not whole, so not the short way.
    for (double v : {1.0, 7.0, 100.0, 99999.0, 9999999999.0})
        values.push_back(std::nextafter(v, 0.0)), values.push_back(std::nextafter(v, 2e10));
    // The count is taken before the loop because push_back grows the vector; testing against
    // values.size() would also negate the negated copies and never finish.
    const size_t count = values.size();
    for (size_t i = 0; i < count; ++i) values.push_back(-values[i]);
    for (double v : values)
        for (int precision : {-1, 0, 1, 9, 10, 11, 17, 50, 1000}) EXPECT_TRUE(SameAsPrintf(v, precision));
}

TEST(NumberText, IntegerTextIsPrintfsDecimal) {
    auto same = [](int v) {
        // Sixteen bytes hold the longest int text, "-2147483648", with its terminator.
        char expected[16];
        std::snprintf(expected, sizeof expected, "%d", v);
        EngineString s;
        s.AssignInteger(v);
        return Text(s) == expected;
    };
    for (int v = -100000; v <= 100000; ++v) ASSERT_TRUE(same(v)) << v;
    for (double v : ScatteredWholeNumbers(100000)) {
        // fmod by 2147483647 keeps the sign and leaves a magnitude below INT_MAX, so the cast to
        // int is defined.
        const int i = static_cast<int>(std::fmod(v, 2147483647.0));
        ASSERT_TRUE(same(i)) << i;
    }
    for (int v : {INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1}) EXPECT_TRUE(same(v)) << v;
}

TEST(NumberText, FloatsKeepTheirBinaryDigits) {
    // The float is widened to a double, so its exact binary value shows in ten digits rather than
    // as ".1".
    EXPECT_EQ(Text(FloatToString(0.1f)), ".1000000015");
    EXPECT_EQ(Text(FloatToString(1.5f)), "1.5");
    // Starts non-empty so the test shows AssignFloat replaces the old text.
    EngineString s("x");
    s.AssignFloat(2.5f);
    EXPECT_EQ(Text(s), "2.5");
}

TEST(NumberText, IntegersUsePlainDecimal) {
    EngineString s;
    s.ConstructFromInteger(-5);
    EXPECT_EQ(Text(s), "-5");
    s.AssignInteger(2147483647);
    EXPECT_EQ(Text(s), "2147483647");
    // Written as -2147483647 - 1 because the literal 2147483648 is not an int.
    s.AssignInteger(-2147483647 - 1);
    EXPECT_EQ(Text(s), "-2147483648");
    s.AssignNumber(0.5);
    EXPECT_EQ(Text(s), ".5");
}

// Width is a minimum and right-aligns, while a negative width left-aligns. A fractional width is
// cut (2.9 acts as 2), and the tie 6.5 at no decimals gives 6, not 7.
TEST(NumberText, FormatFixedTable) {
    struct Case { double width, decimals, value; const char* text; };
    const Case cases[] = {
        {2, 0, 5, " 5"}, {2, 0, 123, "123"}, {8, 3, 3.14159, "   3.142"}, {-5, 0, 5, "5    "},
        {2, 0, 6.5, " 6"}, {2.9, 0, 7, " 7"}, {2, 0, 0, " 0"},
        {5, 0, std::nan(""), "  nan"}, {5, 0, -std::nan(""), "  nan"}, {0, 0, -INFINITY, "-inf"},
        {3, -2, 12.75, " 13"},  // negative decimals count as none
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(FormatFixed(c.width, c.decimals, c.value)), c.text)
            << c.width << " " << c.decimals << " " << c.value;
}

TEST(NumberText, FormatFixedSizesItsTextToFit) {
    EngineString wide = FormatFixed(600, 0, 1);
    EXPECT_EQ(wide.length, 600);
    EXPECT_EQ(wide.CharAt(599), '1');
    // 1e308 has 309 integer digits, plus ".00" for two decimals, giving 312 characters.
    EngineString huge = FormatFixed(2, 2, 1e308);
    EXPECT_EQ(huge.length, 309 + 3);
    EXPECT_EQ(Text(huge).substr(huge.length - 3), ".00");
    // Widths are capped at 1024 characters.
    EngineString clamped = FormatFixed(1e12, 0, 1);  // a width past the limit
    EXPECT_EQ(clamped.length, 1024);
    // A NaN width and NaN decimals both act as zero, leaving only the bare "2".
    EngineString nanWidth = FormatFixed(std::nan(""), std::nan(""), 2);
    EXPECT_EQ(Text(nanWidth), "2");
}

TEST(NumberText, BytesToHex) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    // Two uppercase digits per byte, with leading zeros kept.
    EXPECT_EQ(Text(BytesToHex(bytes, 3)), "00AB7F");
    EXPECT_EQ(Text(BytesToHex(bytes, 0)), "");
    // A negative count is treated like zero.
    EXPECT_EQ(Text(BytesToHex(bytes, -4)), "");
}

TEST(NumberText, ConcatenationsAndAppends) {
    // Each helper writes a double like NumberToString, an int in plain decimal and a float widened
    // first, on whichever side of the text it is named.
    EXPECT_EQ(Text(ConcatCStringNumber("img/player", 3)), "img/player3");
    EXPECT_EQ(Text(ConcatStringNumber(EngineString("x"), 0.5)), "x.5");
    EXPECT_EQ(Text(ConcatNumberString(-0.25, EngineString("y"))), "-.25y");
    EXPECT_EQ(Text(ConcatNumberCString(7, "z")), "7z");
    EXPECT_EQ(Text(ConcatIntegerCString(-2, "px")), "-2px");
    EXPECT_EQ(Text(ConcatIntegerString(12, EngineString("a"))), "12a");
    EXPECT_EQ(Text(ConcatCStringInteger("n", 0)), "n0");
    EXPECT_EQ(Text(ConcatStringInteger(EngineString(), -7)), "-7");
    EXPECT_EQ(Text(ConcatFloatString(0.1f, EngineString("!"))), ".1000000015!");
    EXPECT_EQ(Text(ConcatFloatCString(1.5f, "s")), "1.5s");
    EXPECT_EQ(Text(ConcatCStringFloat("f", 2.0f)), "f2");
    EXPECT_EQ(Text(ConcatStringFloat(EngineString("f"), -0.5f)), "f-.5");

    EngineString a("a");
    a.AppendNumber(1e10);
    EXPECT_EQ(Text(a), "a1.000000000e+10");
    // Each Append returns the string itself, so calls chain; the float 0.25 is exact and so prints
    // as ".25".
    a.AppendInteger(-3).AppendFloat(0.25f);
    EXPECT_EQ(Text(a), "a1.000000000e+10-3.25");
}

TEST(NumberText, TextAgainstNumberRelations) {
    // Text reads as its leading number after spaces, ignoring what follows, so " 12abc" reads as
    // 12. Empty or non-numeric text such as "abc" reads as 0. Results are 1.0 or 0.0 doubles.
    EXPECT_EQ(Equal(" 12abc", 12), 1.0);
    EXPECT_EQ(Equal("", 0), 1.0);
    EXPECT_EQ(Equal(EngineString(), 0.0), 1.0);
    EXPECT_EQ(Equal("abc", 0), 1.0);
    EXPECT_EQ(Less("abc", 1), 1.0);
    EXPECT_EQ(GreaterOrEqual(EngineString("1e3"), 1000.0), 1.0);
    EXPECT_EQ(Greater(2, "1.5"), 1.0);
    EXPECT_EQ(LessOrEqual(2.0, EngineString("1.5")), 0.0);
    EXPECT_EQ(NotEqual(3, EngineString("3")), 0.0);

    // A float is widened first: the float nearest 0.1 is above the double 0.1.
    EXPECT_EQ(LessOrEqual(0.1f, "0.1"), 0.0);
    EXPECT_EQ(Greater(0.1f, EngineString("0.1")), 1.0);
    EXPECT_EQ(Less("0.1", 0.1f), 1.0);

    const double nan = std::nan("");
    // With a NaN operand only NotEqual is true; even Equal against the text "nan" is false.
    EXPECT_EQ(NotEqual(nan, "1"), 1.0);
    EXPECT_EQ(Equal(nan, "nan"), 0.0);
    EXPECT_EQ(Less(nan, "1"), 0.0);
    EXPECT_EQ(GreaterOrEqual("nan", 1.0), 0.0);
    EXPECT_EQ(LessOrEqual(EngineString("1"), nan), 0.0);
}

TEST(NumberText, CompareStringNumber) {
    struct Case { const char* text; double number; int result; };
    // The "nan" case gives 0 rather than -1, so that text is not read as zero here, unlike "abc"
    // above. The empty text reads as 0, which is above -1.
    for (Case c : {Case{"5", 7, -1}, Case{"9", 7, 1}, Case{"7.0", 7, 0}, Case{"nan", 7, 0},
                   Case{"", -1, 1}}) {
        EngineString s(c.text);
        EXPECT_EQ(CompareStringNumber(s, c.number), c.result) << c.text;
    }
}
