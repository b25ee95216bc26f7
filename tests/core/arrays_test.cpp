/*
 * Tests the engine's number, text and record arrays: how dimensioning sets sizes and capacity,
 * when elements live in the inline buffer or on the heap, how a smaller dimension reuses and
 * clears its block, how redimensioning keeps the overlap, and which index or size ends the program
 * with which code. Sizes are truncated toward zero, and dimension zero varies fastest in memory.
 */
#include "core/arrays.h"

#include <gtest/gtest.h>

#include <string>

#include "support/program_end_expect.h"

TEST(NumberArray, OneDimensionInline) {
    NumberArray a;
    a.Dimension(10);
    EXPECT_EQ(a.dimensionCount, 1);
    EXPECT_EQ(a.size0, 10);
    // Capacity is the element count plus one, rounded up to a multiple of 8: 10 elements need 11
    // slots, which round up to 16, and 100 elements round up to 104.
    EXPECT_EQ(a.capacity, 16);
    EXPECT_TRUE(a.UsesInlineBuffer());
    EXPECT_EQ(*a.At(9), 0.0);
    *a.At(3) = 2.5;
    EXPECT_EQ(a.data[3], 2.5);
}

TEST(NumberArray, TwoDimensionsDimensionZeroFastest) {
    NumberArray a;
    a.Dimension(5, 3);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.stride1, 5);
    EXPECT_EQ(a.dimensionCount, 2);
    // Element (i0, i1) sits at i0 + i1 * stride1, so (4, 2) is 4 + 2 * 5 = 14, the last of the 15
    // elements.
    EXPECT_EQ(a.At(4, 2) - a.data, 14);
    EXPECT_EQ(a.At(1, 2, 0, 0) - a.data, 11);
}

TEST(NumberArray, CapacitiesAndStorage) {
    struct Case { double s0, s1; int capacity; bool inlined; int size0; };
    // Each case gives the two sizes, then the capacity, whether the inline buffer holds the
    // elements, and the truncated size0. Up to 16 slots stay inline, but 17 elements need 24 and
    // move to the heap. 4.9 by 2.5 truncates to 4 by 2, which is 8 elements and a capacity of 16.
    const Case cases[] = {
        {17, 0, 24, false, 17}, {0.5, 0, 8, true, 0}, {8, 0, 16, true, 8}, {16, 0, 24, false, 16},
        {64, 0, 72, false, 64}, {0, 0, 8, true, 0}, {-4, 0, 8, true, 0}, {4.9, 2.5, 16, true, 4},
    };
    for (const Case& c : cases) {
        NumberArray a;
        a.Dimension(c.s0, c.s1);
        EXPECT_EQ(a.capacity, c.capacity) << c.s0;
        EXPECT_EQ(a.UsesInlineBuffer(), c.inlined) << c.s0;
        EXPECT_EQ(a.size0, c.size0) << c.s0;
    }
}

TEST(NumberArray, DimensioningSmallerKeepsAndClearsTheBlock) {
    NumberArray a;
    a.Dimension(100);
    double* block = a.data;
    EXPECT_EQ(a.capacity, 104);
    for (int i = 0; i < 100; ++i) *a.At(i) = i + 1;
    a.data[103] = 9;  // beyond the elements, still storage
    // A smaller count reuses the 104-slot block instead of allocating, but zeroes all of it,
    // including slot 103 past the old elements.
    a.Dimension(10);
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.capacity, 104);
    for (int i = 0; i < 104; ++i) ASSERT_EQ(a.data[i], 0.0) << i;
    a.Dimension(0);  // no elements: storage replaced
    EXPECT_TRUE(a.UsesInlineBuffer());
    EXPECT_EQ(a.capacity, 8);
}

