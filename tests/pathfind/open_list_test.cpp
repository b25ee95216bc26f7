#include "pathfind/open_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

struct OpenListProbe {
    static void SetNextOrder(OpenList& list, uint32_t order) { list.nextOrder = order; }
};

namespace {

// The list as a plain vector kept sorted by key, largest first, a new entry
// in front of equal ones and the next one taken from the back.
class SortedList {
public:
    void Push(int32_t node, float key) {
        size_t lo = 0, hi = entries.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (key < entries[mid].key)
                lo = mid + 1;
            else
                hi = mid;
        }
        entries.insert(entries.begin() + long(lo), Entry{node, key});
    }
    int32_t PopFirst() {
        if (entries.empty()) return -1;
        int32_t node = entries.back().node;
        entries.pop_back();
        return node;
    }
    void Rekey(int32_t node, float key) {
        entries.erase(std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.node == node; }));
        Push(node, key);
    }
    bool Contains(int32_t node) const {
        return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.node == node; });
    }
    size_t Count() const { return entries.size(); }

private:
    struct Entry {
        int32_t node;
        float key;
    };
    std::vector<Entry> entries;
};

// Keys from a few values, so that ties are everywhere; `putPercent` of the
// steps put a node in (or re-key it), the others take one out.
void RunAgainstSortedList(OpenList& list, std::mt19937& random, int32_t nodes, int steps, uint32_t putPercent) {
    SortedList model;
    for (int step = 0; step < steps; ++step) {
        int32_t node = int32_t(random() % uint32_t(nodes));
        float key = float(random() % 6) * 0.5f;
        if (random() % 100 < putPercent) {
            if (model.Contains(node)) {
                list.Rekey(node, key);
                model.Rekey(node, key);
            } else {
                ASSERT_TRUE(list.Push(node, key));
                model.Push(node, key);
            }
        } else {
            ASSERT_EQ(list.PopFirst(), model.PopFirst()) << step;
        }
        ASSERT_EQ(size_t(list.Count()), model.Count());
        ASSERT_EQ(list.Contains(node), model.Contains(node));
    }
    while (model.Count()) ASSERT_EQ(list.PopFirst(), model.PopFirst());
    EXPECT_EQ(list.PopFirst(), -1);
}

TEST(OpenList, TakesTheSmallestKeyAndTheEarliestOfEqualKeys) {
    std::mt19937 random(8);
    OpenList list;
    ASSERT_TRUE(list.Reserve(64, 64));
    RunAgainstSortedList(list, random, 64, 20000, 35);
    RunAgainstSortedList(list, random, 64, 20000, 65);
}

TEST(OpenList, KeepsItsOrderWhenTheOrderCounterWraps) {
    std::mt19937 random(12);
    OpenList list;
    ASSERT_TRUE(list.Reserve(64, 64));
    OpenListProbe::SetNextOrder(list, UINT32_MAX - 300);
    RunAgainstSortedList(list, random, 64, 20000, 65);
}

TEST(OpenList, RefusesWhenFullOrWithoutRoom) {
    OpenList list;
    EXPECT_EQ(list.PopFirst(), -1);
    EXPECT_FALSE(list.Reserve(0, 4));
    EXPECT_FALSE(list.Reserve(4, 0));
    EXPECT_FALSE(list.Reserve(-1, 4));
    ASSERT_TRUE(list.Reserve(2, 4));
    EXPECT_TRUE(list.Push(3, 1.0f));
    EXPECT_TRUE(list.Push(1, 1.0f));
    EXPECT_TRUE(list.Full());
    EXPECT_FALSE(list.Push(2, 0.0f));
    EXPECT_FALSE(list.Contains(2));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Contains(3));
    EXPECT_TRUE(list.Push(2, 0.0f));
    EXPECT_EQ(list.PopFirst(), 2);
}

}  // namespace
