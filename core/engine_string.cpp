/*
 * Implements EngineString and the free text functions that go with it. Owned buffers come from
 * Reserve, which rounds up to 512-byte steps and carries the old text across, or from
 * TryAssignCStringExact, which sizes them exactly. Empty strings point at one shared read-only
 * buffer, which Reserve replaces before any text is written. Copying one string's text into
 * another stops at the first NUL, while the stored length carries over. Writes through GetBuffer
 * count only once UpdateLength has recounted the text.
 */
#include "core/engine_string.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The one buffer every empty string points at. It lives in read-only memory
// on purpose: a stray write into it faults at once instead of silently
// giving every empty string in the program a text.
const char kSharedEmpty[1] = "";
char* SharedEmpty() { return const_cast<char*>(kSharedEmpty); }

// The step also bounds text lengths: a length of at most INT_MAX - 512 leaves room for Reserve's
// rounding up.
constexpr int kGrowthStep = 512;

[[noreturn]] void OutOfMemory() {
    std::fputs("EngineString: out of memory\n", stderr);
    std::abort();
}

int CheckedLength(std::size_t n) {
    if (n > static_cast<std::size_t>(INT_MAX - kGrowthStep)) OutOfMemory();
    return static_cast<int>(n);
}

int CheckedSum(int a, int b) {
    // The sum is formed in long long, so two large lengths cannot overflow int before the check.
    long long sum = static_cast<long long>(a) + b;
    if (sum > INT_MAX - kGrowthStep) OutOfMemory();
    return static_cast<int>(sum);
}

// Copies n bytes as strncpy does: a NUL in the source ends the copy and the
// rest of the n bytes is filled with NULs. Stored lengths carry over even for
// texts with an embedded NUL, but the bytes after it never do.
void CopyLikeStrncpy(char* dst, const char* src, int n) {
    // For example, src "ab\0cd" with n 5 copies "ab" and then three NULs.
    if (n <= 0) return;
    std::size_t used = strnlen(src, static_cast<std::size_t>(n));
    std::memcpy(dst, src, used);
    std::memset(dst + used, 0, static_cast<std::size_t>(n) - used);
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Whether p lies inside the owned buffer [buffer, buffer + capacity).
bool PointsInto(const char* p, const char* buffer, int capacity) {
    if (!buffer || buffer == kSharedEmpty || capacity <= 0) return false;
    auto at = reinterpret_cast<std::uintptr_t>(p);
    auto start = reinterpret_cast<std::uintptr_t>(buffer);
    return at >= start && at - start < static_cast<std::uintptr_t>(capacity);
}

}  // namespace

EngineString::EngineString() : data(SharedEmpty()), capacity(0), length(0) {}

// Delegating first sets the shared buffer, so ConstructFromCString finds nothing owned and its
// Release does nothing.
EngineString::EngineString(const char* text) : EngineString() { ConstructFromCString(text); }

EngineString::EngineString(const EngineString& other) : EngineString() { CopyConstruct(other); }

EngineString::EngineString(EngineString&& other) noexcept
    : data(other.data ? other.data : SharedEmpty()), capacity(other.capacity), length(other.length) {
    other.data = SharedEmpty();
    other.capacity = 0;
    other.length = 0;
}

// Release frees this string's buffer before it takes over the source's; the source is left empty
// on the shared buffer.
EngineString& EngineString::operator=(EngineString&& other) noexcept {
    if (&other == this) return *this;
    Release();
    data = other.data ? other.data : SharedEmpty();
    capacity = other.capacity;
    length = other.length;
    other.data = SharedEmpty();
    other.capacity = 0;
    other.length = 0;
    return *this;
}

EngineString::~EngineString() {
    if (data && data != kSharedEmpty) delete[] data;
    data = nullptr;
    capacity = 0;
    length = 0;
}

bool EngineString::UsesSharedBuffer() const { return data == kSharedEmpty; }

void EngineString::Release() {
    if (data && data != kSharedEmpty) delete[] data;
    data = SharedEmpty();
    capacity = 0;
    length = 0;
}

// Text outside this string's buffer lets the old buffer go first. Text inside it keeps the buffer,
// and AssignCString moves the text to the start.
void EngineString::ConstructFromCString(const char* text) {
    text = OrEmpty(text);
    // A text inside this string's own buffer must outlive the restart.
    bool own = PointsInto(text, data, capacity);
    if (!own) Release();
    AssignCString(text);
}

