// EngineString: the engine's one text type.
//
// Texts are byte strings without an encoding; comparisons are the unsigned
// byte-wise order of strcmp. Truth values come back as the doubles 1.0 / 0.0,
// like every number generated code sees.
//
// Storage rule: buffers grow in steps of 512 bytes and always hold the text
// followed by a NUL. Every empty string shares one static read-only buffer
// (capacity 0) until it receives text, so thousands of empty array elements
// cost no allocation. Copies always get a buffer of their own.
//
// Out of memory: a string that finds no memory for its text ends the
// process at once ("EngineString: out of memory" on standard error, then
// std::abort), as the console's runtime did; no method throws. Only
// TryAssignCStringExact and TryAssignCString answer instead (false): the
// loaders use them, so that a file too large for the heap fails its load as
// one that cannot be read.
#pragma once

class EngineString {
public:
    char* data;
    int capacity;  // 0 for the shared empty buffer
    int length;    // text bytes, the terminator not counted

    // Construction, destruction and storage.
    EngineString();
    EngineString(const char* text);  // ConstructFromCString
    EngineString(const EngineString& other);  // CopyConstruct
    // Moving hands the buffer over and leaves the source on the shared buffer.
    EngineString(EngineString&& other) noexcept;
    EngineString& operator=(const EngineString& other) { return Assign(other); }
    EngineString& operator=(EngineString&& other) noexcept;
    EngineString& operator=(const char* text) { return AssignCString(text); }
    ~EngineString();

    // These restart the string from empty (releasing any buffer it had).
    void ConstructFromCString(const char* text);
    void CopyConstruct(const EngineString& source);
    void ConstructFromInteger(int value);  // "%d"

    void Reserve(int n);           // room for n text bytes plus the terminator
    char* GetBuffer(int n);        // Reserve(n), then the writable buffer
    EngineString& UpdateLength();  // recount up to the first NUL
    const char* Chars() const;
    int Length() const { return length; }
    double LengthAsNumber() const { return static_cast<double>(static_cast<unsigned>(length)); }

    // Assignment and appending; each returns the string itself.
    EngineString& Assign(const EngineString& source);
    EngineString& AssignCString(const char* text);
    EngineString& AssignCStringExact(const char* text);  // capacity = length + 1
    // AssignCStringExact for the loaders: false, with the string left as it
    // was, when there is no memory for the text.
    bool TryAssignCStringExact(const char* text);
    // AssignCString for the loaders: a text that fits the buffer takes it
    // without memory, a longer one is TryAssignCStringExact.
    bool TryAssignCString(const char* text);
    EngineString& Append(const EngineString& other);
    EngineString& AppendCString(const char* text);

    // Number text (core/number_text.h has the free functions).
    EngineString& AssignNumber(double value);
    EngineString& AssignFloat(float value);
    EngineString& AssignInteger(int value);
    EngineString& AppendNumber(double value);
    EngineString& AppendFloat(float value);
    EngineString& AppendInteger(int value);

    // Characters and case.
    int CharAt(int index) const;           // 0..255; 0 outside the text
    void SetCharAt(int index, int value);  // ignored outside the text
    void Truncate(int position);           // ignored outside the buffer
    void StripControlTail();               // drops trailing bytes 0..31
    EngineString LowerCase() const;
    EngineString UpperCase() const;

    // Comparisons.
    double Equals(const EngineString& other) const;  // lengths first
    double EqualsCString(const char* text) const;
    int Compare(const char* text) const;  // plain strcmp

    bool UsesSharedBuffer() const;

private:
    void Release();
    void AppendBytes(const char* bytes, int count);  // at the stored length
};

// Concatenations of two texts, each a new string.
EngineString ConcatStrings(const EngineString& a, const EngineString& b);
EngineString ConcatCStringString(const char* a, const EngineString& b);
EngineString ConcatStringCString(const EngineString& a, const char* b);
EngineString ConcatCStrings(const char* a, const char* b);

void BackslashesToSlashes(EngineString& path);
EngineString CharToString(double code);
double FirstCharCode(const EngineString& text);
double StringToNumber(const EngineString& text);  // strtod; 0.0 when no number
const char* FindFirstOf(const char* text, const char* set);
const char* FindFirstNotOf(const char* text, const char* set);
// EqualsCString as a truth value, for C++ callers (state words and the like).
inline bool TextIs(const EngineString& text, const char* literal) { return text.EqualsCString(literal) == 1; }

// Relations between two texts: 1.0 when strcmp(left, right) relates to 0 so.
// (core/number_text.h adds the overloads with a number on one side.)
#define QOR_TEXT_RELATION(Name)                                  \
    double Name(const EngineString& a, const EngineString& b);   \
    double Name(const char* a, const EngineString& b);           \
    double Name(const EngineString& a, const char* b);           \
    double Name(const char* a, const char* b);
QOR_TEXT_RELATION(Equal)
QOR_TEXT_RELATION(NotEqual)
QOR_TEXT_RELATION(Less)
QOR_TEXT_RELATION(Greater)
QOR_TEXT_RELATION(LessOrEqual)
QOR_TEXT_RELATION(GreaterOrEqual)
#undef QOR_TEXT_RELATION
