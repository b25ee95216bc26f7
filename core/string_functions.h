// The runtime's string commands: find, middle part, replace all, split.
// Positions are zero-based and come and go as doubles; nothing here reports
// an error: out-of-range starts and counts give the empty text, a text that
// is not found gives -1.
#pragma once

#include "core/arrays.h"
#include "core/engine_string.h"

// Position of the first occurrence of search in text, -1 when none; an empty
// search is found at 0.
double FindString(const char* text, const char* search);
double FindString(const char* text, const EngineString& search);
double FindString(const EngineString& text, const char* search);
double FindString(const EngineString& text, const EngineString& search);

// count bytes of text from start (both truncated); empty when out of range.
EngineString MidString(const EngineString& text, double start, double count);

// Every occurrence of search replaced, scanning on after each replacement;
// an empty search gives the text unchanged.
EngineString ReplaceAll(EngineString text, const EngineString& search, const EngineString& replacement);

// Splits text at any byte of delimiters into fields (dimensioned to the
// number of fields); returns that number. Without room for the fields'
// places, no field (0), as for the empty text.
double SplitString(EngineString text, StringArray& fields, const EngineString& delimiters);