// Reserve(0) on capacity 0 allocates, so even an empty copy gets a 512-byte buffer of its own.
void EngineString::CopyConstruct(const EngineString& source) {
    if (&source == this) return;
    Release();
    Assign(source);
}

// n text bytes need n + 1 bytes with the terminator, so n equal to the capacity grows. The new
// size is the next step above n: 0 or 511 give 512, and 512 gives 1024.
void EngineString::Reserve(int n) {
    if (n < capacity) return;
    long long grown = static_cast<long long>(n / kGrowthStep) * kGrowthStep + kGrowthStep;
    if (grown > INT_MAX) OutOfMemory();
    int newCapacity = static_cast<int>(grown);
    char* fresh = new (std::nothrow) char[newCapacity];
    if (!fresh) OutOfMemory();
    // Every buffer ends in a NUL: only writers through GetBuffer can replace
    // it, and UpdateLength puts it back, so no scan for the terminator can
    // run past the buffer.
    fresh[newCapacity - 1] = '\0';
    if (!data || data == kSharedEmpty) {
        fresh[0] = '\0';
    } else {
        // Only the text up to its first NUL carries over. The new buffer is zeroed from there
        // through the stored length, so a length running past an embedded NUL still ends on zero
        // bytes.
        std::size_t used = strnlen(data, static_cast<std::size_t>(capacity));
        std::memcpy(fresh, data, used);
        std::size_t through = length > static_cast<int>(used) ? static_cast<std::size_t>(length) : used;
        std::memset(fresh + used, 0, through - used + 1);
        delete[] data;
    }
    data = fresh;
    capacity = newCapacity;
}

// Negative sizes reserve 0. The pointer stays valid until the buffer next grows.
char* EngineString::GetBuffer(int n) {
    Reserve(n > 0 ? n : 0);
    return data;
}

EngineString& EngineString::UpdateLength() {
    if (capacity <= 0 || !data || data == kSharedEmpty) {
        length = 0;
        return *this;
    }
    const void* nul = std::memchr(data, 0, static_cast<std::size_t>(capacity));
    if (nul) {
        length = static_cast<int>(static_cast<const char*>(nul) - data);
    } else {
        // A caller filled the whole buffer: keep the terminator inside it.
        data[capacity - 1] = '\0';
        length = capacity - 1;
    }
    return *this;
}

// An empty string never exposes its buffer, so neither a null pointer nor bytes written through
// GetBuffer before UpdateLength are read through it.
const char* EngineString::Chars() const { return length == 0 ? "" : data; }

// Bytes after an embedded NUL in the source become zeros, while the length stays n.
EngineString& EngineString::Assign(const EngineString& source) {
    if (&source == this) return *this;
    int n = source.length;
    Reserve(n);
    CopyLikeStrncpy(data, source.data, n);
    data[n] = '\0';
    length = n;
    return *this;
}

EngineString& EngineString::AssignCString(const char* text) {
    text = OrEmpty(text);
    int n = CheckedLength(std::strlen(text));
    // A text from this string's own buffer is shorter than the buffer, so
    // Reserve keeps the buffer and the move below stays inside it.
    Reserve(n);
    // memmove is used because a text from this string's own buffer may overlap its destination, as
    // in s = s.Chars() + 2.
    std::memmove(data, text, static_cast<std::size_t>(n));
    data[n] = '\0';
    length = n;
    return *this;
}

EngineString& EngineString::AssignCStringExact(const char* text) {
    if (!TryAssignCStringExact(text)) OutOfMemory();
    return *this;
}

// The old buffer is released only after the new one is filled, so on failure the string is
// unchanged. The capacity is exactly n + 1, not a 512 step.
bool EngineString::TryAssignCStringExact(const char* text) {
    text = OrEmpty(text);
    const std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(INT_MAX - kGrowthStep)) return false;
    // The text is copied before the old buffer goes: it may lie inside it.
    char* fresh = new (std::nothrow) char[n + 1];
    if (!fresh) return false;
    std::memcpy(fresh, text, n + 1);
    Release();
    data = fresh;
    capacity = static_cast<int>(n) + 1;
    length = static_cast<int>(n);
    return true;
}

