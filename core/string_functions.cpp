#include "core/string_functions.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/grow_array.h"

namespace {

double FindIn(const char* text, const char* search) {
    if (!text) text = "";
    if (!search || !*search) return 0;
    const char* found = std::strstr(text, search);
    return found ? static_cast<double>(found - text) : -1.0;
}

}  // namespace

double FindString(const char* text, const char* search) { return FindIn(text, search); }
double FindString(const char* text, const EngineString& search) { return FindIn(text, search.Chars()); }
double FindString(const EngineString& text, const char* search) { return FindIn(text.Chars(), search); }
double FindString(const EngineString& text, const EngineString& search) {
    return FindIn(text.Chars(), search.Chars());
}

EngineString MidString(const EngineString& text, double start, double count) {
    EngineString result;
    if (std::isnan(start) || std::isnan(count)) return result;
    int length = text.Length();
    double endSum = start + count;
    double end = endSum <= 0 ? 0 : endSum >= 4294967295.0 ? 4294967295.0 : std::trunc(endSum);
    if (length < end) count = length - start;
    if (!(count > 0) || start > length || start < 0) return result;
    int from = static_cast<int>(start);
    double wanted = std::trunc(count);
    int room = length - from;
    int take = wanted < room ? static_cast<int>(wanted) : room;
    // The part ends at its first NUL byte.
    take = static_cast<int>(strnlen(text.data + from, static_cast<std::size_t>(take)));
    char* out = result.GetBuffer(take);
    std::memcpy(out, text.data + from, static_cast<std::size_t>(take));
    out[take] = '\0';
    result.length = take;
    return result;
}

EngineString ReplaceAll(EngineString text, const EngineString& search, const EngineString& replacement) {
    // The empty text occurs everywhere: replacing it would never end.
    if (search.Length() == 0) return text;
    int searchLength = search.Length();
    int replacementLength = replacement.Length();
    int p = 0;
    while (p <= text.Length()) {
        const char* found = std::strstr(text.Chars() + p, search.Chars());
        if (!found) break;
        int f = static_cast<int>(found - text.Chars());
        if (searchLength == replacementLength) {
            std::memcpy(text.data + f, replacement.data, static_cast<std::size_t>(replacementLength));
        } else {
            EngineString joined = MidString(text, 0, f);
            joined.Append(replacement);
            joined.Append(MidString(text, f + searchLength, text.Length()));
            text = joined;
        }
        p = f + replacementLength;
    }
    return text;
}

double SplitString(EngineString text, StringArray& fields, const EngineString& delimiters) {
    fields.Dimension(0);
    bool isDelimiter[256] = {};
    for (const char* d = delimiters.Chars(); *d; ++d) isDelimiter[static_cast<unsigned char>(*d)] = true;
    auto delimiterAt = [&](int i) { return isDelimiter[static_cast<unsigned char>(text.data[i])]; };

    // Fields are cut in place in the copy (their delimiter becomes a NUL);
    // the list keeps where each one starts.
    GrowArray<int> starts(128, 512);
    int end = static_cast<int>(std::strlen(text.Chars()));
    int p = 0;
    while (p < end) {
        int start = p;
        while (start < end && delimiterAt(start)) ++start;
        if (start == end) start = p;  // only delimiters left: an empty field
        int stop = start;
        while (stop < end && !delimiterAt(stop)) ++stop;
        // Without room for a field's place the text is not split at all:
        // no field, as for the empty text, never a list short of one.
        if (!starts.Append(start)) {
            starts.Free();
            break;
        }
        if (stop == end) break;
        text.data[stop] = '\0';
        p = stop + 1;
    }

    fields.Dimension(starts.count);
    for (int i = 0; i < starts.count; ++i) fields.At(i)->AssignCString(text.data + starts[i]);
    return starts.count;
}
