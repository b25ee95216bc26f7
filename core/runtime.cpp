#include "core/runtime.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/number_text.h"
#include "platform/clock.h"

double runtimeErrorNumber = 0;
double runtimeErrorLine = 0;
double currentSourceModule = 0;
double currentSourceLine = 0;
int inputParameter = 0;
DataList* currentDataList = nullptr;

void SetRuntimeError(double number) {
    runtimeErrorNumber = number;
    runtimeErrorLine = currentSourceLine;
}

void SetSourcePosition(double module, double line) {
    currentSourceModule = module;
    currentSourceLine = line;
}

void EndStatement() {
    SetRuntimeError(RUNTIME_ERROR_NORMAL_END);
    EndProgram();
}

void RestoreData(DataList& list) {
    list.readIndex = 0;
    currentDataList = &list;
}

namespace {
// The item READ takes next; ends the program with error 20 when the list is
// used up (or none was restored), leaving the read index as it was.
const DataItem& NextDataItem() {
    DataList* list = currentDataList;
    if (!list || !list->items || list->readIndex < 0 || list->readIndex >= list->count) {
        SetRuntimeError(RUNTIME_ERROR_OUT_OF_DATA);
        EndProgram();
    }
    return list->items[list->readIndex++];
}
}  // namespace

void ReadDataNumber(double& out) {
    const DataItem& item = NextDataItem();
    out = item.text ? std::strtod(item.text, nullptr) : item.value;
}

void ReadDataString(EngineString& out) {
    const DataItem& item = NextDataItem();
    if (item.text) out.AssignCString(item.text);
    else out.AssignNumber(item.value);
}

void SleepMs(std::uint32_t milliseconds) { PlatformSleep(std::uint64_t{milliseconds} * 1000u); }

int GetInputParameter() { return inputParameter; }

namespace {
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Truncates toward zero into 64 bits, saturating, NaN as 0: the console's
// 32-bit conversion is undefined outside its range, so the remainder works
// on the full value instead.
std::int64_t TruncateTo64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}
}  // namespace

double SinDegrees(double x) { return std::sin(x * kRadiansPerDegree); }
double CosDegrees(double x) { return std::cos(x * kRadiansPerDegree); }
double TanDegrees(double x) { return std::tan(x * kRadiansPerDegree); }
double ArcTanDegrees(double y, double x) { return std::atan2(y, x) * kDegreesPerRadian; }

double ArcSinDegrees(double x) {
    if (x >= 1) return 90;
    if (x <= -1) return -90;
    return std::asin(x) * kDegreesPerRadian;
}

double ArcCosDegrees(double x) {
    if (x >= 1) return 0;
    if (x <= -1) return 180;
    return std::acos(x) * kDegreesPerRadian;
}

double Power(double x, double y) { return std::pow(x, y); }
double SquareRoot(double x) { return std::sqrt(x); }
double AbsoluteValue(double x) { return x < 0 ? -x : x; }

double IntegerRemainder(double a, double b) {
    if (b == 0) return 0;
    std::int64_t divisor = TruncateTo64(b);
    // Any remainder by -1 is 0; asking the processor for INT64_MIN % -1 traps.
    if (divisor == 0 || divisor == -1) return 0;
    return static_cast<double>(TruncateTo64(a) % divisor);
}

namespace {
// Whether the closed intervals covered by [p, p + w] and [q, q + v] meet.
bool IntervalsMeet(double p, double w, double q, double v) {
    double low1 = std::fmin(p, p + w), high1 = std::fmax(p, p + w);
    double low2 = std::fmin(q, q + v), high2 = std::fmax(q, q + v);
    return std::fmax(low1, low2) <= std::fmin(high1, high2);
}
}  // namespace

double BoxesOverlap(double x1, double y1, double w1, double h1, double x2, double y2, double w2, double h2) {
    return IntervalsMeet(x1, w1, x2, w2) && IntervalsMeet(y1, h1, y2, h2) ? 1.0 : 0.0;
}
