// Run-time support for generated code: run-time errors and the program end,
// DATA lists, ISAAC random numbers, a sleep, and maths in degrees.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/engine_string.h"

// Run-time error numbers.
enum RuntimeErrorCode {
    RUNTIME_ERROR_NORMAL_END = 0,     // END, or the quit buttons
    RUNTIME_ERROR_FILE = 3,           // reading or writing a file failed
    RUNTIME_ERROR_BAD_ARGUMENT = 7,   // bad channel, bad argument or failed allocation
    RUNTIME_ERROR_ARRAY_INDEX = 9,    // array index out of range
    RUNTIME_ERROR_OUT_OF_DATA = 20,   // READ past the end of the DATA list
};

// Error state, all 0 at start; printed by the program end when debugMode is set.
extern double runtimeErrorNumber;
extern double runtimeErrorLine;
extern double currentSourceModule;
extern double currentSourceLine;

extern int debugMode;       // enables the "-End On Line" report at program end
extern int inputParameter;  // handed to the input device; nothing sets it

// Stores the error number and the current line. It does not end the program:
// callers call EndProgram right after it.
void SetRuntimeError(double number);
void SetSourcePosition(double module, double line);
// The single way out of the program (its steps: core/program_end.h). Never
// returns.
[[noreturn]] void EndProgram();
// The form of EndProgram to register with atexit: it does nothing when the
// program end is already running (the end itself leaves through exit), so the
// other exit handlers still run once. Reached from a plain exit(), it runs the
// program end and ends the process with status 0 (without the handlers
// registered before it: the end has saved the runtime's data itself).
void EndProgramAtExit();
// END: error 0, then EndProgram.
[[noreturn]] void EndStatement();

// DATA lists, laid down by generated code as static data.
struct DataItem {
    double value;      // the item when it is a number
    const char* text;  // the item when it is a text; null for a number
};
struct DataList {
    const DataItem* items;
    int count;
    int readIndex;
};
extern DataList* currentDataList;  // null until the first RESTORE

void RestoreData(DataList& list);
void ReadDataNumber(double& out);       // error 20 past the end
void ReadDataString(EngineString& out);  // error 20 past the end

// The ISAAC generator (256-word blocks), all zero at program start.
struct IsaacState {
    std::uint32_t resultCount;
    std::uint32_t results[256];
    std::uint32_t memory[256];
    std::uint32_t a, b, c;
};
extern IsaacState randomGenerator;

void SeedRandom(std::uint32_t seed);
std::uint32_t GenerateRandomBlock();  // one round; its first result word
double RandomInteger(double n);       // a whole number 0..n; 0 for n <= 0

void SleepMs(std::uint32_t milliseconds);
int GetInputParameter();

// Maths; angles in degrees.
double SinDegrees(double x);
double CosDegrees(double x);
double TanDegrees(double x);
double ArcTanDegrees(double y, double x);
double ArcSinDegrees(double x);
double ArcCosDegrees(double x);
double Power(double x, double y);
double SquareRoot(double x);
double AbsoluteValue(double x);
double IntegerRemainder(double a, double b);  // truncated; sign of a; 0 for b 0

// How the commands turn a number into an int: truncated toward zero,
// saturating at the int range, NaN giving 0.
inline int TruncateToInt(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}
// The same for an array index, except that NaN gives -1: a NaN index must
// reach the bounds check as invalid, not as index 0.
inline int TruncateToIndex(double v) { return v != v ? -1 : TruncateToInt(v); }
// A double as a float: beyond the float range it saturates to an infinity
// instead of an undefined narrowing.
inline float NarrowToFloat(double v) {
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}
// A double as a 32-bit unsigned value (colours): NaN and negatives give 0,
// values past the range saturate.
inline uint32_t TruncateToUnsigned(double v) {
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    if (v > 0.0) return static_cast<uint32_t>(v);
    return 0;
}
double BoxesOverlap(double x1, double y1, double w1, double h1, double x2, double y2, double w2, double h2);
