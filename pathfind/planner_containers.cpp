/*
 * Implements the node pool, the bucketed closed set and the cursor over it. The pool hands out
 * nodes from one block in order and takes them back by count. The hash table chains pool nodes
 * through hashNext, and its Clear gives the pool as many nodes as those chains hold. The cursor
 * moves along a chain through `link`, the pointer that points at its current node, so a node can
 * be unlinked without searching back from the bucket head.
 */
#include "pathfind/planner_containers.h"

// Node pool -----------------------------------------------------------------

NodeFactory::~NodeFactory() { delete[] nodes; }

// The new block is allocated before the old one is deleted, so a refusal leaves the old pool and
// its handed-out nodes as they were.
int NodeFactory::ReserveNodes(int32_t count) {
    if (count <= 0) return 0;
    Node* block = NewArray<Node>(size_t(count));
    if (!block) return 0;
    delete[] nodes;
    nodes = block;
    capacity = count;
    nextFree = 0;
    return 1;
}

Node* NodeFactory::TakeNode() {
    if (!nodes || nextFree >= capacity) return nullptr;
    return &nodes[nextFree++];
}

// For example, with nextFree 5, giving back 3 leaves 2, and giving back 7 leaves 0.
void NodeFactory::GiveBack(int32_t count) { nextFree = count < nextFree ? nextFree - count : 0; }

// Closed set ----------------------------------------------------------------

NodeHashTable::NodeHashTable() : buckets(&singleBucket) {}

NodeHashTable::NodeHashTable(const NodeHashTable& source) : buckets(&singleBucket) { CopyBuckets(source); }

NodeHashTable& NodeHashTable::operator=(const NodeHashTable& source) {
    if (&source != this) {
        FreeBuckets();
        CopyBuckets(source);
    }
    return *this;
}

NodeHashTable::~NodeHashTable() { FreeBuckets(); }

void NodeHashTable::FreeBuckets() {
    // The bucket array of a one-bucket table is the member singleBucket, so it must not be
    // deleted.
    if (buckets != &singleBucket) delete[] buckets;
    buckets = &singleBucket;
    singleBucket = nullptr;
    bits = 0;
}

// Without memory for the copy the table is left with one empty bucket.
void NodeHashTable::CopyBuckets(const NodeHashTable& source) {
    // With source.bits 0 the table stays on its own singleBucket, and only that one head pointer
    // is copied below.
    if (source.bits > 0) {
        Node** copy = NewArray<Node*>(source.BucketCount());
        if (!copy) return;
        buckets = copy;
        bits = source.bits;
    }
    std::memcpy(buckets, source.buckets, BucketCount() * sizeof(Node*));
}

uint32_t NodeHashTable::Resize(uint32_t newBits) {
    if (newBits > MAX_BITS) newBits = MAX_BITS;
    // BucketIndex takes bits/2 bits of each coordinate, so an odd count is rounded down: 7 becomes
    // 6, which gives 8 x 8 buckets.
    newBits &= ~1u;
    if (newBits != bits) {
        // If this allocation fails, the old array and bits are kept, and ZeroBuckets below still
        // empties them.
        Node** fresh = newBits > 0 ? NewArray<Node*>(size_t(1) << newBits) : &singleBucket;
        if (fresh) {
            FreeBuckets();
            buckets = fresh;
            bits = newBits;
        }
    }
    ZeroBuckets();
    return bits;
}

int NodeHashTable::BucketIndex(int32_t x, int32_t y) const {
    // For example, with bits 4 the half is 2 and the mask is 3, so cell (5, 6) gives (5&3) |
    // ((6&3)<<2) = 1 | 8 = 9.
    uint32_t half = bits / 2;
    uint32_t mask = (uint32_t(1) << half) - 1;
    return int((uint32_t(x) & mask) | ((uint32_t(y) & mask) << half));
}

int NodeHashTable::Insert(Node* node) {
    if (!node) return 0;
    Node** head = &buckets[BucketIndex(node->x, node->y)];
    for (Node* n = *head; n; n = n->hashNext)
        if (n == node) return 0;
    node->hashNext = *head;
    *head = node;
    return 1;
}

int NodeHashTable::CountNodes() const {
    int count = 0;
    for (uint32_t b = 0; b < BucketCount(); ++b)
        for (Node* n = buckets[b]; n; n = n->hashNext) ++count;
    return count;
}

void NodeHashTable::Clear(NodeFactory& pool) {
    // The nodes are counted before zeroing, because the chains are the only record here of how
    // many nodes to give back. Nodes taken from the pool but never inserted are not counted.
    pool.GiveBack(CountNodes());
    ZeroBuckets();
}

void NodeHashTable::ZeroBuckets() { std::memset(buckets, 0, BucketCount() * sizeof(Node*)); }

// Cursor --------------------------------------------------------------------

Node* NodeHashIterator::Find(int32_t x, int32_t y) {
    if (!table) return nullptr;
    bucket = table->BucketIndex(x, y);
    link = &table->buckets[bucket];
    while (*link && ((*link)->x != x || (*link)->y != y)) link = &(*link)->hashNext;
    current = *link;
    return current;
}

Node* NodeHashIterator::UnlinkCurrent() {
    if (!current) return nullptr;
    *link = current->hashNext;
    return current;
}

// Stands on the head of the first non-empty bucket from `from` on.
static Node* HeadFrom(NodeHashIterator& it, uint32_t from) {
    uint32_t count = uint32_t(1) << it.table->bits;
    for (uint32_t b = from; b < count; ++b) {
        if (it.table->buckets[b]) {
            it.bucket = int32_t(b);
            it.link = &it.table->buckets[b];
            return it.current = *it.link;
        }
    }
    return it.current = nullptr;
}

Node* NodeHashIterator::First() { return table ? HeadFrom(*this, 0) : nullptr; }

Node* NodeHashIterator::Next() {
    if (!current) return nullptr;
    // Within a chain the cursor follows hashNext; at the end of a chain it scans the later
    // buckets.
    if (current->hashNext) {
        link = &current->hashNext;
        return current = current->hashNext;
    }
    return HeadFrom(*this, uint32_t(bucket) + 1);
}

Node* NodeHashIterator::UnlinkAndNext() {
    if (!current) return nullptr;
    Node* left = current;
    Node** leftLink = link;
    // The cursor moves on first, while left is still linked, and then the slot that pointed at
    // left is made to skip it.
    Next();
    *leftLink = left->hashNext;
    // If the cursor stepped to left's successor in the same chain, its link was left->hashNext,
    // which is no longer in the chain, so it takes the slot that replaced left. For example, with
    // chain A→B and the cursor on A, afterwards the cursor is on B and its link is the bucket
    // slot.
    if (link == &left->hashNext) link = leftLink;
    return left;
}
