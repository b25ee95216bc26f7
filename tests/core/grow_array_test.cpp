/*
 * Tests GrowArray's capacity after chosen numbers of appends for three pairs of step and initial
 * capacity, and that values keep their indices. It also checks that copies are deep, that RemoveAt
 * fills the gap with the last element, and that Empty leaves capacity at 512. Counted copies show
 * that growth and a move of the whole array copy nothing.
 */
#include "core/grow_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Capacities after appending element k (1-based), for the rule's own examples.
TEST(GrowArray, CapacitiesFollowTheGrowthRule) {
    struct Case { int step, initial; std::vector<std::pair<int, int>> appendedToCapacity; };
    // Read from the data: with step 16 and initial 8, capacity stays 8 through the 8th append and
    // is 16 after the 9th.
    const Case cases[] = {
        {128, 512, {{1, 512}, {512, 512}, {513, 640}, {640, 768}}},
        {16, 8, {{1, 8}, {8, 8}, {9, 16}, {16, 32}, {32, 48}}},
        {32, 32, {{1, 32}, {32, 32}, {33, 64}, {64, 96}}},
    };
    for (const Case& c : cases) {
        GrowArray<int> a(c.step, c.initial);
        int appended = 0;
        for (auto [k, cap] : c.appendedToCapacity) {
            while (appended < k) ASSERT_TRUE(a.Append(appended++));
            EXPECT_EQ(a.capacity, cap) << "step " << c.step << " initial " << c.initial << " after " << k;
        }
        // Every value must come through each growth at its own index.
        for (int i = 0; i < appended; ++i) ASSERT_EQ(a[i], i);
    }
}

TEST(GrowArray, CopiesAreDeepAndRemovalMovesTheLast) {
    GrowArray<std::string> a;
    a.Append("one");
    a.Append("two");
    a.Append("three");
    GrowArray<std::string> b = a;
    b[0] = "changed";
    EXPECT_EQ(a[0], "one");
    // RemoveAt(0) puts "three", the last, in slot 0, so order is not kept.
    a.RemoveAt(0);
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a[0], "three");
    EXPECT_EQ(a[1], "two");
    a.Empty();
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 512);
}

// Growth moves what the array holds: copying records that own arrays of
// their own (INI sections) made every growth cost the whole table.
TEST(GrowArray, GrowthMovesAndNeverCopies) {
    struct Counted {
        int* copies = nullptr;
        Counted() = default;
        explicit Counted(int* c) : copies(c) {}
        // With a copy constructor declared there is no implicit move constructor, so any
        // construction from an element counts as a copy. Only move assignment adds nothing.
        Counted(const Counted& o) : copies(o.copies) { ++*copies; }
        Counted& operator=(const Counted& o) {
            copies = o.copies;
            ++*copies;
            return *this;
        }
        Counted& operator=(Counted&& o) noexcept {
            copies = o.copies;
            return *this;
        }
    };
    int copies = 0;
    GrowArray<Counted> a(16, 8);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(a.Append(Counted(&copies)));
    EXPECT_EQ(copies, 1000);  // each appended value, once
    // Moving takes the storage, leaving the source with no count and a null data pointer.
    GrowArray<Counted> moved = std::move(a);
    EXPECT_EQ(copies, 1000);
    EXPECT_EQ(moved.count, 1000);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.data, nullptr);
}
