// The planner's open list: pool nodes (by index) ordered by their key, the
// smallest first and, among equal keys, the one put in earliest. A node whose
// key changes counts as put in anew.
//
// This is the order a list kept sorted by key, new entries in front of equal
// ones and taken from the back, gives; held as a four-way heap with each
// node's place in it, a search pays a logarithmic step per entry instead of
// a scan and a rebuild of the whole list.
#pragma once

#include <cstdint>

class OpenList {
public:
    OpenList() = default;
    OpenList(const OpenList&) = delete;
    OpenList& operator=(const OpenList&) = delete;
    ~OpenList();

    // Room for `slots` entries of nodes 0..nodes-1, empty; false (and no room
    // at all) for no slots or nodes or when the memory cannot be had.
    bool Reserve(int32_t slots, int32_t nodes);
    void Release();

    int32_t Count() const { return count; }
    bool Full() const { return count == capacity; }
    bool Contains(int32_t node) const { return placeOf[node] >= 0; }

    // Keys are never negative or NaN: g, h and the weight are not.
    bool Push(int32_t node, float key);   // false when full
    int32_t PopFirst();                   // -1 when empty
    void Rekey(int32_t node, float key);  // a node the list holds
    void Clear();

private:
    friend struct OpenListProbe;  // lets tests move the order near its wrap

    // The key's bits above the order of putting in: for keys of 0 and more
    // the bits of a float rise with its value, so one integer comparison
    // orders by key and then by age.
    struct Entry {
        uint64_t rank;
        int32_t node;
    };
    uint64_t Rank(float key);
    void Renumber();
    void Place(int32_t place, const Entry& entry);
    void SiftUp(int32_t place, Entry entry);
    int32_t LeastChild(int32_t place) const;
    void SiftDown(int32_t place, Entry entry);

    Entry* heap = nullptr;
    int32_t* placeOf = nullptr;  // per node: its place in heap, or -1
    int32_t capacity = 0;
    int32_t count = 0;
    uint32_t nextOrder = 0;
};
