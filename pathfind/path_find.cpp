/*
 * Converts the command's numbers into a planner set-up with four straight steps, runs the A*
 * search to its end, and copies the goal's parent chain into result, the start in row 0.
 */
#include "pathfind/path_find.h"

#include "core/runtime.h"
#include "pathfind/planner.h"

namespace {

float CommandWeight(double weight) {
    // weight != weight holds only for NaN, so NaN and anything from 1 up give 1; -2 gives 0, 0.5
    // stays 0.5.
    if (weight != weight || weight >= 1) return 1.0f;
    return weight < 0 ? 0.0f : float(weight);
}

// Rows from the goal back along the parents, the goal in the last row.
void WritePath(const Node* goal, int rows, NumberArray& result) {
    result.Dimension(rows, 2);
    int row = rows - 1;
    for (const Node* n = goal; n && row >= 0; n = n->parent, --row) {
        *result.At(row, 0) = n->x;
        *result.At(row, 1) = n->y;
    }
}

}  // namespace

double PathFind(const NumberArray& grid, NumberArray& result, double weight, double startX, double startY, double goalX,
                double goalY) {
    PlannerSetup setup{};
    setup.startX = TruncateToInt(startX);
    setup.startY = TruncateToInt(startY);
    setup.goalX = TruncateToInt(goalX);
    setup.goalY = TruncateToInt(goalY);
    setup.diagonalCostSqrt2 = 1;
    setup.allowDiagonal = 0;
    setup.hashBits = 8;
    setup.weight = CommandWeight(weight);
    setup.width = grid.size0;
    setup.height = grid.size1;
    setup.data = grid.data;

    AStarPlanner planner;
    // A refused set-up (start or goal outside, start equal to goal, no positive cell) returns
    // before result is touched.
    if (!planner.SetUpGrid(setup)) return 0;
    planner.StartSearch();
    planner.Search();
    int rows = planner.GetPathLength();
    // Zero when the search ended without a goal node.
    if (rows == 0) {
        result.Dimension(0);
        return 0;
    }
    WritePath(planner.GoalNode(), rows, result);
    return result.DimensionSize(0);
}
