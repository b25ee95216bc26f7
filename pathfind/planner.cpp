#include "pathfind/planner.h"

#include <cfloat>
#include <cstdlib>

namespace {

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
float CellValue(double v) {
    if (!(v > 0)) return 0;
    if (v > FLT_MAX) return FLT_MAX;
    return float(v);
}

float ClampedWeight(float w) {
    if (w != w || w > 1) return 1;
    return w < 0 ? 0 : w;
}

// A bucket per cell where the grid allows it: with 2^half at least both
// sides no two cells share a bucket. A long thin grid cannot spread over
// more than 2^half buckets, so it gets no more than two buckets per cell.
uint32_t ClosedSetBits(int32_t width, int32_t height) {
    int64_t side = width > height ? width : height;
    int64_t cells = int64_t(width) * height;
    uint32_t half = 0;
    while (half < NodeHashTable::MAX_BITS / 2 && (int64_t(1) << half) < side) ++half;
    while (half > 0 && (int64_t(1) << (2 * half)) > 2 * cells) --half;
    return 2 * half;
}

}  // namespace

// Set-up ----------------------------------------------------------------------

Planner::~Planner() { ReleaseGrid(); }

int Planner::SetUpGrid(const PlannerSetup& setup) {
    ReleaseGrid();
    if (!Acceptable(setup) || !BuildGrid(setup) || !ReserveSearch(setup)) {
        ReleaseGrid();
        return 0;
    }
    request = setup;
    request.weight = ClampedWeight(setup.weight);
    finished = 1;
    return 1;
}

bool Planner::BuildGrid(const PlannerSetup& setup) {
    int32_t cells = setup.width * setup.height;
    grid = NewArray<Cell>(size_t(cells));
    if (!grid) return false;
    float largest = 0;
    for (int32_t i = 0; i < cells; ++i) {
        float v = CellValue(setup.data[i]);
        grid[i] = Cell{v > 0 ? v : -1.0f, -1, 0};
        if (v > largest) largest = v;
    }
    if (largest == 0) return false;
    for (int32_t i = 0; i < cells; ++i)
        if (grid[i].cost > 0) grid[i].cost = grid[i].cost / largest + 1.0f;
    return true;
}

bool Planner::ReserveSearch(const PlannerSetup& setup) {
    int32_t cells = setup.width * setup.height;
    if (!pool.ReserveNodes(setup.poolSize ? setup.poolSize : cells)) return false;
    if (!open.Reserve(setup.openCapacity ? setup.openCapacity : cells, pool.capacity)) return false;
    uint32_t bits = ClosedSetBits(setup.width, setup.height);
    return closed.Resize(bits) == bits;
}

