#include "pathfind/planner.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "grid_reference.h"

namespace {

using grid_reference::Cell;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

PlannerSetup Request(const std::vector<double>& cells, int32_t width, Cell start, Cell goal, float weight = 0.5f) {
    PlannerSetup s{};
    s.startX = start.x;
    s.startY = start.y;
    s.goalX = goal.x;
    s.goalY = goal.y;
    s.weight = weight;
    s.width = width;
    s.height = width ? int32_t(cells.size()) / width : 0;
    s.data = cells.data();
    s.hashBits = 8;
    return s;
}

struct Searched {
    int setUp;
    std::vector<Cell> path;
    float cost;
    int length;
};

Searched Search(AStarPlanner& planner, const PlannerSetup& s) {
    Searched out{planner.SetUpGrid(s), {}, 0, 0};
    planner.StartSearch();
    planner.Search();
    out.path = grid_reference::PathOf(planner.GoalNode(), size_t(1) << 20);
    out.cost = planner.GetPathCost();
    out.length = planner.GetPathLength();
    return out;
}

Searched Search(const PlannerSetup& s) {
    AStarPlanner planner;
    return Search(planner, s);
}

// Set-up ----------------------------------------------------------------------

TEST(PlannerSetUp, ScalesCellsToOneAboveTheirShareOfTheLargest) {
    std::vector<double> cells = {4, 0, -3, 2, 1e-300, 8};
    AStarPlanner planner;
    ASSERT_EQ(planner.SetUpGrid(Request(cells, 3, {0, 0}, {2, 1})), 1);
    const float expected[] = {1.5f, -1.0f, -1.0f, 1.25f, -1.0f, 2.0f};  // 1e-300 is 0 as a float
    for (int i = 0; i < 6; ++i) EXPECT_EQ(planner.CellCost(i % 3, i / 3), expected[i]) << i;
    EXPECT_EQ(planner.CellCost(3, 0), -1.0f);
    EXPECT_TRUE(planner.Finished());
}

// Many distinct values, repeated in no order, among blocked, tiny, huge and
// hostile ones: every cell costs what the rule gives it.
TEST(PlannerSetUp, EveryCellCostsItsShareOfTheLargest) {
    std::mt19937 random(17);
    const double odd[] = {0, -2, NaN, INF, -INF, 1e-300, 1e-40, 5e-324, 3.4028234663852886e38, 3.4028235e38, 1e39};
    for (int grid = 0; grid < 6; ++grid) {
        std::vector<double> cells(50 * 40);
        for (double& c : cells) {
            uint32_t pick = random() % 100;
            if (pick < 10)
                c = odd[random() % 11];
            else if (pick < 60)
                c = double(random() % 700) / 7.0;
            else
                c = std::ldexp(double(random()), -int(random() % 60));
        }
        if (grid % 2) cells[random() % cells.size()] = 1e300;
        PlannerSetup s = Request(cells, 50, {0, 0}, {49, 39});
        std::vector<float> expected = grid_reference::Costs(s);
        AStarPlanner planner;
        ASSERT_EQ(planner.SetUpGrid(s), 1);
        for (int32_t i = 0; i < 50 * 40; ++i) ASSERT_EQ(planner.CellCost(i % 50, i / 50), expected[size_t(i)]) << i;
    }
}

TEST(PlannerSetUp, HostileValuesAreBlockedOrClamped) {
    // NaN blocks; -inf is below 0; +inf and 1e300 count as the largest float,
    // so the finite cells keep a cost just above 1 instead of a NaN scale.
    std::vector<double> cells = {NaN, INF, -INF, 1e300, 3.0, -NaN};
    AStarPlanner planner;
    ASSERT_EQ(planner.SetUpGrid(Request(cells, 6, {4, 0}, {1, 0})), 1);
    const float expected[] = {-1.0f, 2.0f, -1.0f, 2.0f, 1.0f, -1.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(planner.CellCost(i, 0), expected[i]) << i;
}

// Below 0 is stored as 0 and above 1 as 1; a NaN is neither and is kept.
TEST(PlannerSetUp, WeightIsClampedAndNaNIsKept) {
    std::vector<double> cells = {1, 1};
    struct Case {
        float given, stored;
    };
    const Case cases[] = {{5, 1}, {-1, 0}, {0.25f, 0.25f}, {INFINITY, 1}, {-INFINITY, 0}, {1, 1}, {0, 0}};
    for (const Case& c : cases) {
        AStarPlanner planner;
        ASSERT_EQ(planner.SetUpGrid(Request(cells, 2, {0, 0}, {1, 0}, c.given)), 1);
        EXPECT_EQ(planner.Request().weight, c.stored) << c.given;
    }
    AStarPlanner planner;
    ASSERT_EQ(planner.SetUpGrid(Request(cells, 2, {0, 0}, {1, 0}, std::nanf(""))), 1);
    EXPECT_TRUE(std::isnan(planner.Request().weight));
}

std::vector<double> Ones(size_t count) { return std::vector<double>(count, 1.0); }

// The request's own checks come first: a request they refuse leaves the
// planner exactly as it was, its grid, request and path, and a search
// that was started goes on over the old grid.
TEST(PlannerSetUp, ARefusedRequestLeavesThePlannerAsItWas) {
    std::vector<double> cells = {1, 2, 3, 4, 0, 6, 7, 8, 9, 1, 2, 3};
    const PlannerSetup good = Request(cells, 4, {0, 0}, {3, 2});
    Searched first = Search(good);
    ASSERT_EQ(first.length, 6);
    std::vector<double> ones = Ones(16);
    struct Case {
        const char* what;
        PlannerSetup s;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, auto change) {
        PlannerSetup s = Request(ones, 4, {0, 0}, {3, 3});
        change(s);
        cases.push_back({what, s});
    };
    with("start left of the grid", [](PlannerSetup& s) { s.startX = -1; });
    with("start below the grid", [](PlannerSetup& s) { s.startY = 4; });
    with("goal right of the grid", [](PlannerSetup& s) { s.goalX = 4; });
    with("goal above the grid", [](PlannerSetup& s) { s.goalY = -1; });
    with("start equal to goal", [](PlannerSetup& s) { s.goalX = 0, s.goalY = 0; });
    with("huge coordinates", [](PlannerSetup& s) { s.goalX = INT32_MAX, s.startY = INT32_MIN; });
    with("no data", [](PlannerSetup& s) { s.data = nullptr; });
    with("zero width", [](PlannerSetup& s) { s.width = 0; });
    with("negative height", [](PlannerSetup& s) { s.height = -3; });
    with("cells overflowing", [](PlannerSetup& s) { s.width = 65536, s.height = 65536; });
    with("negative pool", [](PlannerSetup& s) { s.poolSize = -1; });
    with("negative open list", [](PlannerSetup& s) { s.openCapacity = -5; });

    for (const Case& c : cases) {
        AStarPlanner planner;
        ASSERT_EQ(Search(planner, good).path, first.path) << c.what;
        EXPECT_EQ(planner.SetUpGrid(c.s), 0) << c.what;
        EXPECT_EQ(grid_reference::PathOf(planner.GoalNode(), 64), first.path) << c.what;
        EXPECT_EQ(planner.GetPathCost(), first.cost) << c.what;
        EXPECT_EQ(planner.Request().width, 4) << c.what;
        EXPECT_EQ(planner.Request().goalY, 2) << c.what;
        EXPECT_EQ(planner.CellCost(1, 0), 2.0f / 9 + 1) << c.what;
        EXPECT_EQ(planner.CellCost(0, 1), -1.0f) << c.what;
        EXPECT_TRUE(planner.Finished()) << c.what;

        // Refused between the start and the run of a search.
        planner.Clear();
        planner.StartSearch();
        EXPECT_EQ(planner.SetUpGrid(c.s), 0) << c.what;
        EXPECT_FALSE(planner.Finished()) << c.what;
        planner.Search();
        EXPECT_EQ(grid_reference::PathOf(planner.GoalNode(), 64), first.path) << c.what;
        EXPECT_EQ(planner.GetPathCost(), first.cost) << c.what;
    }
}

// A grid without a positive cell is found only after the old grid was let
// go: the planner is left with no grid, no request and no path, and its
// searches find nothing until a set-up is accepted again.
TEST(PlannerSetUp, AGridWithoutAPositiveCellReleasesTheOldOne) {
    std::vector<double> ones = Ones(12);
    std::vector<double> dead = {0, -1, NaN, -INF, 1e-300, 0};
    const PlannerSetup good = Request(ones, 4, {0, 0}, {3, 2});
    for (bool started : {false, true}) {
        AStarPlanner planner;
        ASSERT_EQ(Search(planner, good).length, 6);
        if (started) {
            planner.Clear();
            planner.StartSearch();
        }
        EXPECT_EQ(planner.SetUpGrid(Request(dead, 3, {0, 0}, {2, 1})), 0);
        EXPECT_EQ(planner.GoalNode(), nullptr);
        EXPECT_EQ(planner.GetPathCost(), -1.0f);
        EXPECT_EQ(planner.GetPathLength(), 0);
        EXPECT_EQ(planner.Request().width, 0);
        EXPECT_EQ(planner.Request().data, nullptr);
        EXPECT_EQ(planner.CellCost(0, 0), -1.0f);
        EXPECT_EQ(planner.GetOpenCount(), 0);
        EXPECT_EQ(planner.GetClosedCount(), 0);
        planner.StartSearch();
        EXPECT_EQ(planner.Search(), 1);
        EXPECT_EQ(planner.GoalNode(), nullptr);
        EXPECT_TRUE(planner.Finished());

        EXPECT_EQ(Search(planner, good).length, 6);
    }
}

TEST(PlannerSetUp, SearchWithoutSetUpFindsNothing) {
    AStarPlanner planner;
    planner.StartSearch();
    EXPECT_EQ(planner.Search(), 1);
    EXPECT_EQ(planner.GoalNode(), nullptr);
    EXPECT_EQ(planner.GetOpenCount(), 0);
    EXPECT_EQ(planner.GetClosedCount(), 0);

    std::vector<double> ones(4, 1.0);
    ASSERT_EQ(planner.SetUpGrid(Request(ones, 2, {0, 0}, {1, 1})), 1);
    planner.ReleaseGrid();
    planner.StartSearch();
    planner.Search();
    EXPECT_EQ(planner.GoalNode(), nullptr);
    EXPECT_EQ(planner.Request().width, 0);
}

// Memory the machine cannot give: a pool of 2^31 - 1 nodes (64 GiB) refuses
// the set-up instead of ending the program. The sanitizers' allocator
// reports such a request as a fault of its own, so it runs without them.
#ifndef __SANITIZE_ADDRESS__
TEST(PlannerSetUp, MemoryThatCannotBeHadRefuses) {
    std::vector<double> ones(4, 1.0);
    PlannerSetup s = Request(ones, 2, {0, 0}, {1, 1});
    s.poolSize = INT32_MAX;
    s.openCapacity = INT32_MAX;
    AStarPlanner planner;
    if (planner.SetUpGrid(s)) GTEST_SKIP() << "this machine gave 96 GiB";
    planner.StartSearch();
    planner.Search();
    EXPECT_EQ(planner.GoalNode(), nullptr);
}
#endif

// Worked examples -------------------------------------------------------------

TEST(AStarPlanner, ThreeCellsInARowCostTwoEach) {
    std::vector<double> cells = {1, 1, 1};
    AStarPlanner planner;
    Searched r = Search(planner, Request(cells, 3, {0, 0}, {2, 0}));
    EXPECT_EQ(r.path, (std::vector<Cell>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(r.cost, 4.0f);  // the start cell's own cost is never counted
    EXPECT_EQ(r.length, 3);
    EXPECT_EQ(planner.GetClosedCount(), 3);
    EXPECT_EQ(planner.GetOpenCount(), 0);
    EXPECT_EQ(planner.GetExpandedCount(), 3);
}

TEST(AStarPlanner, NeighbourOrderAndFirstInFirstOutTiesChooseThePath) {
    std::vector<double> ones(9, 1.0);
    Searched r = Search(Request(ones, 3, {0, 0}, {2, 2}));
    EXPECT_EQ(r.path, (std::vector<Cell>{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}));
    EXPECT_EQ(r.cost, 8.0f);
}

TEST(AStarPlanner, BlockedCells) {
    struct Case {
        const char* what;
        std::vector<double> cells;
        int32_t width;
        Cell start, goal;
        int length;
        float cost;
    };
    const Case cases[] = {
        {"blocked goal", {1, 1, 0}, 3, {0, 0}, {2, 0}, 0, -1.0f},
        {"NaN goal", {1, 1, NaN}, 3, {0, 0}, {2, 0}, 0, -1.0f},
        {"blocked start is still a start", {0, 1, 1}, 3, {0, 0}, {2, 0}, 3, 4.0f},
        {"wall", {1, 0, 1, 1, 0, 1}, 3, {0, 0}, {2, 1}, 0, -1.0f},
        {"around a wall", {1, 0, 1, 1, 1, 1}, 3, {0, 0}, {2, 0}, 5, 8.0f},
    };
    for (const Case& c : cases) {
        Searched r = Search(Request(c.cells, c.width, c.start, c.goal));
        EXPECT_EQ(r.setUp, 1) << c.what;
        EXPECT_EQ(r.length, c.length) << c.what;
        EXPECT_EQ(r.cost, c.cost) << c.what;
    }
}

TEST(AStarPlanner, DiagonalSteps) {
    // Both straight cells beside the diagonal are blocked; the step is taken.
    std::vector<double> cells = {1, 0, 0, 1};
    PlannerSetup s = Request(cells, 2, {0, 0}, {1, 1});
    EXPECT_EQ(Search(s).length, 0);
    s.allowDiagonal = 1;
    Searched plain = Search(s);
    EXPECT_EQ(plain.path, (std::vector<Cell>{{0, 0}, {1, 1}}));
    EXPECT_EQ(plain.cost, 2.0f);
    s.diagonalCostSqrt2 = 1;
    EXPECT_EQ(Search(s).cost, DIAGONAL_FACTOR * 2.0f);

    uint32_t bits;
    std::memcpy(&bits, &DIAGONAL_FACTOR, 4);
    EXPECT_EQ(bits, 0x3FB504F4u);  // one unit above the float nearest sqrt(2), 0x3FB504F3
}

TEST(AStarPlanner, DiagonalCostAloneChangesNothing) {
    std::mt19937 random(3);
    std::vector<double> cells(64);
    for (double& c : cells) c = double(random() % 10);
    PlannerSetup s = Request(cells, 8, {0, 0}, {7, 7});
    cells[0] = 1;
    cells[63] = 1;
    Searched without = Search(s);
    s.diagonalCostSqrt2 = 1;
    Searched with = Search(s);
    EXPECT_EQ(with.path, without.path);
    EXPECT_EQ(with.cost, without.cost);
}

TEST(AStarPlanner, ClearGivesEverythingBackForASecondSearch) {
    std::mt19937 random(11);
    std::vector<double> cells(400);
    for (double& c : cells) c = random() % 4 == 0 ? 0 : 1 + random() % 9;
    cells[0] = cells[399] = 5;
    PlannerSetup s = Request(cells, 20, {0, 0}, {19, 19}, 0.8f);
    AStarPlanner planner;
    Searched first = Search(planner, s);
    int closed = planner.GetClosedCount(), open = planner.GetOpenCount();
    planner.Clear();
    EXPECT_EQ(planner.GoalNode(), nullptr);
    EXPECT_EQ(planner.GetOpenCount(), 0);
    EXPECT_EQ(planner.GetClosedCount(), 0);
    for (int again = 0; again < 3; ++again) {
        planner.StartSearch();
        planner.StartSearch();  // a second start forgets the first
        planner.Search();
        EXPECT_EQ(grid_reference::PathOf(planner.GoalNode(), 400), first.path);
        EXPECT_EQ(planner.GetPathCost(), first.cost);
        EXPECT_EQ(planner.GetClosedCount(), closed);
        EXPECT_EQ(planner.GetOpenCount(), open);
        planner.Search();  // nothing is running: keeps the result
        EXPECT_EQ(planner.GetPathCost(), first.cost);
    }
}

// With a weight above one half a cell on the way can reopen with a lower
// cost after the cells beyond it were reached; the goal, taken before the
// saving spread to it, would still count the dearer way. The cost given is
// the cost of the path given. ('#' blocked, '.' costs 1, '+' costs 2.)
TEST(AStarPlanner, PathCostIsTheCostOfThePathGivenAfterReopening) {
    const char* rows[] = {
        "########.#####", "#########.####", "##########...#", "#############.", "#############.",
        "############.#", "##########..##", "#########+.###", "########..####", "#######.######",
        "########.#####", "#########.####", "##########.###", "###########.##", "#..........###",
    };
    std::vector<double> cells;
    for (const char* row : rows)
        for (const char* c = row; *c; ++c) cells.push_back(*c == '#' ? 0 : *c == '.' ? 1 : 1e30);
    PlannerSetup s = Request(cells, 14, {0, 14}, {8, 0}, 1.0f);
    s.allowDiagonal = 1;
    s.diagonalCostSqrt2 = 1;
    std::vector<float> costs = grid_reference::Costs(s);
    grid_reference::Outcome reference = grid_reference::ReferencePlanner(s).Run();
    ASSERT_GT(reference.goalG, reference.cost);  // the goal's own g counts the dearer way

    AStarPlanner planner;
    Searched r = Search(planner, s);
    EXPECT_EQ(r.path, reference.path);
    EXPECT_EQ(r.cost, grid_reference::PathCost(s, costs, r.path));
    EXPECT_EQ(planner.GoalNode()->g, r.cost);
    EXPECT_EQ(grid_reference::PathFault(s, costs, r.path, r.cost), "");
}

// A pool or open list smaller than the grid ends the search without a path;
// what was taken goes back, so the next search on it ends the same way.
TEST(AStarPlanner, ExhaustedPoolOrOpenListEndsWithoutAPath) {
    std::vector<double> corridor(10, 1.0);
    std::vector<double> field(25, 1.0);
    struct Case {
        const char* what;
        PlannerSetup s;
        int closed;
    };
    PlannerSetup pool = Request(corridor, 10, {0, 0}, {9, 0});
    pool.poolSize = 3;
    PlannerSetup open = Request(field, 5, {2, 2}, {4, 4});
    open.openCapacity = 3;  // the start's four neighbours do not fit
    PlannerSetup enough = Request(field, 5, {0, 0}, {4, 4});
    enough.openCapacity = 5;
    enough.poolSize = 25;
    const Case cases[] = {{"pool", pool, 3}, {"open list", open, 1}};
    for (const Case& c : cases) {
        AStarPlanner planner;
        for (int run = 0; run < 2; ++run) {
            Searched r = Search(planner, c.s);
            EXPECT_EQ(r.setUp, 1) << c.what;
            EXPECT_EQ(r.length, 0) << c.what;
            EXPECT_EQ(r.cost, -1.0f) << c.what;
            EXPECT_EQ(planner.GetClosedCount(), c.closed) << c.what;
            planner.Clear();
            planner.StartSearch();
            planner.Search();
            EXPECT_EQ(planner.GetClosedCount(), c.closed) << c.what << " again";
        }
    }
    EXPECT_EQ(Search(enough).length, 9);
}

// Paths -------------------------------------------------------------------------

std::vector<double> RandomCells(std::mt19937& random, int32_t width, int32_t height, int blockedPercent) {
    std::vector<double> cells(size_t(width) * size_t(height));
    for (double& c : cells) c = int(random() % 100) < blockedPercent ? 0 : 1 + random() % 9;
    return cells;
}

// Every path is sound, and with straight steps at weight 0.5 (plain A*:
// the distance left never overstates the cost) none is dearer than the
// cheapest. A* orders by its float key (g + h) / 2, whose rounding is not
// the exact sum's, so a path may cost a rounding error more than the
// Dijkstra cost; with costs that are ninths above 1, two different path
// costs lie at least a ninth apart, far beyond the allowance.
TEST(AStarPlanner, PathsAreSoundAndPlainAStarIsCheapest) {
    std::mt19937 random(2024);
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        int32_t width = 1 + int32_t(random() % 24), height = 1 + int32_t(random() % 24);
        if (width * height < 2) continue;
        std::vector<double> cells = RandomCells(random, width, height, int(random() % 45));
        Cell start{int32_t(random() % uint32_t(width)), int32_t(random() % uint32_t(height))};
        Cell goal{int32_t(random() % uint32_t(width)), int32_t(random() % uint32_t(height))};
        if (start == goal) continue;
        const float weights[] = {0, 0.5f, 0.75f, 1};
        PlannerSetup s = Request(cells, width, start, goal, weights[trial % 4]);
        s.allowDiagonal = uint8_t(trial / 4 % 2);
        s.diagonalCostSqrt2 = uint8_t(trial / 8 % 2);
        std::vector<float> costs = grid_reference::Costs(s);
        if (costs == std::vector<float>(costs.size(), -1.0f)) continue;
        Searched r = Search(s);
        ASSERT_EQ(r.setUp, 1);
        float cheapest = grid_reference::DijkstraCost(s, costs);
        ASSERT_EQ(r.length == 0, cheapest < 0) << "trial " << trial;  // a path exactly when one exists
        if (r.length == 0) continue;
        ASSERT_EQ(r.length, int(r.path.size()));
        ASSERT_EQ(grid_reference::PathFault(s, costs, r.path, r.cost), "") << "trial " << trial;
        ASSERT_GE(r.cost, cheapest);
        if (s.weight == 0.5f && !s.allowDiagonal) {
            ASSERT_LE(r.cost, cheapest + cheapest * 1e-4f) << "trial " << trial;
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
}

// Grids that once kept a search running for ever, or are merely awkward.
// Each must end; the count of expansions stays below one per cell for the
// searches whose key never lets a closed cell reopen.
TEST(AStarPlanner, HostileGridsEnd) {
    std::mt19937 random(5);
    std::vector<double> mixed(32 * 32);
    const double hostile[] = {NaN, INF, -INF, 1e300, -1e300, DBL_MAX, DBL_MIN, 1e-45, 3e38, 1};
    for (double& c : mixed) c = hostile[random() % 10];
    std::vector<double> row(50000, 1.0);
    std::vector<double> column(50000, 2.0);
    std::vector<double> nanBand(64 * 64, 1.0);
    for (int x = 0; x < 64; ++x) nanBand[32 * 64 + size_t(x)] = x % 2 ? NaN : INF;
    struct Case {
        const char* what;
        PlannerSetup s;
    };
    const Case cases[] = {
        {"mixed", Request(mixed, 32, {0, 0}, {31, 31})},
        {"one row", Request(row, 50000, {0, 0}, {49999, 0})},
        {"one column", Request(column, 1, {0, 49999}, {0, 0})},
        {"NaN and inf band", Request(nanBand, 64, {0, 0}, {63, 63})},
    };
    for (const Case& c : cases) {
        for (float weight : {0.0f, 0.5f, 1.0f}) {
            for (uint8_t diagonal : {0, 1}) {
                PlannerSetup s = c.s;
                s.weight = weight;
                s.allowDiagonal = diagonal;
                s.diagonalCostSqrt2 = 1;
                AStarPlanner planner;
                Searched r = Search(planner, s);
                ASSERT_EQ(r.setUp, 1) << c.what;
                EXPECT_TRUE(planner.Finished());
                int64_t cells = int64_t(s.width) * s.height;
                if (weight <= 0.5f) {
                    EXPECT_LE(planner.GetExpandedCount(), cells) << c.what;
                }
                if (r.length) {
                    EXPECT_EQ(grid_reference::PathFault(s, grid_reference::Costs(s), r.path, r.cost), "") << c.what;
                }
            }
        }
    }
}

}  // namespace
