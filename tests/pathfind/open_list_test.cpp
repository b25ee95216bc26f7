#include "pathfind/open_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    int32_t Last() const { return entries.back().node; }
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
// steps put a node in (or re-key it, always with a lower g), the others take
// one out. The cell's slot holds the g it was last put in with, and bits of
// the cells' words other than the open mark stay as they were.
// A list with room for as many entries as it has cells.
struct ListOfCells {
    explicit ListOfCells(size_t count) : cells(count, GridCell{0, 0}) {
        EXPECT_TRUE(list.Reserve(int32_t(count), cells.data()));
    }
    std::vector<GridCell> cells;
    OpenList list;
};

void RunAgainstSortedList(ListOfCells& under, std::mt19937& random, int steps, uint32_t putPercent) {
    OpenList& list = under.list;
    std::vector<GridCell>& cells = under.cells;
    SortedList model;
    std::vector<float> g(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i].word |= uint32_t(i) * 0x10001u & ~CELL_OPEN;
        g[i] = FloatOfBits(cells[i].slot);
    }
    std::vector<GridCell> before = cells;
    for (int step = 0; step < steps; ++step) {
        int32_t node = int32_t(random() % uint32_t(cells.size()));
        float key = float(random() % 6) * 0.5f;
        if (random() % 100 < putPercent) {
            g[size_t(node)] = float(1000000 - step);
            if (model.Contains(node)) {
                list.Rekey(node, key, g[size_t(node)]);
                model.Rekey(node, key);
            } else {
                ASSERT_TRUE(list.Push(node, key, g[size_t(node)]));
                model.Push(node, key);
            }
        } else {
            int32_t next = model.Count() ? model.Last() : -1;
            ASSERT_EQ(list.First(), next) << step;
            ASSERT_EQ(list.PopFirst(), model.PopFirst()) << step;
        }
        ASSERT_EQ(size_t(list.Count()), model.Count());
        ASSERT_EQ(list.Contains(node), model.Contains(node));
        ASSERT_EQ(FloatOfBits(cells[size_t(node)].slot), g[size_t(node)]) << step;
        ASSERT_EQ(cells[size_t(node)].word & ~CELL_OPEN, before[size_t(node)].word) << step;
    }
    while (model.Count()) ASSERT_EQ(list.PopFirst(), model.PopFirst());
    EXPECT_EQ(list.PopFirst(), -1);
    EXPECT_EQ(list.First(), -1);
}

TEST(OpenList, TakesTheSmallestKeyAndTheEarliestOfEqualKeys) {
    std::mt19937 random(8);
    ListOfCells under(64);
    RunAgainstSortedList(under, random, 20000, 35);
    RunAgainstSortedList(under, random, 20000, 65);
}

// Room for fewer entries than cells: the list fills up with entries left
// behind by re-keying and must drop them to take more.
TEST(OpenList, DropsEntriesLeftBehindWhenItFillsUp) {
    std::mt19937 random(21);
    ListOfCells under(6);
    RunAgainstSortedList(under, random, 20000, 80);
    OpenList& list = under.list;

    // Full with live cells, a re-key still finds room.
    for (int32_t cell = 0; cell < 6; ++cell) ASSERT_TRUE(list.Push(cell, 2.0f, 10.0f));
    EXPECT_TRUE(list.Full());
    list.Rekey(4, 1.0f, 5.0f);
    list.Rekey(4, 0.5f, 4.0f);
    EXPECT_EQ(list.Count(), 6);
    for (int32_t expected : {4, 0, 1, 2, 3, 5}) EXPECT_EQ(list.PopFirst(), expected);
    EXPECT_EQ(list.PopFirst(), -1);
}

TEST(OpenList, KeepsItsOrderWhenTheOrderCounterWraps) {
    std::mt19937 random(12);
    ListOfCells under(64);
    OpenListProbe::SetNextOrder(under.list, UINT32_MAX - 300);
    RunAgainstSortedList(under, random, 20000, 65);
}

// A NaN weight makes every key NaN with the weight's bits: the list then
// takes the cells in the order they were put in, as a sorted list would.
TEST(OpenList, NaNKeysRankAlikeAboveEveryNumber) {
    ListOfCells under(8);
    OpenList& list = under.list;
    const float nan = std::nanf("");
    for (int32_t cell : {5, 2, 7}) ASSERT_TRUE(list.Push(cell, nan, 1.0f));
    ASSERT_TRUE(list.Push(4, INFINITY, 1.0f));
    list.Rekey(2, nan, 0.5f);
    for (int32_t expected : {4, 5, 7, 2}) EXPECT_EQ(list.PopFirst(), expected);
}

TEST(OpenList, RefusesWhenFullOrWithoutRoom) {
    std::vector<GridCell> cells(4, GridCell{0, 0});
    OpenList list;
    EXPECT_EQ(list.PopFirst(), -1);
    EXPECT_FALSE(list.Reserve(0, cells.data()));
    EXPECT_FALSE(list.Reserve(4, nullptr));
    EXPECT_FALSE(list.Reserve(-1, cells.data()));
    ASSERT_TRUE(list.Reserve(2, cells.data()));
    EXPECT_TRUE(list.Push(3, 1.0f, 2.0f));
    EXPECT_TRUE(list.Push(1, 1.0f, 3.0f));
    EXPECT_TRUE(list.Full());
    EXPECT_FALSE(list.Push(2, 0.0f, 4.0f));
    EXPECT_FALSE(list.Contains(2));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Contains(3));
    EXPECT_FALSE(list.Contains(1));
    EXPECT_TRUE(list.Push(2, 0.0f, 4.0f));
    EXPECT_EQ(list.PopFirst(), 2);
}

}  // namespace