// A text shorter than the capacity fits, and AssignCString's Reserve keeps the buffer. On the
// shared buffer (capacity 0) every text, even an empty one, takes the exact path.
bool EngineString::TryAssignCString(const char* text) {
    text = OrEmpty(text);
    if (std::strlen(text) >= static_cast<std::size_t>(capacity)) return TryAssignCStringExact(text);
    AssignCString(text);
    return true;
}

// Unlike AppendCString, this writes at the stored length rather than at the first NUL. Bytes after
// an embedded NUL in the source become zeros.
void EngineString::AppendBytes(const char* bytes, int count) {
    int old = length;
    int newLength = CheckedSum(old, count);
    Reserve(newLength);
    CopyLikeStrncpy(data + old, bytes, count);
    data[newLength] = '\0';
    length = newLength;
}

EngineString& EngineString::Append(const EngineString& other) {
    // Appending a string to itself goes through a copy, since Reserve may free the buffer being
    // read.
    if (&other == this) {
        EngineString copy(other);
        return Append(copy);
    }
    AppendBytes(other.data, other.length);
    return *this;
}

EngineString& EngineString::AppendCString(const char* text) {
    text = OrEmpty(text);
    // The same holds for a C string inside this buffer.
    if (PointsInto(text, data, capacity)) {
        EngineString copy(text);
        return AppendCString(copy.Chars());
    }
    int added = CheckedLength(std::strlen(text));
    int newLength = CheckedSum(length, added);
    Reserve(newLength);
    // Like strcat: the text goes to the first NUL, which for a text with an
    // embedded NUL lies before the stored length (never after it, whatever a
    // GetBuffer writer left behind the text).
    int at = static_cast<int>(strnlen(data, static_cast<std::size_t>(length)));
    std::memcpy(data + at, text, static_cast<std::size_t>(added));
    // Both the end of the appended text and the new stored length are terminated; the length grows
    // by the full count even when the text went in at an earlier NUL.
    data[at + added] = '\0';
    data[newLength] = '\0';
    length = newLength;
    return *this;
}

int EngineString::CharAt(int index) const {
    if (index < 0 || index >= length) return 0;
    return static_cast<unsigned char>(data[index]);
}

void EngineString::SetCharAt(int index, int value) {
    // Only bytes of the text itself: its terminator and the shared empty
    // buffer are never written.
    if (!data || data == kSharedEmpty || index < 0 || index >= length) return;
    // Only the low byte is kept: -1 stores 255, and 0x141 stores 0x41.
    data[index] = static_cast<char>(static_cast<unsigned>(value) & 0xFFu);
}

void EngineString::Truncate(int position) {
    // UpdateLength recounts to the first NUL, so a position past the text leaves the length alone:
    // on "hello", Truncate(2) gives length 2 and Truncate(10) keeps 5.
    if (!data || data == kSharedEmpty || position < 0 || position >= capacity) return;
    data[position] = '\0';
    UpdateLength();
}

void EngineString::StripControlTail() {
    // Bytes 0..31 are dropped; byte 127 and bytes above it stay, so "ab\r\n" becomes "ab".
    while (length > 0 && static_cast<unsigned char>(data[length - 1]) <= 31) {
        data[length - 1] = '\0';
        --length;
    }
}

namespace {
// Only the 26 bytes starting at `from` change. The scan stops at the first NUL even if the stored
// length goes on.
EngineString ChangeCase(const EngineString& source, char from, char to) {
    EngineString copy(source);
    for (int i = 0; i < copy.length && copy.data[i] != '\0'; ++i) {
        char c = copy.data[i];
        if (c >= from && c <= from + 25) copy.data[i] = static_cast<char>(c - from + to);
    }
    return copy;
}
}  // namespace

EngineString EngineString::LowerCase() const { return ChangeCase(*this, 'A', 'a'); }
EngineString EngineString::UpperCase() const { return ChangeCase(*this, 'a', 'A'); }

double EngineString::Equals(const EngineString& other) const {
    // Different stored lengths are unequal at once. Equal lengths then go to strcmp, which reads
    // only up to the first NUL.
    if (length != other.length) return 0.0;
    return std::strcmp(Chars(), other.Chars()) == 0 ? 1.0 : 0.0;
}

double EngineString::EqualsCString(const char* text) const {
    return std::strcmp(Chars(), OrEmpty(text)) == 0 ? 1.0 : 0.0;
}

