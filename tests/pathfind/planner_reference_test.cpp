// The planner against the plainly written reference: the search's state
// kept in the grid's cells and an open list kept as a heap must not change
// a single path, cost or count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "grid_reference.h"
#include "pathfind/planner.h"

namespace {

using grid_reference::Cell;

struct Grid {
    std::vector<double> cells;
    int32_t width, height;
};

// Small grids with many equal costs (so ties decide), some walls, and now
// and then a hostile value.
Grid RandomGrid(std::mt19937& random) {
    Grid g;
    g.width = 1 + int32_t(random() % 20);
    g.height = 1 + int32_t(random() % 20);
    g.cells.resize(size_t(g.width) * size_t(g.height));
    int blocked = int(random() % 40);
    int levels = 1 + int(random() % 9);
    bool hostile = random() % 8 == 0;
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                          -1.0, 0.37};
    for (double& c : g.cells) {
        c = int(random() % 100) < blocked ? 0 : 1 + random() % uint32_t(levels);
        if (hostile && random() % 10 == 0) c = odd[random() % 5];
    }
    return g;
}

TEST(PlannerAgainstReference, SamePathsCostsAndCounts) {
    std::mt19937 random(1);
    const float weights[] = {0.0f, 0.2f, 0.5f, 0.6f, 0.9f, 1.0f, std::nanf("")};
    int grids = 0, paths = 0;
    AStarPlanner planner;  // one planner for all: set-ups must not leak into each other
    while (grids < 400) {
        Grid g = RandomGrid(random);
        Cell start{int32_t(random() % uint32_t(g.width)), int32_t(random() % uint32_t(g.height))};
        Cell goal{int32_t(random() % uint32_t(g.width)), int32_t(random() % uint32_t(g.height))};
        if (start == goal) continue;
        ++grids;
        for (float weight : weights) {
            for (int diagonal = 0; diagonal < 4; ++diagonal) {
                PlannerSetup s{start.x, start.y, goal.x,  goal.y,   uint8_t(diagonal & 1), uint8_t(diagonal >> 1), 0, 0,
                               8,       weight,  g.width, g.height, g.cells.data()};
                grid_reference::Outcome expected = grid_reference::ReferencePlanner(s).Run();
                if (!planner.SetUpGrid(s)) {
                    // Refused only when no cell is passable.
                    ASSERT_EQ(grid_reference::Costs(s), std::vector<float>(g.cells.size(), -1.0f));
                    continue;
                }
                planner.StartSearch();
                planner.Search();
                std::vector<Cell> path = grid_reference::PathOf(planner.GoalNode(), g.cells.size());
                ASSERT_EQ(path, expected.path) << "grid " << grids << " weight " << weight << " diagonal " << diagonal;
                float cost = planner.GetPathCost();
                ASSERT_EQ(std::memcmp(&cost, &expected.cost, sizeof cost), 0) << cost << " " << expected.cost;
                ASSERT_EQ(planner.GetClosedCount(), expected.closedCount) << "grid " << grids;
                ASSERT_EQ(planner.GetOpenCount(), expected.openCount) << "grid " << grids;
                paths += !path.empty();
            }
        }
    }
    EXPECT_GT(paths, 4000);
}

}  // namespace