void Planner::ReleaseGrid() {
    Clear();
    delete[] grid;
    grid = nullptr;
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

// Every node handed out is in the open list or the closed set, so all go
// back at once; only the cells and buckets they used are reset, which on a
// large grid costs far less than walking every bucket.
void Planner::Clear() {
    if (grid) {
        for (int32_t i = 0; i < pool.nextFree; ++i) {
            const Node& n = pool.nodes[i];
            grid[n.y * request.width + n.x].node = -1;
            closed.buckets[closed.BucketIndex(n.x, n.y)] = nullptr;
        }
    }
    pool.GiveBack(pool.nextFree);
    open.Clear();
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
    return grid[y * request.width + x].cost;
}

// A* --------------------------------------------------------------------------

void AStarPlanner::StartSearch() {
    Clear();
    Planner::StartSearch();
    if (!Ready()) return;
    Node* start = pool.TakeNode();
    if (!start) return;
    start->x = request.startX;
    start->y = request.startY;
    start->g = 0;
    start->parent = nullptr;
    Cell& cell = grid[start->y * request.width + start->x];
    cell.node = int32_t(start - pool.nodes);
    cell.g = 0;
    open.Push(cell.node, 0);
}

// What the search reads for every neighbour, held apart from the planner so
// that writing a node cannot make the compiler read it all again.
struct AStarPlanner::Frame {
    Cell* grid;
    int32_t width, height, goalX, goalY;
    float weight;
    float diagonalFactor;
    bool allowDiagonal;
};

// The goal is recognised when its node is taken from the open list, not
// when it is first reached. A pool or open list too small for the grid ends
// the search without a path.
int AStarPlanner::Search() {
    if (finished) return 1;
    Frame frame{grid,
                request.width,
                request.height,
                request.goalX,
                request.goalY,
                request.weight,
                request.diagonalCostSqrt2 ? DIAGONAL_FACTOR : 1.0f,
                request.allowDiagonal != 0};
    for (;;) {
        int32_t index = open.PopFirst();
        if (index < 0) {
            Finish(nullptr);
            return 1;
        }
        ++expanded;
        Node* node = &pool.nodes[index];
        bool atGoal = node->x == frame.goalX && node->y == frame.goalY;
        bool goOn = !atGoal && Expand(frame, node);
        closed.Insert(node);
        if (!goOn) {
            Finish(atGoal ? node : nullptr);
            SettlePath(frame.diagonalFactor);
            return 1;
        }
    }
}

bool AStarPlanner::Expand(const Frame& frame, Node* node) {
    static const int8_t STEP_X[8] = {-1, 0, 1, 1, -1, -1, 0, 1};
    static const int8_t STEP_Y[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    for (int k = 0; k < 8; ++k) {
        bool diagonal = STEP_X[k] != 0 && STEP_Y[k] != 0;
        if (diagonal && !frame.allowDiagonal) continue;
        float stepFactor = diagonal ? frame.diagonalFactor : 1.0f;
        if (!Visit(frame, node, node->x + STEP_X[k], node->y + STEP_Y[k], stepFactor)) return false;
    }
    return true;
}

// False when the neighbour needs room the pool or the open list lacks.
bool AStarPlanner::Visit(const Frame& frame, Node* from, int32_t x, int32_t y, float stepFactor) {
    if (x < 0 || x >= frame.width || y < 0 || y >= frame.height) return true;
    Cell& cell = frame.grid[y * frame.width + x];
    if (cell.cost == -1.0f) return true;

    // One rounding per step, as the console's float routines give it.
    float step = stepFactor * cell.cost;
    float g = from->g + step;
    if (cell.node >= 0 && g >= cell.g) return true;
    float h = float(std::llabs(int64_t(frame.goalX) - x) + std::llabs(int64_t(frame.goalY) - y));
    float d = h - g;
    float m = frame.weight * d;
    float f = g + m;

    int32_t index = cell.node;
    bool isOpen = index >= 0 && open.Contains(index);
    if (!isOpen) {
        if (open.Full()) return false;
        if (index >= 0) {
            NodeHashIterator reopen(&closed);  // a closed cell opens again
            reopen.Find(x, y);
            reopen.UnlinkCurrent();
        } else {
            Node* fresh = pool.TakeNode();
            if (!fresh) return false;
            index = cell.node = int32_t(fresh - pool.nodes);
        }
    }
    Node& node = pool.nodes[index];
    node.parent = from;
    node.x = x;
    node.y = y;
    node.g = cell.g = g;
    node.f = f;
    if (isOpen)
        open.Rekey(index, f);
    else
        open.Push(index, f);
    return true;
}

// A weight above one half can find a cheaper way to a closed cell after the
// cells beyond it were reached: the cell reopens, but the goal may be taken
// before the saving spreads to it. Its parents then lead the cheaper way
// while its g still counts the dearer one. The g along the path are summed
// again, from the start, so the path's cost is the cost of the path given.
// The parents are reversed to walk forward and restored afterwards.
void AStarPlanner::SettlePath(float diagonalFactor) {
    if (GetPathLength() == 0) return;
    Node* towardsGoal = nullptr;
    for (Node* n = goalNode; n;) {
        Node* parent = n->parent;
        n->parent = towardsGoal;
        towardsGoal = n;
        n = parent;
    }
    Node* previous = nullptr;
    for (Node* n = towardsGoal; n;) {
        Node* next = n->parent;
        if (previous) {
            bool diagonal = n->x != previous->x && n->y != previous->y;
            Cell& cell = grid[n->y * request.width + n->x];
            float step = (diagonal ? diagonalFactor : 1.0f) * cell.cost;
            n->g = previous->g + step;
            cell.g = n->g;
        }
        n->parent = previous;
        previous = n;
        n = next;
    }
}
