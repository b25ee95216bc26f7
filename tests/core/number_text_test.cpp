#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {
std::string Text(const EngineString& s) { return std::string(s.Chars(), static_cast<size_t>(s.length)); }
}  // namespace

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
        EXPECT_EQ(NumberTextLength(c.value), static_cast<double>(std::string(c.text).size())) << c.value;
    }
}

TEST(NumberText, FormatDoubleKeepsTheZeroForm) {
    char buffer[64];
    EXPECT_STREQ(FormatDouble(0.0, 10, buffer), ".0");
    EXPECT_STREQ(FormatDouble(-0.0, 10, buffer), ".0");
    EXPECT_STREQ(FormatDouble(1e10, 1, buffer), "1e+10");  // "1.e+10" loses its point
    EXPECT_STREQ(FormatDouble(0.25, 10, buffer), ".25");
    // Far more digits than fit are cut to what the buffer takes.
    FormatDouble(-1.2345678901234567e-300, 1000, buffer);
    EXPECT_LT(std::string(buffer).size(), 64u);
}

TEST(NumberText, FloatsKeepTheirBinaryDigits) {
    EXPECT_EQ(Text(FloatToString(0.1f)), ".1000000015");
    EXPECT_EQ(Text(FloatToString(1.5f)), "1.5");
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
    s.AssignInteger(-2147483647 - 1);
    EXPECT_EQ(Text(s), "-2147483648");
    s.AssignNumber(0.5);
    EXPECT_EQ(Text(s), ".5");
}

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
    EngineString huge = FormatFixed(2, 2, 1e308);
    EXPECT_EQ(huge.length, 309 + 3);
    EXPECT_EQ(Text(huge).substr(huge.length - 3), ".00");
    EngineString clamped = FormatFixed(1e12, 0, 1);  // a width past the limit
    EXPECT_EQ(clamped.length, 1024);
    EngineString nanWidth = FormatFixed(std::nan(""), std::nan(""), 2);
    EXPECT_EQ(Text(nanWidth), "2");
}

TEST(NumberText, BytesToHex) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(Text(BytesToHex(bytes, 3)), "00AB7F");
    EXPECT_EQ(Text(BytesToHex(bytes, 0)), "");
    EXPECT_EQ(Text(BytesToHex(bytes, -4)), "");
}

TEST(NumberText, ConcatenationsAndAppends) {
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
    a.AppendInteger(-3).AppendFloat(0.25f);
    EXPECT_EQ(Text(a), "a1.000000000e+10-3.25");
}

TEST(NumberText, TextAgainstNumberRelations) {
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
    EXPECT_EQ(NotEqual(nan, "1"), 1.0);
    EXPECT_EQ(Equal(nan, "nan"), 0.0);
    EXPECT_EQ(Less(nan, "1"), 0.0);
    EXPECT_EQ(GreaterOrEqual("nan", 1.0), 0.0);
    EXPECT_EQ(LessOrEqual(EngineString("1"), nan), 0.0);
}

TEST(NumberText, CompareStringNumber) {
    struct Case { const char* text; double number; int result; };
    for (Case c : {Case{"5", 7, -1}, Case{"9", 7, 1}, Case{"7.0", 7, 0}, Case{"nan", 7, 0},
                   Case{"", -1, 1}}) {
        EngineString s(c.text);
        EXPECT_EQ(CompareStringNumber(s, c.number), c.result) << c.text;
    }
}
