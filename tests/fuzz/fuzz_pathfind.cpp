// The path planner and the path-finding command on small grids of arbitrary
// doubles (NaN, infinities, denormals), with arbitrary start, goal, weight,
// neighbour settings and now and then a pool or open list too small.
//
// Input: width, height, flags, the weight as 4 float bytes, start and goal
// (one byte each, or four with the raw-coordinates flag), pool and open-list
// sizes, then the cells as 8-byte doubles (missing cells are 1.0).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pathfind/path_find.h"
#include "pathfind/planner.h"
#include "tests/pathfind/grid_reference.h"

namespace {

enum : uint8_t {
    ALLOW_DIAGONAL = 1,
    DIAGONAL_SQRT2 = 2,
    SMALL_POOL = 4,
    SMALL_OPEN = 8,
    RAW_COORDINATES = 16,
};

struct Reader {
    const uint8_t* data;
    size_t size;
    template <typename T> T Take() {
        T value{};
        size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
    int32_t Coordinate(bool raw, int32_t side) {
        if (raw) return Take<int32_t>();
        return int32_t(Take<uint8_t>() % uint32_t(side + 2)) - 1;  // one beyond each edge
    }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

bool Refusable(const PlannerSetup& s, const std::vector<float>& costs) {
    using grid_reference::Inside;
    if (!Inside(s, s.startX, s.startY) || !Inside(s, s.goalX, s.goalY)) return true;
    if (s.startX == s.goalX && s.startY == s.goalY) return true;
    for (float c : costs)
        if (c > 0) return false;
    return true;
}

// The command with the same request gives the same rows.
void CheckCommand(const PlannerSetup& s, const std::vector<grid_reference::Cell>& path) {
    NumberArray grid, result;
    grid.Dimension(s.width, s.height);
    std::memcpy(grid.data, s.data, sizeof(double) * size_t(s.width * s.height));
    double rows = PathFind(grid, result, s.weight, s.startX, s.startY, s.goalX, s.goalY);
    Check(rows == double(path.size()));
    for (size_t r = 0; r < path.size(); ++r)
        Check(*result.At(int(r), 0) == path[r].x && *result.At(int(r), 1) == path[r].y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    PlannerSetup s{};
    s.width = 1 + in.Take<uint8_t>() % 16;
    s.height = 1 + in.Take<uint8_t>() % 16;
    uint8_t flags = in.Take<uint8_t>();
    s.allowDiagonal = flags & ALLOW_DIAGONAL ? 1 : 0;
    s.diagonalCostSqrt2 = flags & DIAGONAL_SQRT2 ? 1 : 0;
    s.weight = in.Take<float>();
    bool raw = flags & RAW_COORDINATES;
    s.startX = in.Coordinate(raw, s.width);
    s.startY = in.Coordinate(raw, s.height);
    s.goalX = in.Coordinate(raw, s.width);
    s.goalY = in.Coordinate(raw, s.height);
    uint8_t small = in.Take<uint8_t>();
    if (flags & SMALL_POOL) s.poolSize = 1 + small % 16;
    if (flags & SMALL_OPEN) s.openCapacity = 1 + small / 16;
    s.hashBits = 8;
    int32_t cells = s.width * s.height;
    std::vector<double> values(size_t(cells), 1.0);
    for (double& v : values)
        if (in.size >= sizeof(double)) v = in.Take<double>();
    s.data = values.data();

    std::vector<float> costs = grid_reference::Costs(s);
    AStarPlanner planner;
    int accepted = planner.SetUpGrid(s);
    Check(accepted == !Refusable(s, costs));
    planner.StartSearch();
    planner.Search();
    Check(planner.Finished());
    // One expansion per cell when no cell reopens; reopening cells (weights
    // above one half) may go round again, but not without bound.
    Check(planner.GetExpandedCount() <= int64_t(cells) * cells);
    if (!accepted) {
        Check(planner.GoalNode() == nullptr);
        return 0;
    }

    std::vector<grid_reference::Cell> path = grid_reference::PathOf(planner.GoalNode(), size_t(cells));
    Check(planner.GetPathLength() == int(path.size()));
    if (!path.empty()) Check(grid_reference::PathFault(s, costs, path, planner.GetPathCost()).empty());
    if (s.poolSize || s.openCapacity) return 0;

    float cheapest = grid_reference::DijkstraCost(s, costs);
    Check(path.empty() == (cheapest < 0));
    float weight = grid_reference::Weight(s.weight);
    if (!path.empty() && weight == 0.5f && !s.allowDiagonal)
        Check(planner.GetPathCost() <= cheapest + cheapest * 1e-4f);
    if (!s.allowDiagonal && s.diagonalCostSqrt2) {
        if (weight != weight) {  // the command plans a NaN weight as 1; the planner keeps the NaN
            PlannerSetup one = s;
            one.weight = 1;
            AStarPlanner byOne;
            byOne.SetUpGrid(one);
            byOne.StartSearch();
            byOne.Search();
            CheckCommand(s, grid_reference::PathOf(byOne.GoalNode(), size_t(cells)));
        } else {
            CheckCommand(s, path);
        }
    }
    return 0;
}
