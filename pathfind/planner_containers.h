// The containers of path planners: search nodes and the pool they come
// from, a closed set (a hash of nodes by cell, walked with a cursor) and a
// fixed-capacity ring buffer of entries. The A* planner takes the nodes of
// the path it found from a pool; it keeps its search itself in the grid's
// cells (search_grid.h), which on large grids is faster and smaller.
//
// Storage is reserved up front; nothing is allocated while a search runs.
// Memory that cannot be had is a refusal (0 or false), never the program end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// An array of `count` elements, or null when the memory cannot be had. On a
// 32-bit machine a large request's byte count does not fit in size_t, and the
// array new then throws std::bad_array_new_length even in its nothrow form:
// such a request is refused before it is made.
template <typename T> T* NewArray(size_t count) {
    if (count > size_t(PTRDIFF_MAX) / sizeof(T)) return nullptr;
    return new (std::nothrow) T[count];
}

struct Node {
    Node* parent;    // the node this one was reached from; null for the start
    int32_t x, y;    // the cell
    float f;         // the open-list key
    float g;         // cost of the best known path from the start
    Node* hashNext;  // next node in the same bucket chain
};

// Node pool ---------------------------------------------------------------
// One block of nodes, handed out in order and given back by count. A node's
// contents are cleared neither when it is given back nor when it is taken.
class NodeFactory {
public:
    int32_t capacity = 0;
    Node* nodes = nullptr;  // `capacity` nodes in one block
    int32_t nextFree = 0;   // nodes below this index are handed out

    NodeFactory() = default;
    NodeFactory(const NodeFactory&) = delete;
    NodeFactory& operator=(const NodeFactory&) = delete;
    virtual ~NodeFactory();

    // A fresh pool of `count` nodes: 1; 0 for a count of 0 or below or when
    // the memory cannot be had (the old pool is then kept).
    int ReserveNodes(int32_t count);
    Node* TakeNode();              // null when the pool is exhausted
    void GiveBack(int32_t count);  // lowers nextFree, never below 0
};

// Closed set ----------------------------------------------------------------
// 2^bits chains of nodes; the cell (x, y) falls into the bucket made of the
// low bits/2 bits of x and, above them, the low bits/2 bits of y. The table
// owns its bucket array only; the nodes belong to the pool.
class NodeHashTable {
public:
    static constexpr uint32_t MAX_BITS = 24;

    Node** buckets;
    uint32_t bits = 0;

    NodeHashTable();                             // one bucket
    NodeHashTable(const NodeHashTable& source);  // shares the chains
    NodeHashTable& operator=(const NodeHashTable& source);
    virtual ~NodeHashTable();

    // Makes 2^bits empty buckets, bits lowered to even and at most 24; returns
    // the bits in use. Without memory for them the table keeps its old size,
    // emptied, and returns that.
    uint32_t Resize(uint32_t bits);
    int BucketIndex(int32_t x, int32_t y) const;
    // 1; 0 for null or for a node already in its bucket's chain. Nodes with
    // equal cells are both kept, the newer in front.
    int Insert(Node* node);
    int CountNodes() const;
    void Clear(NodeFactory& pool);  // gives one node back per chained node
    void ZeroBuckets();

private:
    uint32_t BucketCount() const { return uint32_t(1) << bits; }
    void FreeBuckets();
    void CopyBuckets(const NodeHashTable& source);

    Node* singleBucket = nullptr;  // the bucket array of a one-bucket table
};

// A cursor on one table. `link` is the address of the pointer that points to
// `current`: a bucket slot or the hashNext of the node before it.
struct NodeHashIterator {
    NodeHashTable* table;
    int32_t bucket = 0;
    Node* current = nullptr;
    Node** link = nullptr;

    explicit NodeHashIterator(NodeHashTable* table) : table(table) {}

    Node* Find(int32_t x, int32_t y);  // the newest node of the cell, or null
    Node* UnlinkCurrent();             // takes `current` out of its chain; stays on it
    Node* First();
    Node* Next();
    // Moves on as Next does, then unlinks the node it stood on and returns it.
    Node* UnlinkAndNext();
};

