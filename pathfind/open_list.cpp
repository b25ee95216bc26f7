#include "pathfind/open_list.h"

#include "pathfind/planner_containers.h"

#include <algorithm>
#include <cstddef>

namespace {
constexpr int32_t WAYS = 4;
}

OpenList::~OpenList() { Release(); }

void OpenList::Release() {
    delete[] heap;
    heap = nullptr;
    cells = nullptr;
    capacity = count = entries = 0;
}

bool OpenList::Reserve(int32_t slots, GridCell* grid) {
    Release();
    if (slots <= 0 || !grid) return false;
    heap = NewArray<Entry>(size_t(slots));
    if (!heap) return false;
    cells = grid;
    capacity = slots;
    nextOrder = 0;
    return true;
}

uint64_t OpenList::Rank(float key) {
    if (nextOrder == UINT32_MAX) Renumber();
    return uint64_t(BitsOfFloat(key)) << 32 | nextOrder++;
}

// After 2^32 entries the orders start again from the entries' own ranking;
// a sorted array is a heap, so sorting keeps the list valid.
void OpenList::Renumber() {
    std::sort(heap, heap + entries, [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
    for (int32_t i = 0; i < entries; ++i) heap[i].rank = (heap[i].rank & ~uint64_t(UINT32_MAX)) | uint32_t(i);
    nextOrder = uint32_t(entries);
}

void OpenList::SiftUp(int32_t place, Entry entry) {
    while (place > 0) {
        int32_t parent = (place - 1) / WAYS;
        if (heap[parent].rank <= entry.rank) break;
        heap[place] = heap[parent];
        place = parent;
    }
    heap[place] = entry;
}

// The child of `place` with the smallest rank, or -1 when it has none.
int32_t OpenList::LeastChild(int32_t place) const {
    int32_t first = place * WAYS + 1;
    if (first >= entries) return -1;
    int32_t end = first + WAYS < entries ? first + WAYS : entries;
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
        heap[place] = heap[least];
        place = least;
    }
    heap[place] = entry;
}

// The last entry almost always belongs near the bottom: the hole at the top
// goes down along the least children first, then the entry rises from there.
void OpenList::RemoveTop() {
    if (--entries == 0) return;
    int32_t hole = 0;
    for (int32_t least = LeastChild(hole); least >= 0; least = LeastChild(hole)) {
        heap[hole] = heap[least];
        hole = least;
    }
    SiftUp(hole, heap[entries]);
}

// Keeps the current entries only and makes a heap of them again; the ranks
// are all different, so the order of taking is the same for any heap.
void OpenList::DropLeftBehind() {
    int32_t kept = 0;
    for (int32_t i = 0; i < entries; ++i)
        if (Current(heap[i])) heap[kept++] = heap[i];
    entries = kept;
    for (int32_t place = (entries - 2) / WAYS; place >= 0; --place) SiftDown(place, heap[place]);
}

// The cell's g goes in first: it decides which entries are current.
void OpenList::Add(int32_t cell, float key, float g) {
    cells[cell].slot = BitsOfFloat(g);
    if (entries == capacity) DropLeftBehind();
    Entry entry{Rank(key), cell, BitsOfFloat(g)};
    SiftUp(entries++, entry);
}

bool OpenList::Push(int32_t cell, float key, float g) {
    if (count == capacity) return false;
    cells[cell].word |= CELL_OPEN;
    ++count;
    Add(cell, key, g);
    return true;
}

void OpenList::Rekey(int32_t cell, float key, float g) { Add(cell, key, g); }

int32_t OpenList::First() {
    while (entries > 0 && !Current(heap[0])) RemoveTop();
    return entries > 0 ? heap[0].cell : -1;
}

int32_t OpenList::PopFirst() {
    int32_t cell = First();
    if (cell < 0) return -1;
    RemoveTop();
    cells[cell].word &= ~CELL_OPEN;
    --count;
    return cell;
}

void OpenList::Clear() {
    for (int32_t i = 0; i < entries; ++i) cells[heap[i].cell].word &= ~CELL_OPEN;
    count = entries = 0;
    nextOrder = 0;
}
