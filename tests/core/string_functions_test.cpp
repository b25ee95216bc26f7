/*
 * Checks the engine's string helpers (searching, taking a middle part, replacing every match,
 * splitting on a set of delimiter characters) against tables of cases, comparing results as
 * std::string through Text. The table tests also check that the caller's text comes back
 * unchanged. The split tests hand in a StringArray that already holds a stale entry, so they show
 * the split sets the array to exactly its field count. One test refuses each allocation in turn to
 * show a split gives all its fields or none.
 */
#include "core/string_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/each_refusal.h"

namespace {
// The std::string is built from a C string, so it stops at the first NUL and a part cut short by
// an embedded NUL compares by its visible text.
std::string Text(const EngineString& s) { return std::string(s.Chars()); }
}  // namespace

TEST(StringFunctions, FindString) {
    EngineString hello("hello");
    // Results are zero-based positions, so "lo" in "hello" is 3, and -1 means not found.
    EXPECT_EQ(FindString("hello", "lo"), 3);
    EXPECT_EQ(FindString(hello, "xyz"), -1);
    // An empty needle is found at 0 even in empty text, while a non-empty needle in empty text, or
    // a needle longer than the text, gives -1.
    EXPECT_EQ(FindString("hello", EngineString()), 0);
    EXPECT_EQ(FindString(EngineString(), ""), 0);
    EXPECT_EQ(FindString(hello, EngineString("l")), 2);
    EXPECT_EQ(FindString("lo", EngineString("hello")), -1);
    EXPECT_EQ(FindString(EngineString(), EngineString("a")), -1);
}

