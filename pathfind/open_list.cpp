#include "pathfind/open_list.h"

#include "pathfind/planner_containers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {
constexpr int32_t WAYS = 4;
}

OpenList::~OpenList() { Release(); }

void OpenList::Release() {
    delete[] heap;
    delete[] placeOf;
    heap = nullptr;
    placeOf = nullptr;
    capacity = count = 0;
}

bool OpenList::Reserve(int32_t slots, int32_t nodes) {
    Release();
    if (slots <= 0 || nodes <= 0) return false;
    heap = NewArray<Entry>(size_t(slots));
    placeOf = heap ? NewArray<int32_t>(size_t(nodes)) : nullptr;
    if (!placeOf) {
        Release();
        return false;
    }
    std::fill(placeOf, placeOf + nodes, -1);
    capacity = slots;
    nextOrder = 0;
    return true;
}

uint64_t OpenList::Rank(float key) {
    if (nextOrder == UINT32_MAX) Renumber();
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    return uint64_t(bits) << 32 | nextOrder++;
}

// After 2^32 entries the orders start again from the entries' own ranking;
// a sorted array is a heap, so sorting keeps the list valid.
void OpenList::Renumber() {
    std::sort(heap, heap + count, [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
    for (int32_t i = 0; i < count; ++i) {
        heap[i].rank = (heap[i].rank & ~uint64_t(UINT32_MAX)) | uint32_t(i);
        placeOf[heap[i].node] = i;
    }
    nextOrder = uint32_t(count);
}

void OpenList::Place(int32_t place, const Entry& entry) {
    heap[place] = entry;
    placeOf[entry.node] = place;
}

void OpenList::SiftUp(int32_t place, Entry entry) {
    while (place > 0) {
        int32_t parent = (place - 1) / WAYS;
        if (heap[parent].rank <= entry.rank) break;
        Place(place, heap[parent]);
        place = parent;
    }
    Place(place, entry);
}

// The child of `place` with the smallest rank, or -1 when it has none.
int32_t OpenList::LeastChild(int32_t place) const {
    int32_t first = place * WAYS + 1;
    if (first >= count) return -1;
    int32_t end = first + WAYS < count ? first + WAYS : count;
    int32_t least = first;
    uint64_t rank = heap[first].rank;
    for (int32_t child = first + 1; child < end; ++child) {
        bool less = heap[child].rank < rank;
        rank = less ? heap[child].rank : rank;
        least = less ? child : least;
    }
    return least;
}

void OpenList::SiftDown(int32_t place, Entry entry) {
    for (;;) {
        int32_t least = LeastChild(place);
        if (least < 0 || heap[least].rank >= entry.rank) break;
        Place(place, heap[least]);
        place = least;
    }
    Place(place, entry);
}

bool OpenList::Push(int32_t node, float key) {
    if (count == capacity) return false;
    Entry entry{Rank(key), node};
    SiftUp(count++, entry);
    return true;
}

int32_t OpenList::PopFirst() {
    if (count == 0) return -1;
    int32_t first = heap[0].node;
    placeOf[first] = -1;
    if (--count == 0) return first;
    // The last entry almost always belongs near the bottom: move the hole
    // down along the least children first, then lift the entry from there.
    int32_t hole = 0;
    for (int32_t least = LeastChild(hole); least >= 0; least = LeastChild(hole)) {
        Place(hole, heap[least]);
        hole = least;
    }
    SiftUp(hole, heap[count]);
    return first;
}

void OpenList::Rekey(int32_t node, float key) {
    Entry entry{Rank(key), node};
    int32_t place = placeOf[node];
    if (place > 0 && entry.rank < heap[(place - 1) / WAYS].rank)
        SiftUp(place, entry);
    else
        SiftDown(place, entry);
}

void OpenList::Clear() {
    for (int32_t i = 0; i < count; ++i) placeOf[heap[i].node] = -1;
    count = 0;
    nextOrder = 0;
}
