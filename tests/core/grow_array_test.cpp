#include "core/grow_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Capacities after appending element k (1-based), for the rule's own examples.
TEST(GrowArray, CapacitiesFollowTheGrowthRule) {
    struct Case { int step, initial; std::vector<std::pair<int, int>> appendedToCapacity; };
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
    a.RemoveAt(0);
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a[0], "three");
    EXPECT_EQ(a[1], "two");
    a.Empty();
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 512);
}
