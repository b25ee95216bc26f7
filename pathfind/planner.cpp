#include "pathfind/planner.h"

#include <cfloat>
#include <cstring>

namespace {

// The neighbours in the order a search visits them; the diagonal ones are
// the first, third, sixth and eighth.
constexpr int8_t STEP_X[8] = {-1, 0, 1, 1, -1, -1, 0, 1};
constexpr int8_t STEP_Y[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

bool Inside(const PlannerSetup& s, int32_t x, int32_t y) { return x >= 0 && x < s.width && y >= 0 && y < s.height; }

bool Acceptable(const PlannerSetup& s) {
    if (s.width <= 0 || s.height <= 0 || !s.data) return false;
    if (int64_t(s.width) * s.height > INT32_MAX) return false;
    if (s.poolSize < 0 || s.openCapacity < 0) return false;
    if (!Inside(s, s.startX, s.startY) || !Inside(s, s.goalX, s.goalY)) return false;
    return s.startX != s.goalX || s.startY != s.goalY;
}

// The cell's value as a float, 0 for a blocked cell. A NaN is never "0 or
// below", and an infinity (or a value that becomes one as a float) makes the
// scale NaN; either would let two cells lower each other's cost for ever.
// Tested on the double's bits, which the console does without its double
// routines: the positive doubles, infinity included, are the bit patterns
// from 1 to POSITIVE_INFINITY, in the order of their values.
constexpr uint64_t POSITIVE_INFINITY = 0x7FF0000000000000;
constexpr uint64_t LARGEST_FLOAT = 0x47EFFFFFE0000000;  // FLT_MAX as a double

float CellValue(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (bits - 1 >= POSITIVE_INFINITY) return 0;
    if (bits > LARGEST_FLOAT) return FLT_MAX;
    return float(v);
}

// A NaN weight is kept: every key is then NaN, all keys rank alike, and the
// cells are expanded in the order they were put in.
float ClampedWeight(float w) {
    if (w > 1) return 1;
    return w < 0 ? 0 : w;
}

// The key of a cell reached at cost g, h steps from the goal; one rounding
// per operation, as the console's float routines give it.
float Key(float g, float h, float weight) {
    float d = h - g;
    float m = weight * d;
    return g + m;
}

// Steps from a cell to the goal, both in the grid: at most width + height
// - 2, which fits in 31 bits because width x height does.
float Distance(int32_t x, int32_t y, int32_t goalX, int32_t goalY) {
    int32_t dx = goalX > x ? goalX - x : x - goalX;
    int32_t dy = goalY > y ? goalY - y : y - goalY;
    return float(dx + dy);
}

}  // namespace

// Set-up ----------------------------------------------------------------------

Planner::~Planner() { ReleaseGrid(); }

int Planner::SetUpGrid(const PlannerSetup& setup) {
    if (!Acceptable(setup)) return 0;
    ReleaseGrid();
    if (!BuildGrid(setup) || !ReserveSearch(setup)) {
        ReleaseGrid();
        return 0;
    }
    request = setup;
    request.weight = ClampedWeight(setup.weight);
    finished = 1;
    return 1;
}

// Each value is converted once and kept in the cell until the largest is
// known. Grids hold few distinct values as a rule, so the scaled cost of the
// last values met is kept too: the same float gives the same quotient, and
// the console's float division is slow.
bool Planner::BuildGrid(const PlannerSetup& setup) {
    int32_t cells = setup.width * setup.height;
    grid = NewArray<GridCell>(size_t(cells));
    reachedBits = grid ? NewArray<uint32_t>(size_t(cells) / 32 + 1) : nullptr;
    if (!reachedBits) return false;
    std::memset(reachedBits, 0, (size_t(cells) / 32 + 1) * sizeof(uint32_t));

    uint32_t largest = 0;  // the values are 0 or more: their bits compare as they do
    for (int32_t i = 0; i < cells; ++i) {
        uint32_t value = BitsOfFloat(CellValue(setup.data[i]));
        grid[i] = GridCell{value, 0};
        if (value > largest) largest = value;
    }
    if (largest == 0) return false;

    constexpr uint32_t KEPT_BITS = 5;
    uint32_t keptValue[1 << KEPT_BITS] = {};  // 0 never needs a cost
    uint32_t keptCode[1 << KEPT_BITS];
    float top = FloatOfBits(largest);
    for (int32_t i = 0; i < cells; ++i) {
        uint32_t value = grid[i].word;
        if (value == 0) {
            grid[i].word = CELL_BLOCKED;
            continue;
        }
        uint32_t k = value * 0x9E3779B1u >> (32 - KEPT_BITS);
        if (keptValue[k] != value) {
            keptValue[k] = value;
            keptCode[k] = CostCode(FloatOfBits(value) / top + 1.0f);
        }
        grid[i].word = keptCode[k];
    }
    return true;
}

bool Planner::ReserveSearch(const PlannerSetup& setup) {
    int32_t cells = setup.width * setup.height;
    if (!pool.ReserveNodes(setup.poolSize ? setup.poolSize : cells)) return false;
    return open.Reserve(setup.openCapacity ? setup.openCapacity : cells, grid);
}

// The search's state lives in the grid's cells, so it goes with them.
void Planner::ReleaseGrid() {
    if (!grid) return;
    Clear();
    open.Release();
    delete[] grid;
    delete[] reachedBits;
    grid = nullptr;
    reachedBits = nullptr;
    request = PlannerSetup{};
    goalNode = nullptr;
}

// Searching -------------------------------------------------------------------

void Planner::StartSearch() {
    goalNode = nullptr;
    expanded = 0;
    finished = 0;
}

void Planner::Finish(Node* goal) {
    goalNode = goal;
    finished = 1;
}

void Planner::MarkReached(int32_t cell) {
    grid[cell].word |= CELL_REACHED;
    reachedBits[cell / 32] |= uint32_t(1) << (cell % 32);
    ++reached;
}

// Only the cells the search reached are touched, a word of marks at a time,
// and the marks are read only as far as the last reached cell.
void Planner::ForgetReachedCells() {
    const int32_t words = request.width * request.height / 32 + 1;
    int32_t left = reached;
    for (int32_t w = 0; left > 0 && w < words; ++w) {
        uint32_t bits = reachedBits[w];
        if (!bits) continue;
        reachedBits[w] = 0;
        for (; bits; bits &= bits - 1) {
            grid[w * 32 + __builtin_ctz(bits)].word &= ~CELL_REACHED;
            --left;
        }
    }
    reached = 0;
}

void Planner::Clear() {
    open.Clear();
    if (grid) ForgetReachedCells();
    pool.GiveBack(pool.nextFree);
    Finish(nullptr);
}

// Results ---------------------------------------------------------------------

float Planner::GetPathCost() const { return goalNode ? goalNode->g : -1.0f; }

// Bounded by the nodes handed out: a path never holds a node twice.
int Planner::GetPathLength() const {
    int length = 0;
    for (const Node* n = goalNode; n; n = n->parent)
        if (++length > pool.nextFree) return 0;
    return length;
}

float Planner::CellCost(int32_t x, int32_t y) const {
    if (!grid || !Inside(request, x, y)) return -1.0f;
    uint32_t code = grid[y * request.width + x].word & CELL_COST_MASK;
    return code == CELL_BLOCKED ? -1.0f : CostOfCode(code);
}

// A* --------------------------------------------------------------------------

void AStarPlanner::StartSearch() {
    Clear();
    Planner::StartSearch();
    if (!Ready()) return;
    int32_t start = request.startY * request.width + request.startX;
    MarkReached(start);
    open.Push(start, 0, 0);
}

namespace {

constexpr uint8_t STRAIGHT_STEPS[4] = {1, 3, 4, 6};
constexpr uint8_t ALL_STEPS[8] = {0, 1, 2, 3, 4, 5, 6, 7};

bool Diagonal(uint32_t step) { return STEP_X[step] != 0 && STEP_Y[step] != 0; }

// A cell index divided by the grid's width as a multiplication, which the
// console does in a few cycles where a division is a long library call.
// An index is below 2^31; with l the bits of width - 1 and m the ceiling of
// 2^(31 + l) / width, index / width is index x m shifted right by 31 + l
// (Granlund and Montgomery, "Division by invariant integers using
// multiplication", theorem 4.2). m fits in 32 bits; a width of 1 needs none.
class RowDivider {
public:
    explicit RowDivider(int32_t width) {
        if (width == 1) return;
        uint32_t bits = 1;
        while ((uint64_t(1) << bits) < uint64_t(width)) ++bits;
        magic = uint32_t(((uint64_t(1) << (31 + bits)) + uint64_t(width) - 1) / uint64_t(width));
        shift = bits - 1;
    }
    int32_t Row(int32_t index) const {
        if (magic == 0) return index;
        return int32_t(uint32_t(uint64_t(uint32_t(index)) * magic >> 32) >> shift);
    }

private:
    uint32_t magic = 0;
    uint32_t shift = 0;
};

}  // namespace

// What the search reads for every neighbour, held apart from the planner so
// that writing a cell cannot make the compiler read it all again.
struct AStarPlanner::Frame {
    GridCell* grid;
    int32_t width, height, goalX, goalY;
    float weight;
    int32_t poolCapacity;
    const uint8_t* steps;  // the neighbours visited
    int32_t stepCount;
    int32_t offset[8];  // from a cell's index to each neighbour's
    float factor[8];    // a step's cost per unit of the entered cell's cost
    bool scaled[8];     // the factor is not 1: x 1 changes no cost and is skipped
    RowDivider rows;
};

namespace {
uint32_t StepOf(const GridCell& cell) { return cell.word >> CELL_STEP_SHIFT & 7; }
}  // namespace

// The cost of a step into a passable cell, rounded once as the console's
// float routines round it.
float AStarPlanner::StepCost(const Frame& frame, uint32_t step, uint32_t word) {
    float cost = CostOfCode(word & CELL_COST_MASK);
    return frame.scaled[step] ? frame.factor[step] * cost : cost;
}

// The goal is recognised when it is taken from the open list, not when it is
// first reached. A pool or open list too small for the grid ends the search
// without a path.
int AStarPlanner::Search() {
    if (finished) return 1;
    if (!Ready()) {
        Finish(nullptr);
        return 1;
    }
    float diagonalFactor = request.diagonalCostSqrt2 ? DIAGONAL_FACTOR : 1.0f;
    Frame frame{grid,
                request.width,
                request.height,
                request.goalX,
                request.goalY,
                request.weight,
                pool.capacity,
                request.allowDiagonal ? ALL_STEPS : STRAIGHT_STEPS,
                request.allowDiagonal ? 8 : 4,
                {},
                {},
                {},
                RowDivider(request.width)};
    for (uint32_t k = 0; k < 8; ++k) {
        frame.offset[k] = STEP_Y[k] * frame.width + STEP_X[k];
        frame.factor[k] = Diagonal(k) ? diagonalFactor : 1.0f;
        frame.scaled[k] = frame.factor[k] != 1.0f;
    }

    int32_t goal = request.goalY * request.width + request.goalX;
    int32_t cells = request.width * request.height;
    for (;;) {
        // The rows above and below are asked for while the open list
        // settles: on a large grid they are seldom in the cache yet.
        int32_t index = open.First();
        if (index < 0) break;
        __builtin_prefetch(&grid[index]);
        if (index >= frame.width) __builtin_prefetch(&grid[index - frame.width]);
        if (index < cells - frame.width) __builtin_prefetch(&grid[index + frame.width]);
        open.PopFirst();
        ++expanded;
        if (index == goal) {
            Finish(MakePath(frame));
            return 1;
        }
        if (!Expand(frame, index)) break;
    }
    Finish(nullptr);
    return 1;
}

bool AStarPlanner::Expand(const Frame& frame, int32_t index) {
    int32_t y = frame.rows.Row(index);
    int32_t x = index - y * frame.width;
    float g = FloatOfBits(frame.grid[index].slot);
    for (int32_t i = 0; i < frame.stepCount; ++i) {
        uint32_t step = frame.steps[i];
        int32_t nx = x + STEP_X[step], ny = y + STEP_Y[step];
        if (uint32_t(nx) >= uint32_t(frame.width) || uint32_t(ny) >= uint32_t(frame.height)) continue;
        if (!Visit(frame, g, nx, ny, index + frame.offset[step], step)) return false;
    }
    return true;
}

// False when the neighbour needs room the pool or the open list lacks.
bool AStarPlanner::Visit(const Frame& frame, float fromG, int32_t x, int32_t y, int32_t index, uint32_t step) {
    GridCell& cell = frame.grid[index];
    uint32_t word = cell.word;
    uint32_t code = word & CELL_COST_MASK;
    if (code == CELL_BLOCKED) return true;

    // g are never negative or NaN, so their bits compare as they do. A cell
    // reached at no more than fromG is never reached cheaper from here: a
    // step costs at least 1, and the sum is not worked out.
    bool known = (word & CELL_REACHED) != 0;
    if (known && cell.slot <= BitsOfFloat(fromG)) return true;
    float g = fromG + StepCost(frame, step, word);
    if (known && BitsOfFloat(g) >= cell.slot) return true;
    float f = Key(g, Distance(x, y, frame.goalX, frame.goalY), frame.weight);

    // A new cell takes its share of the pool; a closed one opens again.
    bool isOpen = (word & CELL_OPEN) != 0;
    if (!isOpen) {
        if (open.Full()) return false;
        if (!known) {
            if (reached == frame.poolCapacity) return false;
            MarkReached(index);
        }
    }
    cell.word = (cell.word & ~CELL_STEP_MASK) | step << CELL_STEP_SHIFT;
    if (isOpen)
        open.Rekey(index, f, g);
    else
        open.Push(index, f, g);
    return true;
}

// The path's nodes from the pool, the start first. A weight above one half
// can find a cheaper way to a closed cell after the cells beyond it were
// reached: the cell reopens, but the goal may be taken before the saving
// spreads to it. Its way back then leads the cheaper way while its g still
// counts the dearer one. The g along the path are therefore summed again
// from the start, so that the path's cost is the cost of the path given;
// each node keeps the key it was last put into the open list with.
Node* AStarPlanner::MakePath(const Frame& frame) {
    int32_t start = request.startY * frame.width + request.startX;
    int32_t index = request.goalY * frame.width + request.goalX;
    int32_t length = 1;
    for (; index != start; ++length) {
        if (length > reached) return nullptr;  // a loop: cannot happen, as g grows along every way
        index -= frame.offset[StepOf(frame.grid[index])];
    }
    Node* nodes = pool.TakeNode();
    for (int32_t k = 1; k < length; ++k) pool.TakeNode();

    int32_t x = request.goalX, y = request.goalY;
    for (int32_t k = length - 1; k >= 0; --k) {
        const GridCell& cell = frame.grid[y * frame.width + x];
        float f = k > 0 ? Key(FloatOfBits(cell.slot), Distance(x, y, frame.goalX, frame.goalY), frame.weight) : 0;
        nodes[k] = Node{k > 0 ? &nodes[k - 1] : nullptr, x, y, f, 0, nullptr};
        x -= STEP_X[StepOf(cell)];
        y -= STEP_Y[StepOf(cell)];
    }
    for (int32_t k = 1; k < length; ++k) {
        const GridCell& cell = frame.grid[nodes[k].y * frame.width + nodes[k].x];
        nodes[k].g = nodes[k - 1].g + StepCost(frame, StepOf(cell), cell.word);
    }
    return &nodes[length - 1];
}
