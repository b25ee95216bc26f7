// The planner's open list: cells of a grid (by index) ordered by their key,
// the smallest first and, among equal keys, the one put in earliest. A cell
// whose key changes counts as put in anew.
//
// This is the order a list kept sorted by key, new entries in front of equal
// ones and taken from the back, gives; held as a four-way heap, a search
// pays a logarithmic step per entry instead of a scan and a rebuild of the
// whole list.
//
// The list marks the cells it holds open and keeps their g in their slots.
// A cell's g only ever falls while a search runs, so each entry carries the
// g it was put in with, and a cell put in anew simply gets a new entry: the
// entry whose g is the cell's is the cell's place in the order, the others
// are left behind and dropped when they come up (or when the heap is full).
// The heap never has to find a cell's entry, and moving entries never
// touches the grid.
#pragma once

#include <cstdint>

#include "pathfind/search_grid.h"

class OpenList {
public:
    OpenList() = default;
    OpenList(const OpenList&) = delete;
    OpenList& operator=(const OpenList&) = delete;
    ~OpenList();

    // Room for `slots` cells of the given grid, empty; false (and no room at
    // all) for no slots or cells or when the memory cannot be had.
    bool Reserve(int32_t slots, GridCell* cells);
    void Release();

    int32_t Count() const { return count; }  // the cells held
    bool Full() const { return count == capacity; }
    bool Contains(int32_t cell) const { return (cells[cell].word & CELL_OPEN) != 0; }

    // Keys are never negative: g, h and the weight are not. The NaN keys of a
    // NaN weight all carry its bits: they rank alike, above every number.
    bool Push(int32_t cell, float key, float g);   // a cell not held; false when full
    void Rekey(int32_t cell, float key, float g);  // a cell held, with a lower g
    int32_t First();                               // the cell taken next, -1 when empty
    int32_t PopFirst();                            // -1 when empty
    void Clear();

private:
    friend struct OpenListProbe;  // lets tests move the order near its wrap

    // The key's bits above the order of putting in: for keys of 0 and more
    // the bits of a float rise with its value, so one integer comparison
    // orders by key and then by age.
    struct Entry {
        uint64_t rank;
        int32_t cell;
        uint32_t g;  // the bits of the cell's g when the entry was made
    };
    bool Current(const Entry& entry) const {
        const GridCell& cell = cells[entry.cell];
        return (cell.word & CELL_OPEN) && cell.slot == entry.g;
    }
    uint64_t Rank(float key);
    void Renumber();
    void Add(int32_t cell, float key, float g);
    void SiftUp(int32_t place, Entry entry);
    int32_t LeastChild(int32_t place) const;
    void SiftDown(int32_t place, Entry entry);
    void RemoveTop();
    void DropLeftBehind();

    Entry* heap = nullptr;
    GridCell* cells = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;    // cells held
    int32_t entries = 0;  // entries in the heap, left-behind ones included
    uint32_t nextOrder = 0;
};
