/*
 * Tests the engine's text type: empty strings sharing one buffer until they are written, buffers
 * growing in steps of 512 bytes, assignments whose source is the string's own text, bounds-checked
 * character access, conversions and comparisons that answer 1.0 or 0.0, and how running out of
 * heap ends the process. Several tests read the data, length and capacity fields directly to check
 * the buffer rules.
 */
#include "core/engine_string.h"

#include <gtest/gtest.h>

#include <string>

#include "support/allocation_meter.h"

namespace {
std::string Text(const EngineString& s) { return std::string(s.Chars()); }
}  // namespace

TEST(EngineString, EmptyStringsShareOneBufferUntilTheyGetText) {
    EngineString a, b;
    EXPECT_EQ(a.data, b.data);
    EXPECT_TRUE(a.UsesSharedBuffer());
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.length, 0);
    EXPECT_STREQ(a.Chars(), "");

    EngineString fromEmpty("");
    EXPECT_EQ(fromEmpty.length, 0);
    // Any text, even an empty one, gives the string its own 512-byte buffer.
    EXPECT_EQ(fromEmpty.capacity, 512);
    EXPECT_FALSE(fromEmpty.UsesSharedBuffer());

    EngineString copyOfEmpty(a);
    EXPECT_EQ(copyOfEmpty.capacity, 512);  // copies always own their buffer
}

TEST(EngineString, BuffersGrowInStepsOf512) {
    struct Case { int reserve, capacity; };
    // Capacity is the requested length plus one for the terminator, rounded up to 512: 511 fits in
    // 512, 512 needs 1024, and 1500 needs 1536.
    for (Case c : {Case{0, 512}, Case{511, 512}, Case{512, 1024}, Case{1023, 1024}, Case{1500, 1536}}) {
        EngineString s;
        s.Reserve(c.reserve);
        EXPECT_EQ(s.capacity, c.capacity) << c.reserve;
    }
    EngineString s(std::string(511, 'x').c_str());
    EXPECT_EQ(s.capacity, 512);
    s.AppendCString("y");
    // 511 characters plus the terminator fill a 512-byte buffer, so one more character grows it to
    // 1024.
    EXPECT_EQ(s.capacity, 1024);
    EXPECT_EQ(s.length, 512);
    EXPECT_EQ(Text(s), std::string(511, 'x') + "y");

    EngineString exact;
    exact.AssignCStringExact("abc");
    // The exact form sizes the buffer to the text plus its terminator, which is 4 for "abc"; the
    // next growth returns to 512-byte steps.
    EXPECT_EQ(exact.capacity, 4);
    exact.AppendCString("d");
    EXPECT_EQ(exact.capacity, 512);
    EXPECT_EQ(Text(exact), "abcd");
}

TEST(EngineString, AssignAndAppendCopyTheText) {
    EngineString a("hello"), b(" world");
    a.Append(b);
    EXPECT_EQ(Text(a), "hello world");
    EXPECT_EQ(a.length, 11);
    a.Assign(b);
    EXPECT_EQ(Text(a), " world");
    a.AssignCString("x");
    EXPECT_EQ(a.length, 1);
    a = b;
    EXPECT_NE(a.data, b.data);
    EXPECT_EQ(Text(a), " world");

    EXPECT_EQ(Text(ConcatStrings(EngineString("ab"), EngineString("cd"))), "abcd");
    EXPECT_EQ(Text(ConcatCStringString("ab", EngineString("cd"))), "abcd");
    EXPECT_EQ(Text(ConcatStringCString(EngineString("ab"), "cd")), "abcd");
    EXPECT_EQ(Text(ConcatCStrings("ab", "")), "ab");
    EXPECT_EQ(Text(ConcatStrings(EngineString(), EngineString())), "");
}

TEST(EngineString, OwnTextAsSourceIsSafe) {
    EngineString s("command line ");
    char* before = s.data;
    s.AssignCString(s.Chars());
    EXPECT_EQ(Text(s), "command line ");
    EXPECT_EQ(s.data, before);
    s.AssignCString(s.Chars() + 8);
    EXPECT_EQ(Text(s), "line ");
    // Appending the string to itself, or a suffix of itself, reads text that the write overlaps,
    // yet the result is still whole.
    s.Append(s);
    EXPECT_EQ(Text(s), "line line ");
    s.AppendCString(s.Chars() + 5);
    EXPECT_EQ(Text(s), "line line line ");
    s.AssignCStringExact(s.Chars() + 10);
    EXPECT_EQ(Text(s), "line ");
}

TEST(EngineString, EmbeddedNulKeepsStoredLengthsInByteCopies) {
    EngineString s("abc");
    s.SetCharAt(1, 0);
    EXPECT_EQ(s.length, 3);
    EngineString copy(s);
    EXPECT_EQ(copy.length, 3);
    EXPECT_EQ(copy.CharAt(2), 0);  // strncpy: the bytes after the NUL become NUL
    EngineString appended("x");
    appended.Append(s);
    EXPECT_EQ(appended.length, 4);
    // UpdateLength recounts up to the first NUL, so the NUL at index 1 gives a length of 1.
    s.UpdateLength();
    EXPECT_EQ(s.length, 1);
}