TEST(StringFunctions, MidString) {
    // start and count are doubles, so the table covers fractions, negatives and values far past
    // int range: a negative start or count, or a start at or past the end, gives the empty text, a
    // count of 0.5 gives nothing, and a count of 1e300 is cut to the tail.
    struct Case { const char* text; double start, count; const char* result; };
    const Case cases[] = {
        {"hello", 1, 3, "ell"}, {"hello", 3, 10, "lo"}, {"hello", 5, 1, ""}, {"hello", -1, 3, ""},
        {"hello", 0, 0.5, ""}, {"abcde", 1.5, 10, "bcd"}, {"hello", 6, 1, ""}, {"hello", 0, -2, ""},
        {"hello", 0, 1e300, "hello"}, {"hello", 2, 1e300, "llo"}, {"", 0, 3, ""}, {"hello", 1e300, 1, ""},
        {"hello", -1e300, 1e300, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(MidString(EngineString(c.text), c.start, c.count)), c.result)
            << c.text << " " << c.start << " " << c.count;
    EngineString withNul("abcdef");
    // Index 3 becomes 0 inside the six characters, so the four characters asked for from index 1
    // meet it after two.
    withNul.SetCharAt(3, 0);
    EngineString part = MidString(withNul, 1, 4);
    EXPECT_EQ(part.length, 2);  // the part ends at its first NUL
    EXPECT_EQ(Text(part), "bc");
}

TEST(StringFunctions, ReplaceAll) {
    struct Case { const char* text; const char* search; const char* replacement; const char* result; };
    // Matches are taken left to right without rescanning inserted text: "aaa" with a to bb gives
    // six b's, and "aaaa" with aa to a matches twice without overlap.
    const Case cases[] = {
        {"aaa", "a", "bb", "bbbbbb"}, {"aabb", "ab", "", "ab"}, {"", "cat", "dog", ""},
        {"the cat sat", "cat", "dog", "the dog sat"}, {"abcabc", "bc", "X", "aXaX"},
        {"xyz", "q", "r", "xyz"}, {"aaaa", "aa", "a", "aa"},
        {"keep", "", "x", "keep"},  // an empty search changes nothing
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EngineString text(c.text);
        EXPECT_EQ(Text(ReplaceAll(text, EngineString(c.search), EngineString(c.replacement))), c.result)
            << c.text << " / " << c.search << " / " << c.replacement;
        EXPECT_EQ(Text(text), c.text);  // the caller's text is unchanged
    }
    // A replacement of equal length must also leave the length field at 5, not just the visible
    // characters.
    EngineString same = ReplaceAll(EngineString("a-b-c"), EngineString("-"), EngineString("+"));
    EXPECT_EQ(Text(same), "a+b+c");
    EXPECT_EQ(same.length, 5);
}

TEST(StringFunctions, SplitString) {
    struct Case { const char* text; const char* delimiters; std::vector<std::string> fields; };
    // Each delimiter string is a set of single characters, and an empty set leaves the text as one
    // field; the empty-field cases pin exact counts, so "a|b||" gives three fields and "a|b|||"
    // four.
    const Case cases[] = {
        {"a|b|c", "|", {"a", "b", "c"}}, {"||a||b", "|", {"a", "b"}}, {"a|b||", "|", {"a", "b", ""}},
        {"a|b|", "|", {"a", "b"}}, {"|", "|", {""}}, {"", "|", {}}, {"a| b", "| ", {"a", "b"}},
        {"a|b", "", {"a|b"}}, {"|||", "|", {"", "", ""}}, {"one", ",", {"one"}},
        {"a,b;c", ",;", {"a", "b", "c"}}, {"a|b|||", "|", {"a", "b", "", ""}},
    };
    for (const Case& c : cases) {
        EngineString text(c.text);
        StringArray fields;
        // Nine slots with text in the last one: a split that kept the old size or left old entries
        // would fail the size0 check.
        fields.Dimension(9);
        fields.At(8)->AssignCString("stale");
        double n = SplitString(text, fields, EngineString(c.delimiters));
        // The double count must match the expected size; ASSERT stops the test before fields that
        // may not exist are read.
        ASSERT_EQ(n, static_cast<double>(c.fields.size())) << c.text;
        EXPECT_EQ(fields.size0, static_cast<int>(c.fields.size())) << c.text;
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(Text(*fields.At(static_cast<int>(i))), c.fields[i]) << c.text << " field " << i;
        EXPECT_EQ(Text(text), c.text);
    }
}

// A split that finds no room for a field's place gives no field, as the
// empty text, never a list short of one: with each request refused in turn
// the answer is whole or nothing. A refused text or array of texts may end
// the program by its own rule.
TEST(StringFunctions, SplitWithARefusedRequestGivesAllFieldsOrNone) {
    const EngineString text("first|second|third"), delimiters("|");
    StringArray fields;
    double n = -1;
    const auto split = [&] { n = SplitString(text, fields, delimiters); };
    // Each refused run counts as FAILED when the split returned 0 and left no fields, WHOLE when
    // all three fields came out, and WRONG for any partial result.
    const auto judge = [&] {
        if (n == 0 && fields.size0 == 0) return RefusedAnswer::FAILED;
        if (n != 3 || fields.size0 != 3 || Text(*fields.At(0)) != "first" || Text(*fields.At(2)) != "third")
            return RefusedAnswer::WRONG;
        return RefusedAnswer::WHOLE;
    };
    const EachRefusalOutcome outcome = RefuseEachRequest(split, judge);
    EXPECT_EQ(outcome.wrong, 0) << Describe(outcome);
    EXPECT_GT(outcome.failed, 0) << Describe(outcome);
    // No refused run may give a partial list, at least one must fail outright, and nothing may
    // fall outside those outcomes.
    EXPECT_EQ(outcome.other, 0) << Describe(outcome);
}

TEST(StringFunctions, SplitManyFields) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += std::to_string(i) + ",";
    StringArray fields;
    EXPECT_EQ(SplitString(EngineString(text.c_str()), fields, EngineString(",")), 1000);
    EXPECT_EQ(Text(*fields.At(999)), "999");
    // 1000 fields leave a capacity of 1024, and the trailing comma adds no 1001st field.
    EXPECT_EQ(fields.capacity, 1024);
}
