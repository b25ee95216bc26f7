#include "core/number_text.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNumberTextRoom = 64;
// Significant digits of a number's text.
constexpr int kNumberDigits = 10;
// Whole numbers below this in magnitude have at most kNumberDigits digits.
constexpr double kWholeNumberLimit = 1e10;
// FormatDouble writes into a 64-byte buffer; more significant digits than
// this could not fit with sign, point and exponent.
constexpr int kMaxPrecision = 50;
// FormatFixed sizes its text to fit; a width or a count of decimals beyond
// this is taken as this much, so one call cannot ask for gigabytes.
constexpr int kMaxFixedField = 1024;

void RemoveCharAt(char* text, std::size_t at) { std::memmove(text + at, text + at + 1, std::strlen(text + at)); }

}  // namespace

// The number's text per FormatDouble followed by the ".0" -> "0" fix-up.
int WriteNumberText(double value, char* buffer) {
    FormatDouble(value, kNumberDigits, buffer);
    if (std::strcmp(buffer, ".0") == 0) std::strcpy(buffer, "0");
    return static_cast<int>(std::strlen(buffer));
}

namespace {

int WriteFloatText(float value, char* buffer) { return WriteNumberText(static_cast<double>(value), buffer); }

// The decimal digits of a whole number, "-" first when negative: the text
// both "%d" and "%#.10g" (once its zeros and point are stripped) give for
// it. The digits are formed backwards in a scratch buffer and copied once.
int WriteWholeNumber(int64_t value, char* buffer) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    const int n = static_cast<int>(end - p);
    std::memcpy(buffer, p, static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

int WriteIntegerText(int value, char* buffer) { return WriteWholeNumber(value, buffer); }

// Whole numbers of up to ten digits are what the screens print (counts,
// player numbers): with ten significant digits "%#g" shows all of them in
// fixed notation, and stripping the zeros and the point leaves just the
// digits. Building them directly spares printf's floating-point routines,
// the bulk of a redraw's cost. Anything else answers false, zero too: its
// text is ".0" here.
bool WriteSmallWholeNumber(double value, int precision, char* buffer) {
    if (precision < kNumberDigits || value == 0.0 || !(value > -kWholeNumberLimit && value < kWholeNumberLimit))
        return false;
    const int64_t whole = static_cast<int64_t>(value);
    if (static_cast<double>(whole) != value) return false;
    WriteWholeNumber(whole, buffer);
    return true;
}

int ClampedInt(double value, int low, int high) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    if (t <= low) return low;
    if (t >= high) return high;
    return static_cast<int>(t);
}

}  // namespace

char* FormatDouble(double value, int precision, char* buffer) {
    if (WriteSmallWholeNumber(value, precision, buffer)) return buffer;
    return FormatDoubleByPrintf(value, precision, buffer);
}

char* FormatDoubleByPrintf(double value, int precision, char* buffer) {
    if (std::isnan(value)) {
        // glibc would print "-nan" for a NaN with its sign bit set.
        std::strcpy(buffer, "nan");
        return buffer;
    }
    if (value == 0.0) {
        std::strcpy(buffer, ".0");
        return buffer;
    }
    if (precision > kMaxPrecision) precision = kMaxPrecision;
    std::snprintf(buffer, kNumberTextRoom, "%-#.*g", precision, value);

    std::size_t digits = buffer[0] == '-' ? 1 : 0;
    if (buffer[digits] == '0' && buffer[digits + 1] == '.') RemoveCharAt(buffer, digits);

    if (char* e = std::strchr(buffer, 'e')) {
        if (e > buffer && e[-1] == '.') RemoveCharAt(buffer, static_cast<std::size_t>(e - 1 - buffer));
        return buffer;
    }
    std::size_t n = std::strlen(buffer);
    while (n > 2 && buffer[n - 1] == '0') buffer[--n] = '\0';
    if (n > 0 && buffer[n - 1] == '.') buffer[--n] = '\0';
    return buffer;
}

EngineString NumberToString(double value) {
    EngineString s;
    s.AssignNumber(value);
    return s;
}

EngineString FloatToString(float value) {
    EngineString s;
    s.AssignFloat(value);
    return s;
}

EngineString& EngineString::AssignNumber(double value) {
    Reserve(kNumberTextRoom);
    length = WriteNumberText(value, data);
    return *this;
}

EngineString& EngineString::AssignFloat(float value) {
    Reserve(kNumberTextRoom);
    length = WriteFloatText(value, data);
    return *this;
}

EngineString& EngineString::AssignInteger(int value) {
    Reserve(kNumberTextRoom);
    length = WriteIntegerText(value, data);
    return *this;
}

void EngineString::ConstructFromInteger(int value) {
    Release();
    AssignInteger(value);
}

EngineString& EngineString::AppendNumber(double value) {
    char text[kNumberTextRoom];
    int n = WriteNumberText(value, text);
    AppendBytes(text, n);
    return *this;
}

EngineString& EngineString::AppendFloat(float value) {
    char text[kNumberTextRoom];
    int n = WriteFloatText(value, text);
    AppendBytes(text, n);
    return *this;
}

EngineString& EngineString::AppendInteger(int value) {
    char text[kNumberTextRoom];
    int n = WriteIntegerText(value, text);
    AppendBytes(text, n);
    return *this;
}