TEST(EngineString, GetBufferThenUpdateLength) {
    EngineString s;
    // GetBuffer hands out the writable buffer with room for the 20 characters; the stored length
    // is only recounted by UpdateLength.
    char* buffer = s.GetBuffer(20);
    std::snprintf(buffer, 21, "%s", "typed text");
    s.UpdateLength();
    EXPECT_EQ(s.length, 10);
    EXPECT_EQ(Text(s), "typed text");

    // A buffer filled to the last byte keeps its terminator inside it.
    char* full = s.GetBuffer(0);
    for (int i = 0; i < s.capacity; ++i) full[i] = 'z';
    s.UpdateLength();
    EXPECT_EQ(s.length, s.capacity - 1);
    EXPECT_EQ(s.data[s.capacity - 1], '\0');
}

TEST(EngineString, CharacterAccessStaysInsideTheText) {
    EngineString s("ab");
    EXPECT_EQ(s.CharAt(0), 'a');
    EXPECT_EQ(s.CharAt(2), 0);
    EXPECT_EQ(s.CharAt(-1), 0);
    EXPECT_EQ(s.CharAt(100000), 0);
    s.SetCharAt(1, 0x1FF);  // the low byte
    EXPECT_EQ(s.CharAt(1), 0xFF);
    // Writes outside indices 0 through length - 1 are dropped, so the length stays 2 and the
    // terminator stays in place.
    s.SetCharAt(-1, 'q');
    s.SetCharAt(2, 'q');  // the terminator is not text
    s.SetCharAt(1 << 20, 'q');
    EXPECT_EQ(s.length, 2);
    EXPECT_EQ(s.data[2], '\0');

    EngineString empty;
    // On an empty string every index is outside the text, so the write never reaches the buffer
    // that other empty strings read.
    empty.SetCharAt(0, 'x');
    empty.Truncate(0);
    EXPECT_STREQ(empty.Chars(), "");
    EXPECT_TRUE(empty.UsesSharedBuffer());
    EngineString other;
    EXPECT_STREQ(other.data, "");  // the shared buffer was never written
}

TEST(EngineString, TruncateRecountsAndIgnoresPositionsOutsideTheBuffer) {
    EngineString s("hello");
    s.Truncate(4);
    EXPECT_EQ(Text(s), "hell");
    s.Truncate(10);  // past the text: nothing to cut
    EXPECT_EQ(Text(s), "hell");
    // A negative position and a position at the capacity lie outside the buffer and change
    // nothing.
    s.Truncate(-1);
    s.Truncate(s.capacity);
    EXPECT_EQ(Text(s), "hell");
    s.Truncate(0);
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.capacity, 512);
}

TEST(EngineString, StripControlTail) {
    struct Case { const char* in; const char* out; };
    // Trailing bytes below 0x20 are stripped, while a space and bytes from 0x80 up are kept.
    for (Case c : {Case{"ab\r\n", "ab"}, Case{"\t\n", ""}, Case{"ab ", "ab "}, Case{"a\x01\x1f", "a"},
                   Case{"a\x80", "a\x80"}, Case{"", ""}}) {
        EngineString s(c.in);
        s.StripControlTail();
        EXPECT_EQ(Text(s), c.out) << c.in;
        EXPECT_EQ(s.length, static_cast<int>(std::string(c.out).size()));
    }
}

TEST(EngineString, CaseConversionTouchesOnlyAsciiLetters) {
    EngineString s("AbC-\xC4z");
    // LowerCase and UpperCase return new strings and leave the source unchanged, and the byte 0xC4
    // is untouched.
    EXPECT_EQ(Text(s.LowerCase()), "abc-\xC4z");
    EXPECT_EQ(Text(s.UpperCase()), "ABC-\xC4Z");
    EXPECT_EQ(Text(s), "AbC-\xC4z");
    EXPECT_EQ(Text(EngineString("@[`{").LowerCase()), "@[`{");
    EXPECT_EQ(Text(EngineString("@[`{").UpperCase()), "@[`{");
}

TEST(EngineString, RelationsFollowUnsignedStrcmp) {
    EngineString abc("abc"), abd("abd");
    // Relations answer 1.0 or 0.0 as numbers and accept engine strings and C strings on either
    // side.
    EXPECT_EQ(Less(abc, abd), 1.0);
    EXPECT_EQ(Greater(abc, abd), 0.0);
    EXPECT_EQ(NotEqual(abc, abd), 1.0);
    EXPECT_EQ(LessOrEqual(abc, "abc"), 1.0);
    EXPECT_EQ(GreaterOrEqual("abd", abc), 1.0);
    EXPECT_EQ(Equal("", ""), 1.0);
    EXPECT_EQ(Equal(EngineString(), ""), 1.0);
    EXPECT_EQ(Equal(EngineString(), EngineString("")), 1.0);
    EXPECT_EQ(Greater("\xE9", "z"), 1.0);  // bytes 128..255 after ASCII
    EXPECT_EQ(abc.EqualsCString("abc"), 1.0);
    EXPECT_EQ(abc.EqualsCString("ab"), 0.0);
    EXPECT_LT(abc.Compare("abd"), 0);
    EXPECT_EQ(abc.Compare("abc"), 0);
}