TEST(NumberArray, SizeZeroMiddleDimensionsNeverAlias) {
    NumberArray a;
    // A size-0 middle dimension still strides as if it held one index, so dimension 2 steps by 5
    // and (4, 0, 2) lands at 14, inside the capacity.
    a.Dimension(5, 0, 3);
    EXPECT_EQ(a.dimensionCount, 3);
    EXPECT_NE(a.At(2, 0, 1), a.At(2, 0, 0));
    EXPECT_NE(a.At(2, 0, 2), a.At(2, 0, 1));
    EXPECT_LT(a.At(4, 0, 2) - a.data, a.capacity);
}

TEST(NumberArray, DimensionSize) {
    NumberArray a;
    a.Dimension(6);
    EXPECT_EQ(a.DimensionSize(0), 6);
    EXPECT_EQ(a.DimensionSize(1), 0);
    EXPECT_EQ(a.DimensionSize(7), 0);
    EXPECT_EQ(a.DimensionSize(-1), 0);
    EXPECT_EQ(a.DimensionSize(0.9), 6);
    a.Dimension(2, 3, 4, 5);
    EXPECT_EQ(a.DimensionSize(3), 5);
    EXPECT_EQ(a.dimensionCount, 4);
}

TEST(NumberArray, SetFromListAndCopy) {
    const double values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    NumberArray a;
    a.SetFromList(20, values);
    EXPECT_EQ(a.size0, 20);
    EXPECT_EQ(*a.At(19), 20);

    NumberArray b;
    b.CopyFrom(a);
    EXPECT_NE(b.data, a.data);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(*b.At(i), values[i]);
    b.CopyFrom(b);
    EXPECT_EQ(*b.At(5), 6);

    NumberArray small;
    small.SetFromList(3, values);
    NumberArray c(small);
    EXPECT_TRUE(c.UsesInlineBuffer());
    EXPECT_EQ(*c.At(2), 3);
    c = a;
    EXPECT_EQ(*c.At(19), 20);
}

TEST(NumberArray, RedimensionKeepsTheOverlap) {
    NumberArray a;
    a.Dimension(3, 3);
    for (int i1 = 0; i1 < 3; ++i1)
        for (int i0 = 0; i0 < 3; ++i0) *a.At(i0, i1) = 1 + i0 + 3 * i1;
    // Redimension keeps each element whose indices fit both shapes at the same indices, not at the
    // same offset. For example, (1, 1) with value 5 moves from offset 4 to offset 3 as stride1
    // drops from 3 to 2, and new positions read 0.
    a.Redimension(2, 4);
    EXPECT_EQ(a.size0, 2);
    EXPECT_EQ(a.size1, 4);
    for (int i1 = 0; i1 < 3; ++i1)
        for (int i0 = 0; i0 < 2; ++i0) EXPECT_EQ(*a.At(i0, i1), 1 + i0 + 3 * i1) << i0 << "," << i1;
    EXPECT_EQ(*a.At(0, 3), 0);
    EXPECT_EQ(*a.At(1, 3), 0);
}

TEST(NumberArray, RedimensionOnTheHeapTakesTheNewBlock) {
    NumberArray a;
    a.Dimension(40);
    for (int i = 0; i < 40; ++i) *a.At(i) = i;
    a.Redimension(50, 2);  // one dimension to two: old elements at (i, 0)
    EXPECT_FALSE(a.UsesInlineBuffer());
    EXPECT_EQ(a.capacity, 104);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(*a.At(i, 0), i);
    EXPECT_EQ(*a.At(45, 1), 0);
    a.Redimension(3);  // back to the inline buffer
    EXPECT_EQ(*a.At(2), 2);
    EXPECT_EQ(a.size0, 3);
    NumberArray never;
    never.Redimension(4);
    EXPECT_EQ(*never.At(3), 0);
}

