// Number text and the operators that mix numbers with text.
//
// NumberToString is the one way a number becomes text anywhere the engine
// shows or stores one: 10 significant digits, no leading zero before the
// point (".5"), no point for whole numbers ("3"), exponent notation from 1e10
// and below 0.0001 ("1.000000000e+10"), "inf", "-inf" and "nan".
// Integers take the plain "%d" text (EngineString::ConstructFromInteger).
#pragma once

#include "core/engine_string.h"

// Conversions to text.
char* FormatDouble(double value, int precision, char* buffer);  // buffer >= 64 bytes
// FormatDouble with every value through printf's "%-#.*g"; FormatDouble
// builds whole numbers of up to ten digits itself, to exactly this text.
char* FormatDoubleByPrintf(double value, int precision, char* buffer);
EngineString NumberToString(double value);
// NumberToString's text into a buffer of at least 64 bytes; its length.
int WriteNumberText(double value, char* buffer);
EngineString FloatToString(float value);
EngineString FormatFixed(double width, double decimals, double value);  // "%W.Df"
EngineString BytesToHex(const unsigned char* bytes, int count);       // "00AB7F"
double NumberTextLength(double value);
// StringToNumber (text to number) is declared in core/engine_string.h.

// Concatenations: the left operand's text first, a new string.
EngineString ConcatIntegerString(int a, const EngineString& b);
EngineString ConcatIntegerCString(int a, const char* b);
EngineString ConcatCStringInteger(const char* a, int b);
EngineString ConcatStringInteger(const EngineString& a, int b);
EngineString ConcatFloatString(float a, const EngineString& b);
EngineString ConcatFloatCString(float a, const char* b);
EngineString ConcatCStringFloat(const char* a, float b);
EngineString ConcatStringFloat(const EngineString& a, float b);
EngineString ConcatNumberString(double a, const EngineString& b);
EngineString ConcatNumberCString(double a, const char* b);
EngineString ConcatCStringNumber(const char* a, double b);
EngineString ConcatStringNumber(const EngineString& a, double b);

// Relations between a text read as a number (strtod, 0 when none) and a
// number; NaN on either side makes every relation but NotEqual false.
#define QOR_NUMBER_RELATION(Name)                       \
    double Name(int a, const char* b);                  \
    double Name(int a, const EngineString& b);          \
    double Name(float a, const char* b);                \
    double Name(float a, const EngineString& b);        \
    double Name(double a, const char* b);               \
    double Name(double a, const EngineString& b);       \
    double Name(const char* a, int b);                  \
    double Name(const EngineString& a, int b);          \
    double Name(const char* a, float b);                \
    double Name(const EngineString& a, float b);        \
    double Name(const char* a, double b);               \
    double Name(const EngineString& a, double b);
QOR_NUMBER_RELATION(Equal)
QOR_NUMBER_RELATION(NotEqual)
QOR_NUMBER_RELATION(Less)
QOR_NUMBER_RELATION(Greater)
QOR_NUMBER_RELATION(LessOrEqual)
QOR_NUMBER_RELATION(GreaterOrEqual)
#undef QOR_NUMBER_RELATION

// -1, 0 or 1 for text < number, equal (or NaN), text > number.
int CompareStringNumber(const EngineString& text, const double& number);
