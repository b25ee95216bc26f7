// Drives the engine string, number text and string functions with arbitrary
// bytes and numbers, checking that every result keeps its terminator inside
// its buffer and its length consistent.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/engine_string.h"
#include "core/number_text.h"
#include "core/string_functions.h"

namespace {

struct Input {
    const std::uint8_t* data;
    size_t size;

    double Number() {
        double v = 0;
        if (size >= sizeof v) {
            std::memcpy(&v, data, sizeof v);
            data += sizeof v;
            size -= sizeof v;
        }
        return v;
    }
    // A text up to the next 0xFF byte (or the end); NUL bytes end it early.
    EngineString Text() {
        size_t n = 0;
        while (n < size && data[n] != 0xFF) ++n;
        EngineString s;
        char* out = s.GetBuffer(static_cast<int>(n));
        std::memcpy(out, data, n);
        out[n] = '\0';
        s.UpdateLength();
        size_t used = n < size ? n + 1 : n;
        data += used;
        size -= used;
        return s;
    }
};

void Check(const EngineString& s) {
    if (s.length < 0) std::abort();
    if (s.capacity == 0) {
        if (s.length != 0) std::abort();
        return;
    }
    if (s.length >= s.capacity || s.data[s.length] != '\0') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    Input in{data, size};
    double a = in.Number(), b = in.Number(), c = in.Number();
    EngineString text = in.Text(), search = in.Text(), replacement = in.Text();

    Check(MidString(text, a, b));
    double found = FindString(text, search);
    if (found >= 0 && std::strncmp(text.Chars() + static_cast<int>(found), search.Chars(), search.length) != 0)
        std::abort();
    Check(ReplaceAll(text, search, replacement));

    StringArray fields;
    double n = SplitString(text, fields, search);
    if (n != fields.size0) std::abort();
    for (int i = 0; i < fields.size0; ++i) Check(*fields.At(i));

    Check(FormatFixed(a, b, c));
    EngineString number = NumberToString(c);
    Check(number);
    if (number.length >= 64) std::abort();
    Check(ConcatStringNumber(text, a));

    EngineString edited(text);
    edited.SetCharAt(static_cast<int>(size & 0xFF), 'x');
    edited.Truncate(static_cast<int>(size % 700));
    Check(edited);
    edited.AppendCString(search.Chars());
    edited.StripControlTail();
    Check(edited);
    Check(edited.UpperCase());
    return 0;
}