int EngineString::Compare(const char* text) const { return std::strcmp(Chars(), OrEmpty(text)); }

EngineString ConcatStrings(const EngineString& a, const EngineString& b) {
    EngineString result(a);
    result.Append(b);
    return result;
}

EngineString ConcatCStringString(const char* a, const EngineString& b) {
    EngineString result(a);
    result.Append(b);
    return result;
}

EngineString ConcatStringCString(const EngineString& a, const char* b) {
    EngineString result(a);
    result.AppendCString(b);
    return result;
}

EngineString ConcatCStrings(const char* a, const char* b) {
    EngineString result(a);
    result.AppendCString(b);
    return result;
}

void BackslashesToSlashes(EngineString& path) {
    // Runs over the stored length, which is 0 on the shared buffer, so that buffer is never
    // written.
    for (int i = 0; i < path.length; ++i)
        if (path.data[i] == '\\') path.data[i] = '/';
}

EngineString CharToString(double code) {
    std::uint32_t k = 0;
    // Codes below 1, including NaN (which fails both tests), give 0, and codes of 2^32 and above
    // clamp. Only the low byte is kept: 65.7 gives byte 65, while 256 gives byte 0 and so the
    // empty string.
    if (code >= 4294967296.0) k = 0xFFFFFFFFu;
    else if (code >= 1.0) k = static_cast<std::uint32_t>(code);
    char text[2] = {static_cast<char>(k & 0xFFu), '\0'};
    if (text[0] == '\0') return EngineString();
    return EngineString(text);
}

double FirstCharCode(const EngineString& text) { return text.CharAt(0); }

double StringToNumber(const EngineString& text) { return std::strtod(text.Chars(), nullptr); }

// An empty set finds nothing, and a null text gives null.
const char* FindFirstOf(const char* text, const char* set) {
    if (!text) return nullptr;
    set = OrEmpty(set);
    for (const char* p = text; *p; ++p)
        for (const char* s = set; *s; ++s)
            if (*p == *s) return p;
    return nullptr;
}

// With an empty set, the first byte of a non-empty text is returned at once.
const char* FindFirstNotOf(const char* text, const char* set) {
    if (!text) return nullptr;
    set = OrEmpty(set);
    for (const char* p = text; *p; ++p) {
        const char* s = set;
        while (*s && *s != *p) ++s;
        if (!*s) return p;
    }
    return nullptr;
}

namespace {
const char* TextOf(const EngineString& s) { return s.Chars(); }
const char* TextOf(const char* s) { return OrEmpty(s); }
}  // namespace

#define QOR_TEXT_RELATION(Name, op)                                                            \
    double Name(const EngineString& a, const EngineString& b) {                                 \
        return std::strcmp(TextOf(a), TextOf(b)) op 0 ? 1.0 : 0.0;                              \
    }                                                                                           \
    double Name(const char* a, const EngineString& b) {                                         \
        return std::strcmp(TextOf(a), TextOf(b)) op 0 ? 1.0 : 0.0;                              \
    }                                                                                           \
    double Name(const EngineString& a, const char* b) {                                         \
        return std::strcmp(TextOf(a), TextOf(b)) op 0 ? 1.0 : 0.0;                              \
    }                                                                                           \
    double Name(const char* a, const char* b) { return std::strcmp(TextOf(a), TextOf(b)) op 0 ? 1.0 : 0.0; }
// Equal is not made by the macro. Its forms with a string on the left go through Equals and
// EqualsCString, so only the two-string form also compares stored lengths.
QOR_TEXT_RELATION(NotEqual, !=)
QOR_TEXT_RELATION(Less, <)
QOR_TEXT_RELATION(Greater, >)
QOR_TEXT_RELATION(LessOrEqual, <=)
QOR_TEXT_RELATION(GreaterOrEqual, >=)
#undef QOR_TEXT_RELATION

double Equal(const EngineString& a, const EngineString& b) { return a.Equals(b); }
double Equal(const char* a, const EngineString& b) { return std::strcmp(TextOf(a), TextOf(b)) == 0 ? 1.0 : 0.0; }
double Equal(const EngineString& a, const char* b) { return a.EqualsCString(b); }
double Equal(const char* a, const char* b) { return std::strcmp(TextOf(a), TextOf(b)) == 0 ? 1.0 : 0.0; }
