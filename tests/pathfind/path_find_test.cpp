/*
 * Tests the PathFind command, which reads passable cells from the first layer of a NumberArray
 * grid and writes the found path into a result array as one (x, y) row per cell, start first,
 * returning the row count. Helpers build grids from row-major value lists and read the rows back.
 * A marked result separates two outcomes: a request with no path empties the result, while a
 * refused request leaves it unchanged. A randomized test checks the command against
 * grid_reference's ReferencePlanner on the same cells and weight.
 */
#include "pathfind/path_find.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "grid_reference.h"
#include "pathfind/planner.h"

namespace {

using grid_reference::Cell;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Value i goes to x = i % width, y = i / width, so the list reads row by row: in a 3 by 3 grid,
// index 5 is (2, 1).
NumberArray Grid(int width, int height, const std::vector<double>& cells) {
    NumberArray grid;
    grid.Dimension(width, height);
    for (int i = 0; i < width * height; ++i) *grid.At(i % width, i / width) = cells[size_t(i)];
    return grid;
}

NumberArray Ones(int width, int height) { return Grid(width, height, std::vector<double>(size_t(width * height), 1)); }

// Column 0 of each row holds x and column 1 holds y.
std::vector<Cell> Rows(const NumberArray& result) {
    std::vector<Cell> rows;
    for (int r = 0; r < result.size0; ++r) rows.push_back(Cell{int32_t(*result.At(r, 0)), int32_t(*result.At(r, 1))});
    return rows;
}

// A result holding something the command must either replace or leave alone.
NumberArray Untouched() {
    // IsUntouched also expects (0, 0) to read 0, so this relies on a freshly dimensioned array
    // holding zeros.
    NumberArray result;
    result.Dimension(1, 2);
    *result.At(0, 1) = 42;
    return result;
}

bool IsUntouched(const NumberArray& result) {
    return result.size0 == 1 && result.size1 == 2 && *result.At(0, 0) == 0 && *result.At(0, 1) == 42;
}

TEST(PathFind, ThreeByThreeOnesGoesAlongTheTopThenDown) {
    NumberArray grid = Ones(3, 3);
    NumberArray result = Untouched();
    // All cells cost the same, so several four-step paths tie; expecting the one along the top
    // pins down the planner's tie order, and the return value equals the five rows.
    EXPECT_EQ(PathFind(grid, result, 0.5, 0, 0, 2, 2), 5.0);
    EXPECT_EQ(result.size0, 5);
    EXPECT_EQ(result.size1, 2);
    EXPECT_EQ(Rows(result), (std::vector<Cell>{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}));
}

TEST(PathFind, NeighboursSideBySide) {
    NumberArray grid = Ones(2, 1);
    NumberArray result;
    EXPECT_EQ(PathFind(grid, result, 0.5, 1, 0, 0, 0), 2.0);
    EXPECT_EQ(Rows(result), (std::vector<Cell>{{1, 0}, {0, 0}}));
}

TEST(PathFind, NoPathEmptiesTheResult) {
    const std::vector<double> goalBlocked = {1, 1, 1, 1, 1, 1, 1, 1, 0};
    const std::vector<double> goalNaN = {1, 1, 1, 1, 1, 1, 1, 1, NaN};
    // The start's only straight neighbours, (1, 0) and (0, 1), are 0 and so blocked.
    const std::vector<double> walled = {1, 0, 1, 0, 0, 1, 1, 1, 1};
    for (const auto& cells : {goalBlocked, goalNaN, walled}) {
        NumberArray grid = Grid(3, 3, cells);
        NumberArray result = Untouched();
        EXPECT_EQ(PathFind(grid, result, 0.5, 0, 0, 2, 2), 0.0);
        EXPECT_EQ(result.size0, 0);
        EXPECT_EQ(result.size1, 0);
        EXPECT_EQ(result.dimensionCount, 0);
    }
}

TEST(PathFind, RefusedRequestsLeaveTheResultAlone) {
    struct Case {
        const char* what;
        NumberArray grid;
        double sx, sy, gx, gy;
    };
    NumberArray oneDimension;
    oneDimension.Dimension(9);
    for (int i = 0; i < 9; ++i) *oneDimension.At(i) = 1;
    NumberArray never;
    // Each case fails before any search: coordinates outside the grid after truncation, start and
    // goal in the same cell, no cell above 0, or a grid without two dimensions.
    const Case cases[] = {
        {"start left of the grid", Ones(3, 3), -1, 0, 2, 2},
        {"goal below the grid", Ones(3, 3), 0, 0, 2, 3},
        {"start equal to goal", Ones(3, 3), 1, 1, 1.9, 1.5},
        {"no positive cell", Grid(2, 1, {0, NaN}), 0, 0, 1, 0},
        {"one dimension", oneDimension, 0, 0, 5, 0},
        {"never dimensioned", never, 0, 0, 1, 0},
        {"huge coordinates", Ones(3, 3), 0, 0, 1e300, 0},
        {"infinite coordinates", Ones(3, 3), -INF, 0, 2, 2},
        {"NaN goal is (0, 0), the start", Ones(3, 3), 0, 0, NaN, NaN},
    };
    for (const Case& c : cases) {
        NumberArray result = Untouched();
        EXPECT_EQ(PathFind(c.grid, result, 0.5, c.sx, c.sy, c.gx, c.gy), 0.0) << c.what;
        EXPECT_TRUE(IsUntouched(result)) << c.what;
    }
}

TEST(PathFind, CoordinatesAreTruncatedTowardZero) {
    NumberArray grid = Ones(3, 3);
    NumberArray result;
    // Truncation gives start (0, 0) and goal (2, 0): -0.5 and 0.99 both become 0, 2.999 becomes 2
    // and -0.25 becomes 0.
    EXPECT_EQ(PathFind(grid, result, 0.5, -0.5, 0.99, 2.999, -0.25), 3.0);
    EXPECT_EQ(Rows(result), (std::vector<Cell>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(PathFind(grid, result, 0.5, NaN, 0, 0, 1), 2.0);  // NaN counts as 0
    EXPECT_EQ(Rows(result), (std::vector<Cell>{{0, 0}, {0, 1}}));
}

// A grid on which the weight changes the path.
NumberArray WeightSensitiveGrid() {
    std::mt19937 random(9);
    std::vector<double> cells(16 * 16);
    // About one cell in five is 0 and blocked; the two corners are then set to 1 so that start and
    // goal are passable.
    for (double& c : cells) c = random() % 5 == 0 ? 0 : 1 + random() % 9;
    cells[0] = cells[255] = 1;
    return Grid(16, 16, cells);
}

TEST(PathFind, WeightsAreClampedAndNaNIsOne) {
    NumberArray grid = WeightSensitiveGrid();
    auto path = [&](double weight) {
        NumberArray result;
        PathFind(grid, result, weight, 0, 0, 15, 15);
        return Rows(result);
    };
    // With weight 0 the key is g alone, and with weight 1 it is the distance estimate alone, so
    // these two bound every clamped weight.
    std::vector<Cell> byCost = path(0), byDistance = path(1);
    ASSERT_FALSE(byCost.empty());
    ASSERT_NE(byCost, byDistance);
    struct Case {
        double weight;
        const std::vector<Cell>& expected;
    };
    // A weight above 1, including infinity and NaN, gives the same path as 1; a weight below 0
    // gives the same path as 0.
    const Case cases[] = {{-3, byCost},      {-INF, byCost},    {7, byDistance},
                          {INF, byDistance}, {NaN, byDistance}, {1.0 - 1e-12, byDistance}};  // rounds to 1 as a float
    for (const Case& c : cases) EXPECT_EQ(path(c.weight), c.expected) << c.weight;
}

// The command is the planner with straight steps and one node per cell.
TEST(PathFind, RowsAreThePlannersPath) {
    std::mt19937 random(4);
    for (int trial = 0; trial < 60; ++trial) {
        int width = 2 + int(random() % 30), height = 1 + int(random() % 30);
        std::vector<double> cells(size_t(width * height));
        for (double& c : cells) c = random() % 4 == 0 ? 0 : 1 + random() % 9;
        NumberArray grid = Grid(width, height, cells);
        int sx = int(random() % uint32_t(width)), sy = int(random() % uint32_t(height));
        int gx = int(random() % uint32_t(width)), gy = int(random() % uint32_t(height));
        // Start equal to goal is a refused request, so such trials are skipped rather than
        // compared.
        if (sx == gx && sy == gy) continue;
        double weight = (random() % 11) / 10.0;

        // The reference gets the same cell values and weight as the command, so the row count and
        // every row must match its path.
        PlannerSetup s{sx, sy, gx, gy, 1, 0, 0, 0, 8, float(weight), width, height, cells.data()};
        grid_reference::Outcome expected = grid_reference::ReferencePlanner(s).Run();
        NumberArray result;
        double rows = PathFind(grid, result, weight, sx, sy, gx, gy);
        // When no path exists, the reference path is empty and the command must return 0.
        EXPECT_EQ(rows, double(expected.path.size())) << trial;
        if (rows > 0) {
            EXPECT_EQ(Rows(result), expected.path) << trial;
        }
    }
}

TEST(PathFind, OnlyTheFirstLayerOfADeeperGridCounts) {
    NumberArray grid;
    // Two layers of a 3 by 1 grid: a wall in the first layer blocks the path, and a wall only in
    // the second layer is ignored.
    grid.Dimension(3, 1, 2);
    for (int x = 0; x < 3; ++x) {
        *grid.At(x, 0, 0) = x == 1 ? 0 : 1;  // a wall in the first layer
        *grid.At(x, 0, 1) = 1;
    }
    NumberArray result = Untouched();
    EXPECT_EQ(PathFind(grid, result, 0.5, 0, 0, 2, 0), 0.0);
    EXPECT_EQ(result.size0, 0);
    *grid.At(1, 0, 0) = 1;
    *grid.At(1, 0, 1) = 0;
    EXPECT_EQ(PathFind(grid, result, 0.5, 0, 0, 2, 0), 3.0);
}

TEST(PathFind, TheGridMayReceiveItsOwnPath) {
    NumberArray grid = Ones(3, 3);
    // The grid is both input and result, so the path must be complete before the result is
    // overwritten.
    EXPECT_EQ(PathFind(grid, grid, 0.5, 0, 0, 2, 2), 5.0);
    EXPECT_EQ(Rows(grid), (std::vector<Cell>{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}));
}

}  // namespace
