#include "pathfind/open_list.h"

#include <cstddef>
#include <new>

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
    heap = new (std::nothrow) Entry[size_t(slots)];
    placeOf = heap ? new (std::nothrow) int32_t[size_t(nodes)] : nullptr;
    if (!placeOf) {
        Release();
        return false;
    }
    for (int32_t n = 0; n < nodes; ++n) placeOf[n] = -1;
    capacity = slots;
    nextOrder = 0;
    return true;
}

void OpenList::Place(int32_t place, const Entry& entry) {
    heap[place] = entry;
    placeOf[entry.node] = place;
}

void OpenList::SiftUp(int32_t place, Entry entry) {
    while (place > 0) {
        int32_t parent = (place - 1) / 2;
        if (!Before(entry, heap[parent])) break;
        Place(place, heap[parent]);
        place = parent;
    }
    Place(place, entry);
}

void OpenList::SiftDown(int32_t place, Entry entry) {
    for (;;) {
        int32_t child = 2 * place + 1;
        if (child >= count) break;
        if (child + 1 < count && Before(heap[child + 1], heap[child])) ++child;
        if (!Before(heap[child], entry)) break;
        Place(place, heap[child]);
        place = child;
    }
    Place(place, entry);
}

bool OpenList::Push(int32_t node, float key) {
    if (count == capacity) return false;
    SiftUp(count++, Entry{key, node, nextOrder++});
    return true;
}

int32_t OpenList::PopFirst() {
    if (count == 0) return -1;
    int32_t first = heap[0].node;
    placeOf[first] = -1;
    if (--count > 0) SiftDown(0, heap[count]);
    return first;
}

void OpenList::Rekey(int32_t node, float key) {
    Entry entry{key, node, nextOrder++};
    int32_t place = placeOf[node];
    // The new entry is later than every other, so it goes down unless its
    // key is now smaller than its parent's.
    if (place > 0 && Before(entry, heap[(place - 1) / 2]))
        SiftUp(place, entry);
    else
        SiftDown(place, entry);
}

void OpenList::Clear() {
    for (int32_t i = 0; i < count; ++i) placeOf[heap[i].node] = -1;
    count = 0;
    nextOrder = 0;
}