TEST(EngineString, EqualsComparesStoredLengthsFirst) {
    EngineString a("ab"), b("ab");
    EXPECT_EQ(a.Equals(b), 1.0);
    // Equals checks the stored lengths before any bytes, so a length mismatch alone makes the
    // strings unequal.
    b.length = 5;  // same visible text, different stored length
    EXPECT_EQ(a.Equals(b), 0.0);
    b.length = 2;
}

TEST(EngineString, SmallConversions) {
    EXPECT_EQ(Text(CharToString(65)), "A");
    // Only the low byte of the code is kept (321 - 256 = 65) and fractions are truncated; zero and
    // negative codes give the empty text.
    EXPECT_EQ(Text(CharToString(321)), "A");
    EXPECT_EQ(Text(CharToString(65.9)), "A");
    EXPECT_EQ(CharToString(0).length, 0);
    EXPECT_EQ(CharToString(-5).length, 0);
    EXPECT_EQ(Text(CharToString(1e12)), "\xFF");  // saturates at 0xFFFFFFFF
    // The first byte is read unsigned, so 0xE9 is 233 rather than a negative number.
    EXPECT_EQ(FirstCharCode(EngineString("\xE9t\xE9")), 233.0);
    EXPECT_EQ(FirstCharCode(EngineString()), 0.0);
    // Leading spaces are skipped and parsing stops at the first byte that is not part of the
    // number; text with no number gives 0.
    EXPECT_EQ(StringToNumber(EngineString("  12.5abc")), 12.5);
    EXPECT_EQ(StringToNumber(EngineString("abc")), 0.0);
    EXPECT_EQ(StringToNumber(EngineString()), 0.0);
    EXPECT_EQ(EngineString("abc").LengthAsNumber(), 3.0);

    EngineString path("a\\b\\c");
    BackslashesToSlashes(path);
    EXPECT_EQ(Text(path), "a/b/c");
    EngineString empty;
    BackslashesToSlashes(empty);
    EXPECT_TRUE(empty.UsesSharedBuffer());
}

TEST(EngineString, CharacterSets) {
    const char* hello = "hello";
    EXPECT_EQ(FindFirstOf(hello, "lo"), hello + 2);
    EXPECT_EQ(FindFirstOf(hello, "xyz"), nullptr);
    EXPECT_EQ(FindFirstOf("", "lo"), nullptr);
    EXPECT_EQ(FindFirstNotOf(hello, "he"), hello + 2);
    EXPECT_EQ(FindFirstNotOf(hello, "ehlo"), nullptr);
    // With an empty set every character is outside it, so the first one is the answer; a set
    // covering the whole text gives null.
    EXPECT_EQ(FindFirstNotOf(hello, ""), hello);
}

TEST(EngineString, MovingHandsTheBufferOver) {
    EngineString a("moved");
    char* buffer = a.data;
    EngineString b(std::move(a));
    EXPECT_EQ(b.data, buffer);
    EXPECT_TRUE(a.UsesSharedBuffer());
    EXPECT_EQ(a.length, 0);
}

// A text that finds no memory ends the process with the text type's own
// line, whichever way it asks (a buffer that grows, an exact one); only
// TryAssignCStringExact answers false instead, leaving the string as it was.
// The line is the first the process prints on standard error; an emulator
// may add its own about the signal after it.
TEST(EngineStringDeathTest, NoMemoryEndsTheProcessWithItsLine) {
    // 600 characters exceed the 512-byte buffer that "kept" holds, so each assignment below has to
    // ask the heap for more.
    const std::string text(600, 't');
    struct Case {
        const char* what;
        void (*assign)(EngineString&, const char*);
    } cases[] = {
        {"growing", [](EngineString& s, const char* t) { s.AssignCString(t); }},
        {"exact", [](EngineString& s, const char* t) { s.AssignCStringExact(t); }},
    };
    for (const Case& c : cases) {
        // A cap of 0 refuses every request inside the block, and the message is matched from the
        // very start of standard error.
        EXPECT_DEATH(
            {
                EngineString s;
                AllocationMeter meter(0);
                c.assign(s, text.c_str());
            },
            "^EngineString: out of memory\n")
            << c.what;
    }
    EngineString kept("kept");
    {
        AllocationMeter meter(0);
        EXPECT_FALSE(kept.TryAssignCStringExact(text.c_str()));
    }
    EXPECT_STREQ(kept.Chars(), "kept");
    EXPECT_EQ(kept.capacity, 512);
    EXPECT_TRUE(kept.TryAssignCStringExact(text.c_str()));
    EXPECT_EQ(Text(kept), text);
    // With the heap back, the exact buffer is 600 + 1 = 601 bytes.
    EXPECT_EQ(kept.capacity, 601);
}