// Fixed ring buffer ---------------------------------------------------------
// `capacity` slots; logical position i lies in slot (head + i) mod capacity.
// head == tail means empty when `empty` is set, full otherwise. Entries are
// inserted or removed in the middle by rebuilding the contents into the
// spare buffer, in at most three block copies, rather than shifting them.
template <typename T> class FixedDeque {
public:
    T* buffer = nullptr;
    T* spare = nullptr;  // the rebuild target; swaps roles with buffer
    uint32_t capacity = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    uint8_t empty = 1;

    FixedDeque() = default;
    FixedDeque(const FixedDeque&) = delete;
    FixedDeque& operator=(const FixedDeque&) = delete;
    virtual ~FixedDeque() { FreeBuffers(); }

    // Both buffers with `slots` slots, empty; false (and no buffers) when the
    // memory cannot be had.
    bool Reserve(uint32_t slots) {
        FreeBuffers();
        if (slots == 0) return true;
        buffer = NewArray<T>(slots);
        spare = buffer ? NewArray<T>(slots) : nullptr;
        if (!spare) {
            FreeBuffers();
            return false;
        }
        capacity = slots;
        return true;
    }

    uint32_t Count() const {
        if (empty) return 0;
        return tail > head ? tail - head : tail + capacity - head;
    }
    bool Full() const { return Count() == capacity; }

    // The entry at a logical position below the count.
    T At(uint32_t index) const { return buffer[Slot(index)]; }

    bool PushBack(T entry) { return InsertAt(Count(), entry) != 0; }

    // The last entry, taken off; T() when there is none.
    T PopBack() {
        if (empty) return T();
        tail = Before(tail);
        empty = head == tail;
        return buffer[tail];
    }

    // 1 when the entry now stands at logical position `index` (0..count);
    // 0, nothing changed, for a full deque or a position beyond the count.
    int InsertAt(uint32_t index, T entry) {
        uint32_t count = Count();
        if (index > count || count == capacity) return 0;
        if (index == count) {
            buffer[tail] = entry;
            tail = After(tail);
        } else if (index == 0) {
            head = Before(head);
            buffer[head] = entry;
        } else {
            CopyOut(spare, 0, index);
            spare[index] = entry;
            CopyOut(spare + index + 1, index, count - index);
            Rebuilt(count + 1);
        }
        empty = 0;
        return 1;
    }

    // 1 when the entry at logical position `index` (below the count) is gone;
    // 0, nothing changed, otherwise.
    int RemoveAt(uint32_t index) {
        uint32_t count = Count();
        if (index >= count) return 0;
        if (index == count - 1) {
            tail = Before(tail);
        } else if (index == 0) {
            head = After(head);
        } else {
            CopyOut(spare, 0, index);
            CopyOut(spare + index, index + 1, count - index - 1);
            Rebuilt(count - 1);
            return 1;
        }
        empty = head == tail;
        return 1;
    }

private:
    uint32_t Slot(uint32_t index) const {
        uint32_t toEnd = capacity - head;
        return index < toEnd ? head + index : index - toEnd;
    }
    uint32_t After(uint32_t slot) const { return slot + 1 == capacity ? 0 : slot + 1; }
    uint32_t Before(uint32_t slot) const { return slot == 0 ? capacity - 1 : slot - 1; }

    // Logical positions from..from+n-1 to `to`, in at most two block copies.
    void CopyOut(T* to, uint32_t from, uint32_t n) const {
        if (n == 0) return;
        uint32_t first = Slot(from);
        uint32_t run = capacity - first < n ? capacity - first : n;
        std::memcpy(to, buffer + first, run * sizeof(T));
        std::memcpy(to + run, buffer, (n - run) * sizeof(T));
    }

    // The spare buffer holds `count` entries from slot 0 on.
    void Rebuilt(uint32_t count) {
        T* old = buffer;
        buffer = spare;
        spare = old;
        head = 0;
        tail = count == capacity ? 0 : count;
        empty = count == 0;
    }

    void FreeBuffers() {
        delete[] buffer;
        delete[] spare;
        buffer = spare = nullptr;
        capacity = head = tail = 0;
        empty = 1;
    }
};
