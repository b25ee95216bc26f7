// The cells of a planner's grid as a search keeps them: eight bytes a cell,
// so that a search's working set stays small and a large grid is set up on
// few fresh pages.
//
// `word` holds the cell's cost and its state in the running search. A
// passable cell costs from 1.0 to 2.0; the float bits of those costs differ
// from the bits of 1.0 only in the low 24 bits, which are kept (or BLOCKED).
// Above them: the neighbour step the cell was last reached by, whether it is
// in the open list, whether the running search reached it.
// `slot` holds the bits of its g, once it was reached.
#pragma once

#include <cstdint>
#include <cstring>

struct GridCell {
    uint32_t word;
    uint32_t slot;
};

constexpr uint32_t CELL_COST_MASK = 0x00FFFFFF;
constexpr uint32_t CELL_BLOCKED = CELL_COST_MASK;
constexpr uint32_t CELL_STEP_SHIFT = 24;
constexpr uint32_t CELL_STEP_MASK = uint32_t(7) << CELL_STEP_SHIFT;
constexpr uint32_t CELL_OPEN = uint32_t(1) << 27;
constexpr uint32_t CELL_REACHED = uint32_t(1) << 28;

inline uint32_t BitsOfFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float FloatOfBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

constexpr uint32_t ONE_BITS = 0x3F800000;  // the bits of 1.0f

// A cost from 1.0 to 2.0 as the cell's cost bits, and back.
inline uint32_t CostCode(float cost) { return BitsOfFloat(cost) - ONE_BITS; }
inline float CostOfCode(uint32_t code) { return FloatOfBits(code + ONE_BITS); }
