/*
 * Tests the planner's three containers: a node pool, a closed-set hash table with its cursor, and
 * a fixed-capacity ring-buffer deque. The pool hands out consecutive nodes from one reserved block
 * and takes them back by count alone. The table chains nodes the caller owns through their
 * hashNext fields, with buckets chosen from the low bits of x and y. Table and pool meet in Clear,
 * which hands one node back to the pool for each chained node. The cursor finds, walks and unlinks
 * by keeping a pointer to the link that holds its current node, and the deque is checked step by
 * step against std::deque.
 */
#include "pathfind/planner_containers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <vector>

namespace {

// Only the coordinates are set; every other field is zero or null, so the node starts on no chain.
Node MakeNode(int32_t x, int32_t y) { return Node{nullptr, x, y, 0, 0, nullptr}; }

// Reads a bucket front to back through hashNext, which is the order Insert leaves: newest first.
std::vector<Node*> Chain(const NodeHashTable& table, int bucket) {
    std::vector<Node*> chain;
    for (Node* n = table.buckets[bucket]; n; n = n->hashNext) chain.push_back(n);
    return chain;
}

// Node pool -------------------------------------------------------------------

TEST(NodeFactory, HandsOutDistinctNodesInOrderThenNull) {
    NodeFactory pool;
    EXPECT_EQ(pool.TakeNode(), nullptr);  // no pool yet
    ASSERT_EQ(pool.ReserveNodes(3), 1);
    Node* a = pool.TakeNode();
    Node* b = pool.TakeNode();
    Node* c = pool.TakeNode();
    EXPECT_EQ(pool.TakeNode(), nullptr);
    // The nodes come from one contiguous block in order, and nextFree counts how many have been
    // handed out.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(pool.nextFree, 3);
}

TEST(NodeFactory, RefusedReservationsKeepTheOldPool) {
    NodeFactory pool;
    ASSERT_EQ(pool.ReserveNodes(4), 1);
    Node* block = pool.nodes;
    pool.TakeNode();
    // Zero, negative and INT32_MIN counts are refused before anything changes, so the block,
    // capacity and the one node already handed out all stay.
    for (int32_t count : {0, -1, INT32_MIN}) {
        EXPECT_EQ(pool.ReserveNodes(count), 0) << count;
        EXPECT_EQ(pool.nodes, block);
        EXPECT_EQ(pool.capacity, 4);
        EXPECT_EQ(pool.nextFree, 1);
    }
    ASSERT_EQ(pool.ReserveNodes(2), 1);  // a new pool starts with nothing handed out
    EXPECT_EQ(pool.nextFree, 0);
    EXPECT_EQ(pool.capacity, 2);
}

TEST(NodeFactory, GivingBackStopsAtZero) {
    NodeFactory pool;
    pool.ReserveNodes(5);
    for (int i = 0; i < 4; ++i) pool.TakeNode();
    // GiveBack subtracts from nextFree but clamps at zero: 4 - 1 = 3, then 3 - 7 stops at 0
    // instead of going negative.
    pool.GiveBack(1);
    EXPECT_EQ(pool.nextFree, 3);
    pool.GiveBack(7);
    EXPECT_EQ(pool.nextFree, 0);
}

// Closed set ------------------------------------------------------------------

TEST(NodeHashTable, ResizeKeepsBitsEvenAndAtMost24) {
    struct Case {
        uint32_t asked, used;
    };
    // An odd request drops to the even number below and anything larger is capped at 24: 25 and
    // 0xFFFFFFFF give 24, 7 gives 6, 1 gives 0. Resize returns the bits it actually used.
    const Case cases[] = {{25, 24}, {0xFFFFFFFFu, 24}, {24, 24}, {7, 6}, {1, 0}, {0, 0}, {8, 8}};
    for (const Case& c : cases) {
        NodeHashTable table;
        EXPECT_EQ(table.Resize(c.asked), c.used) << c.asked;
        EXPECT_EQ(table.bits, c.used);
        EXPECT_EQ(table.CountNodes(), 0);
    }
}

TEST(NodeHashTable, BucketIndexTakesLowHalfFromXHighHalfFromY) {
    NodeHashTable table;
    table.Resize(8);
    // With 8 bits the index is (x & 15) | (y & 15) << 4: 3 | 5 << 4 = 83. (19, 21) keeps the same
    // low bits and lands in 83 too, and x = -1 gives 15 from its low bits.
    EXPECT_EQ(table.BucketIndex(3, 5), 83);
    EXPECT_EQ(table.BucketIndex(19, 21), 83);
    EXPECT_EQ(table.BucketIndex(15, 15), 255);
    EXPECT_EQ(table.BucketIndex(-1, 0), 15);
    table.Resize(0);
    EXPECT_EQ(table.BucketIndex(12345, -77), 0);  // one bucket takes every node
}

TEST(NodeHashTable, InsertKeepsOneNodeObjectOnceAndTheNewestInFront) {
    NodeHashTable table;
    table.Resize(8);
    Node a = MakeNode(3, 5), b = MakeNode(3, 5), c = MakeNode(19, 21);
    EXPECT_EQ(table.Insert(&a), 1);
    // The same object is refused a second time and null is refused, but a different object at the
    // same coordinates is accepted.
    EXPECT_EQ(table.Insert(&a), 0);
    EXPECT_EQ(Chain(table, 83), (std::vector<Node*>{&a}));
    EXPECT_EQ(table.Insert(&b), 1);
    EXPECT_EQ(table.Insert(&c), 1);
    EXPECT_EQ(table.Insert(nullptr), 0);
    EXPECT_EQ(Chain(table, 83), (std::vector<Node*>{&c, &b, &a}));
    EXPECT_EQ(table.CountNodes(), 3);

    NodeHashIterator it(&table);
    // b is found before a because it sits nearer the front. link points at c.hashNext, the slot
    // that holds b, which is what lets the cursor unlink b.
    EXPECT_EQ(it.Find(3, 5), &b);
    EXPECT_EQ(it.link, &c.hashNext);
    EXPECT_EQ(it.bucket, 83);
}

TEST(NodeHashTable, ClearGivesOneNodeBackPerChainedNode) {
    NodeFactory pool;
    pool.ReserveNodes(8);
    for (int i = 0; i < 3; ++i) pool.TakeNode();
    NodeHashTable table;
    table.Resize(4);
    Node nodes[5] = {MakeNode(0, 0), MakeNode(1, 0), MakeNode(0, 1), MakeNode(5, 9), MakeNode(1, 0)};
    // The two (1, 0) nodes are distinct objects, so all five are chained, while the pool had only
    // three nodes out; Clear gives back five and the clamp leaves nextFree at 0.
    for (Node& n : nodes) table.Insert(&n);
    table.Clear(pool);
    EXPECT_EQ(pool.nextFree, 0);
    EXPECT_EQ(table.CountNodes(), 0);
}

TEST(NodeHashTable, CopiesShareTheChainsAndOwnTheirBuckets) {
    NodeHashTable table;
    table.Resize(4);
    Node a = MakeNode(1, 1), b = MakeNode(2, 3);
    table.Insert(&a);
    table.Insert(&b);
    NodeHashTable copy(table);
    EXPECT_EQ(copy.bits, 4u);
    EXPECT_NE(copy.buckets, table.buckets);
    EXPECT_EQ(copy.CountNodes(), 2);
    // Zeroing the copy's own bucket array leaves the original's chains reachable, since only the
    // array was duplicated and the nodes are shared.
    copy.ZeroBuckets();
    EXPECT_EQ(table.CountNodes(), 2);

    NodeHashTable assigned;
    assigned = table;
    // Self-assignment must keep the chains rather than free them first.
    assigned = assigned;
    EXPECT_EQ(assigned.CountNodes(), 2);
    NodeHashIterator it(&assigned);
    EXPECT_EQ(it.Find(2, 3), &b);

    NodeHashTable small;  // one bucket, copied as well
    // A table that was never resized still has one bucket and accepts nodes.
    small.Insert(&a);
    NodeHashTable smallCopy(small);
    EXPECT_EQ(smallCopy.buckets[0], &a);
    EXPECT_NE(smallCopy.buckets, small.buckets);
}

// Cursor ----------------------------------------------------------------------

TEST(NodeHashIterator, FindAndUnlink) {
    NodeHashTable table;
    table.Resize(8);
    // a and b share bucket 83 with chain b, a; c goes to 4 | 5 << 4 = 84.
    Node a = MakeNode(3, 5), b = MakeNode(19, 21), c = MakeNode(4, 5);
    table.Insert(&a);
    table.Insert(&b);
    table.Insert(&c);
    NodeHashIterator it(&table);

    EXPECT_EQ(it.Find(35, 37), nullptr);  // same bucket, no such cell
    EXPECT_EQ(it.link, &a.hashNext);      // the chain's terminating null
    // With no current node there is nothing to unlink, so the count stays 3.
    EXPECT_EQ(it.UnlinkCurrent(), nullptr);
    EXPECT_EQ(table.CountNodes(), 3);

    EXPECT_EQ(it.Find(3, 5), &a);
    EXPECT_EQ(it.UnlinkCurrent(), &a);
    // After unlinking, current still names the removed node.
    EXPECT_EQ(it.current, &a);
    EXPECT_EQ(Chain(table, 83), (std::vector<Node*>{&b}));
    EXPECT_EQ(it.Find(3, 5), nullptr);

    NodeHashIterator none(nullptr);
    EXPECT_EQ(none.Find(0, 0), nullptr);
    EXPECT_EQ(none.First(), nullptr);
}

TEST(NodeHashIterator, WalksEveryNodeBucketByBucket) {
    NodeHashTable table;
    table.Resize(4);  // 16 buckets: (x & 3) | (y & 3) << 2
    Node a = MakeNode(0, 1), b = MakeNode(4, 1), c = MakeNode(3, 3), d = MakeNode(1, 0);
    for (Node* n : {&a, &b, &c, &d}) table.Insert(n);
    NodeHashIterator it(&table);
    std::vector<Node*> seen;
    for (Node* n = it.First(); n; n = it.Next()) seen.push_back(n);
    // Within bucket 4, b was inserted after a and so comes first.
    EXPECT_EQ(seen, (std::vector<Node*>{&d, &b, &a, &c}));  // buckets 1, 4 (b before a), 15
    EXPECT_EQ(it.Next(), nullptr);

    NodeHashTable empty;
    NodeHashIterator none(&empty);
    EXPECT_EQ(none.First(), nullptr);
}

TEST(NodeHashIterator, UnlinkAndNextEmptiesTheTableInWalkOrder) {
    NodeHashTable table;
    table.Resize(4);
    // a, b and e all fall into bucket 4 (x & 3 is 0, y is 1), so their chain reads e, b, a.
    Node a = MakeNode(0, 1), b = MakeNode(4, 1), e = MakeNode(8, 1), c = MakeNode(3, 3), d = MakeNode(1, 0);
    for (Node* n : {&a, &b, &e, &c, &d}) table.Insert(n);
    NodeHashIterator it(&table);
    std::vector<Node*> removed;
    it.First();
    while (Node* n = it.UnlinkAndNext()) {
        removed.push_back(n);
        if (it.current) {
            EXPECT_EQ(*it.link, it.current);  // the cursor stays usable after each unlink
        }
    }
    // Unlinking follows the same order First and Next would walk, and no node is skipped across
    // bucket boundaries.
    EXPECT_EQ(removed, (std::vector<Node*>{&d, &e, &b, &a, &c}));
    EXPECT_EQ(table.CountNodes(), 0);
}

TEST(NodeHashIterator, UnlinkAndNextCanSkipNodesOfAChain) {
    NodeHashTable table;
    table.Resize(4);
    Node a = MakeNode(0, 1), b = MakeNode(4, 1), c = MakeNode(8, 1);
    for (Node* n : {&a, &b, &c}) table.Insert(n);  // chain c, b, a
    NodeHashIterator it(&table);
    it.First();  // c
    it.Next();   // b
    EXPECT_EQ(it.UnlinkAndNext(), &b);
    // Unlinking b leaves the cursor on a, the node that took b's place in the chain.
    EXPECT_EQ(it.current, &a);
    EXPECT_EQ(Chain(table, 4), (std::vector<Node*>{&c, &a}));
    EXPECT_EQ(it.UnlinkAndNext(), &a);
    EXPECT_EQ(Chain(table, 4), (std::vector<Node*>{&c}));
    EXPECT_EQ(it.current, nullptr);
    // With no current node left, UnlinkAndNext removes nothing and returns null.
    EXPECT_EQ(it.UnlinkAndNext(), nullptr);
}

// Ring buffer -----------------------------------------------------------------

using Deque = FixedDeque<Node*>;

// Sixteen fixed addresses serve as distinct values; the deque stores the pointers and never reads
// the nodes.
Node slots[16];
Node* N(int i) { return &slots[i]; }

std::vector<Node*> Contents(const Deque& d) {
    std::vector<Node*> out;
    // At takes logical positions counted from head, so Contents does not depend on where head sits
    // in the buffer.
    for (uint32_t i = 0; i < d.Count(); ++i) out.push_back(d.At(i));
    return out;
}

TEST(FixedDeque, FillsByInsertsAtValidPositionsAndThenRefuses) {
    Deque d;
    ASSERT_TRUE(d.Reserve(4));
    EXPECT_EQ(d.InsertAt(0, N(0)), 1);  // into the empty deque: appends
    EXPECT_EQ(d.tail, 1u);
    EXPECT_EQ(d.InsertAt(0, N(1)), 1);  // at the head: head steps back
    EXPECT_EQ(d.head, 3u);
    EXPECT_EQ(d.InsertAt(2, N(2)), 1);  // at the end
    EXPECT_EQ(d.InsertAt(1, N(3)), 1);  // in the middle: rebuilt, full
    EXPECT_EQ(d.head, 0u);
    EXPECT_EQ(d.tail, 0u);
    // Full is marked with head equal to tail, here both 0 after the rebuild, so Count must tell
    // this apart from an empty deque.
    EXPECT_TRUE(d.Full());
    EXPECT_EQ(d.Count(), 4u);
    EXPECT_EQ(Contents(d), (std::vector<Node*>{N(1), N(3), N(0), N(2)}));
    // Every position from 0 to 5 is refused once full, including the in-range ones.
    for (uint32_t i = 0; i <= 5; ++i) EXPECT_EQ(d.InsertAt(i, N(9)), 0) << i;
    EXPECT_FALSE(d.PushBack(N(9)));
    EXPECT_EQ(Contents(d), (std::vector<Node*>{N(1), N(3), N(0), N(2)}));
}

TEST(FixedDeque, PositionsBeyondTheCountAreRefused) {
    struct Case {
        uint32_t filled, insertAt, removeAt;
    };
    // Insert accepts a position up to the count and remove accepts one below it, so each case asks
    // for one past the limit: filled 2 tries insert at 3 and remove at 2. With 4 filled the deque
    // is full as well.
    const Case cases[] = {{0, 1, 0}, {2, 3, 2}, {3, 4, 3}, {4, 5, 4}, {3, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        Deque d;
        d.Reserve(4);
        d.head = d.tail = 3;  // wrapped once filled
        for (uint32_t i = 0; i < c.filled; ++i) d.PushBack(N(int(i)));
        std::vector<Node*> before = Contents(d);
        EXPECT_EQ(d.InsertAt(c.insertAt, N(9)), 0) << c.filled;
        EXPECT_EQ(d.RemoveAt(c.removeAt), 0) << c.filled;
        EXPECT_EQ(Contents(d), before) << c.filled;
        EXPECT_EQ(d.head, 3u) << c.filled;
    }
}

TEST(FixedDeque, RemovingTheHeadFromTheLastSlotWrapsIt) {
    Deque d;
    d.Reserve(4);
    d.head = d.tail = 3;
    d.PushBack(N(0));
    d.PushBack(N(1));
    d.PushBack(N(2));
    // N0 sits in slot 3, N1 in slot 0 and N2 in slot 1; removing the head moves it from 3 around
    // to 0 while tail stays 2.
    EXPECT_EQ(d.RemoveAt(0), 1);
    EXPECT_EQ(d.head, 0u);
    EXPECT_EQ(d.tail, 2u);
    EXPECT_EQ(d.buffer[1], N(2));
    EXPECT_EQ(Contents(d), (std::vector<Node*>{N(1), N(2)}));
}

TEST(FixedDeque, EmptyAndZeroCapacityDequesGiveNothing) {
    Deque none;  // no buffers
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(none.PopBack(), nullptr);
    EXPECT_EQ(none.InsertAt(0, N(0)), 0);
    EXPECT_FALSE(none.PushBack(N(0)));
    // A deque with no buffer refuses every change and reports a count of 0.
    EXPECT_EQ(none.RemoveAt(0), 0);

    Deque d;
    d.Reserve(2);
    d.PushBack(N(0));
    EXPECT_EQ(d.PopBack(), N(0));
    EXPECT_EQ(d.PopBack(), nullptr);
    // Popping the only element sets the empty flag, and RemoveAt(0) is then out of range.
    EXPECT_TRUE(d.empty);
    EXPECT_EQ(d.RemoveAt(0), 0);
}

// Every operation against a plain double-ended queue, on small capacities
// where wrapping and filling happen all the time.
TEST(FixedDeque, BehavesAsABoundedListUnderRandomOperations) {
    // The fixed seed makes every failing step reproducible from the printed capacity and step.
    std::mt19937 random(7);
    for (uint32_t capacity = 1; capacity <= 6; ++capacity) {
        Deque d;
        d.Reserve(capacity);
        std::deque<Node*> model;
        for (int step = 0; step < 4000; ++step) {
            // Indexes run up to capacity + 1, so out-of-range positions are drawn often.
            uint32_t index = random() % (capacity + 2);
            Node* node = N(int(random() % 16));
            switch (random() % 4) {
                case 0: {
                    // An insert must succeed exactly when the position is at most the size and a
                    // slot is free; otherwise the model stays unchanged.
                    bool fits = index <= model.size() && model.size() < capacity;
                    ASSERT_EQ(d.InsertAt(index, node), fits ? 1 : 0);
                    if (fits) model.insert(model.begin() + index, node);
                    break;
                }
                case 1: {
                    bool there = index < model.size();
                    ASSERT_EQ(d.RemoveAt(index), there ? 1 : 0);
                    if (there) model.erase(model.begin() + index);
                    break;
                }
                case 2:
                    ASSERT_EQ(d.PopBack(), model.empty() ? nullptr : model.back());
                    if (!model.empty()) model.pop_back();
                    break;
                default:
                    ASSERT_EQ(d.PushBack(node), model.size() < capacity);
                    if (model.size() < capacity) model.push_back(node);
            }
            // head and tail must stay inside the buffer after every kind of change, including
            // wrap-around.
            ASSERT_LT(d.head, capacity);
            ASSERT_LT(d.tail, capacity);
            ASSERT_EQ(Contents(d), std::vector<Node*>(model.begin(), model.end())) << capacity << " " << step;
        }
    }
}

}  // namespace