EngineString FormatFixed(double width, double decimals, double value) {
    int w = ClampedInt(width, -kMaxFixedField, kMaxFixedField);
    int d = ClampedInt(decimals, 0, kMaxFixedField);
    // NaN prints as every other number text does, whatever its sign bit.
    if (std::isnan(value)) value = std::fabs(value);
    EngineString s;
    int n = std::snprintf(nullptr, 0, "%*.*f", w, d, value);
    if (n < 0) return s;
    char* buffer = s.GetBuffer(n);
    std::snprintf(buffer, static_cast<std::size_t>(n) + 1, "%*.*f", w, d, value);
    s.UpdateLength();
    return s;
}

EngineString BytesToHex(const unsigned char* bytes, int count) {
    static const char kDigits[] = "0123456789ABCDEF";
    EngineString s;
    if (!bytes || count <= 0) return s;
    if (count > (INT_MAX - 1024) / 2) {
        std::fputs("BytesToHex: out of memory\n", stderr);
        std::abort();
    }
    char* out = s.GetBuffer(2 * count);
    for (int i = 0; i < count; ++i) {
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0x0F];
    }
    *out = '\0';
    s.UpdateLength();
    return s;
}

double NumberTextLength(double value) {
    char text[kNumberTextRoom];
    return WriteNumberText(value, text);
}

EngineString ConcatIntegerString(int a, const EngineString& b) {
    EngineString r;
    r.AssignInteger(a);
    r.Append(b);
    return r;
}

EngineString ConcatIntegerCString(int a, const char* b) {
    EngineString r;
    r.AssignInteger(a);
    r.AppendCString(b);
    return r;
}

EngineString ConcatCStringInteger(const char* a, int b) {
    EngineString r(a);
    r.AppendInteger(b);
    return r;
}

EngineString ConcatStringInteger(const EngineString& a, int b) {
    EngineString r(a);
    r.AppendInteger(b);
    return r;
}

EngineString ConcatFloatString(float a, const EngineString& b) {
    EngineString r;
    r.AssignFloat(a);
    r.Append(b);
    return r;
}

EngineString ConcatFloatCString(float a, const char* b) {
    EngineString r;
    r.AssignFloat(a);
    r.AppendCString(b);
    return r;
}

EngineString ConcatCStringFloat(const char* a, float b) {
    EngineString r(a);
    r.AppendFloat(b);
    return r;
}

EngineString ConcatStringFloat(const EngineString& a, float b) {
    EngineString r(a);
    r.AppendFloat(b);
    return r;
}

EngineString ConcatNumberString(double a, const EngineString& b) {
    EngineString r;
    r.AssignNumber(a);
    r.Append(b);
    return r;
}

EngineString ConcatNumberCString(double a, const char* b) {
    EngineString r;
    r.AssignNumber(a);
    r.AppendCString(b);
    return r;
}

EngineString ConcatCStringNumber(const char* a, double b) {
    EngineString r(a);
    r.AppendNumber(b);
    return r;
}

EngineString ConcatStringNumber(const EngineString& a, double b) {
    EngineString r(a);
    r.AppendNumber(b);
    return r;
}

namespace {
double TextValue(const char* text) { return std::strtod(text ? text : "", nullptr); }
double TextValue(const EngineString& text) { return StringToNumber(text); }
}  // namespace

// IEEE comparisons already make every relation but != false for a NaN.
#define QOR_NUMBER_RELATION(Name, op)                                                                     \
    double Name(int a, const char* b) { return static_cast<double>(a) op TextValue(b) ? 1.0 : 0.0; }      \
    double Name(int a, const EngineString& b) { return static_cast<double>(a) op TextValue(b) ? 1.0 : 0.0; } \
    double Name(float a, const char* b) { return static_cast<double>(a) op TextValue(b) ? 1.0 : 0.0; }    \
    double Name(float a, const EngineString& b) { return static_cast<double>(a) op TextValue(b) ? 1.0 : 0.0; } \
    double Name(double a, const char* b) { return a op TextValue(b) ? 1.0 : 0.0; }                        \
    double Name(double a, const EngineString& b) { return a op TextValue(b) ? 1.0 : 0.0; }                \
    double Name(const char* a, int b) { return TextValue(a) op static_cast<double>(b) ? 1.0 : 0.0; }      \
    double Name(const EngineString& a, int b) { return TextValue(a) op static_cast<double>(b) ? 1.0 : 0.0; } \
    double Name(const char* a, float b) { return TextValue(a) op static_cast<double>(b) ? 1.0 : 0.0; }    \
    double Name(const EngineString& a, float b) { return TextValue(a) op static_cast<double>(b) ? 1.0 : 0.0; } \
    double Name(const char* a, double b) { return TextValue(a) op b ? 1.0 : 0.0; }                        \
    double Name(const EngineString& a, double b) { return TextValue(a) op b ? 1.0 : 0.0; }
QOR_NUMBER_RELATION(Equal, ==)
QOR_NUMBER_RELATION(NotEqual, !=)
QOR_NUMBER_RELATION(Less, <)
QOR_NUMBER_RELATION(Greater, >)
QOR_NUMBER_RELATION(LessOrEqual, <=)
QOR_NUMBER_RELATION(GreaterOrEqual, >=)
#undef QOR_NUMBER_RELATION

int CompareStringNumber(const EngineString& text, const double& number) {
    double value = StringToNumber(text);
    if (value < number) return -1;
    if (value > number) return 1;
    return 0;
}