TEST(NumberArrayDeathTest, BadIndicesEndWithError9) {
    static NumberArray a;
    a.Dimension(10);
    EXPECT_PROGRAM_END(a.At(10), 9);
    EXPECT_PROGRAM_END(a.At(-1), 9);
    EXPECT_PROGRAM_END(a.At(0, 1), 9);  // a size-0 dimension takes only index 0
    static NumberArray b;
    b.Dimension(5, 3);
    EXPECT_PROGRAM_END(b.At(0, 3), 9);
    EXPECT_PROGRAM_END(b.At(0, 0, 1), 9);
    static NumberArray never;
    EXPECT_PROGRAM_END(never.At(0), 9);
    static NumberArray half;
    half.Dimension(0.5);
    EXPECT_PROGRAM_END(half.At(0), 9);
    static NumberArray none;
    none.SetFromList(0, nullptr);
    EXPECT_PROGRAM_END(none.At(0), 9);
    static NumberArray negative;
    // A negative size in a later dimension leaves even index (0, 0) out of range.
    negative.Dimension(4, -2);
    EXPECT_PROGRAM_END(negative.At(0, 0), 9);
}

TEST(NumberArrayDeathTest, OverflowingElementCountIsError7) {
    EXPECT_PROGRAM_END(
        {
            NumberArray a;
            a.Dimension(65536, 65536);
        },
        7);
    EXPECT_PROGRAM_END(
        {
            NumberArray a;
            a.Dimension(1e300);
        },
        7);
    EXPECT_PROGRAM_END(
        {
            NumberArray a;
            a.Dimension(2, 2, 2, 1e10);
        },
        7);
    // For text arrays, a count of 2147483647 fits in an int but still ends with code 7.
    EXPECT_PROGRAM_END(
        {
            StringArray a;
            a.Dimension(2147483647.0);
        },
        7);
}

namespace {
struct Territory {
    double x = 0, y = 0, owner = 0, troops = 0;
    EngineString name;
    double region = 0;
};
}  // namespace

TEST(RecordArray, DimensionConstructsAndResetsElements) {
    RecordArray<Territory> t;
    t.Dimension(49);
    // Record arrays grow in blocks of 64 elements: 49 and 6 elements fit in 64, while 65 need 128.
    EXPECT_EQ(t.capacity, 64);
    t.At(48)->name.AssignCString("Brown 7");
    t.At(48)->troops = 3;
    t.At(60 - 49)->owner = 2;
    EngineString* kept = &t.At(48)->name;
    // A smaller dimension resets every element in the block to its default, including element 11,
    // which lies past the new size. The element objects themselves are kept, so the string's
    // address survives.
    t.Dimension(6);
    EXPECT_EQ(t.capacity, 64);
    EXPECT_EQ(t.data[48].troops, 0);
    EXPECT_EQ(t.data[48].name.length, 0);
    EXPECT_EQ(&t.data[48].name, kept);
    EXPECT_EQ(t.data[11].owner, 0);
    t.Dimension(65);
    EXPECT_EQ(t.capacity, 128);
}

TEST(RecordArray, StringArrayResetKeepsBuffers) {
    StringArray s;
    s.Dimension(3);
    // All 64 slots start on the shared empty buffer, not only the three elements.
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(s.data[i].UsesSharedBuffer());
    s.At(1)->AssignCString("abc");
    char* buffer = s.At(1)->data;
    // At(1) on the new two-dimensional shape is (1, 0), the same slot as before; its buffer
    // survives the reset with its text cleared.
    s.Dimension(2, 2);
    EXPECT_EQ(s.At(1)->data, buffer);
    EXPECT_EQ(s.At(1)->length, 0);
    EXPECT_EQ(s.dimensionCount, 2);
    s.At(1, 1)->AssignCString("x");
    StringArray copy(s);
    EXPECT_STREQ(copy.At(1, 1)->Chars(), "x");
    EXPECT_NE(copy.At(1, 1)->data, s.At(1, 1)->data);
}

TEST(RecordArrayDeathTest, BadIndicesEndWithError9) {
    static StringArray s;
    s.Dimension(3);
    EXPECT_PROGRAM_END(s.At(3), 9);
    EXPECT_PROGRAM_END(s.At(0, 1), 9);
    static StringArray never;
    EXPECT_PROGRAM_END(never.At(0), 9);
}
