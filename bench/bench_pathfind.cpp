// Path finding on seeded grids (a quarter of the cells blocked, costs 1 to 9,
// corner to corner, and the same grid with the goal walled off), next to
// Boost.Graph's astar_search on the same grid: the same four neighbours, no
// edges into blocked cells, the planner's own float step costs (the entered
// cell's scaled cost), and the Manhattan distance as heuristic, ordering by
// g + h as the planner does at weight 0.5. Each pair checks that both give
// the same path cost before it times anything; the runs alternate planner,
// Boost, planner, Boost over the grids.
//
// Reported: time per path, expanded nodes per second (nodes taken from the
// open list; Boost: vertices examined) and heap bytes per grid cell that a
// set-up (or Boost's graph and property maps) holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <boost/graph/astar_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "core/arrays.h"
#include "pathfind/path_find.h"
#include "pathfind/planner.h"

namespace {

constexpr float WEIGHT = 0.5f;  // orders by (g + h) / 2: plain A*

struct Grid {
    int32_t side;
    std::vector<double> cells;
    NumberArray array;
};

// Heap bytes in use, for the memory a structure holds.
size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void Fill(Grid& grid, uint32_t seed, bool walled) {
    std::mt19937 random{seed};
    for (double& c : grid.cells) c = random() % 4 == 0 ? 0 : 1 + random() % 9;
    size_t last = grid.cells.size() - 1;
    grid.cells[0] = grid.cells[last] = 5;
    if (walled) grid.cells[last - 1] = grid.cells[last - size_t(grid.side)] = 0;
}

PlannerSetup Request(const Grid& grid);

// The first seed from the side on whose grid the corners are connected.
const Grid& SeededGrid(int32_t side, bool walled) {
    static std::map<std::pair<int32_t, bool>, std::unique_ptr<Grid>> grids;
    std::unique_ptr<Grid>& grid = grids[{side, walled}];
    if (grid) return *grid;
    grid = std::make_unique<Grid>();
    grid->side = side;
    grid->cells.resize(size_t(side) * size_t(side));
    for (uint32_t seed = uint32_t(side);; ++seed) {
        Fill(*grid, seed, false);
        AStarPlanner planner;
        planner.SetUpGrid(Request(*grid));
        planner.StartSearch();
        planner.Search();
        if (planner.GoalNode()) {
            Fill(*grid, seed, walled);
            break;
        }
    }
    grid->array.Dimension(side, side);
    std::copy(grid->cells.begin(), grid->cells.end(), grid->array.data);
    return *grid;
}

PlannerSetup Request(const Grid& grid) {
    int32_t far = grid.side - 1;
    return PlannerSetup{0, 0, far, far, 1, 0, 0, 0, 8, WEIGHT, grid.side, grid.side, grid.cells.data()};
}

// Boost.Graph ---------------------------------------------------------------

struct Step {
    float cost;
};
using Graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, Step>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

struct Manhattan : boost::astar_heuristic<Graph, float> {
    int32_t side, goalX, goalY;
    float operator()(Vertex v) const {
        int32_t x = int32_t(v % size_t(side)), y = int32_t(v / size_t(side));
        return float(std::abs(goalX - x) + std::abs(goalY - y));
    }
};

struct FoundGoal {};

struct Counting : boost::default_astar_visitor {
    Vertex goal;
    int64_t* examined;
    void examine_vertex(Vertex v, const Graph&) {
        ++*examined;
        if (v == goal) throw FoundGoal{};
    }
};

struct BoostSearch {
    Graph graph;
    std::vector<Vertex> predecessor;
    std::vector<float> distance, rank;
    std::vector<boost::default_color_type> colour;
    Vertex start, goal;
    Manhattan heuristic;

    // Edges from every cell to its passable neighbours, weighted with the
    // entered cell's cost as the planner scaled it.
    explicit BoostSearch(const Grid& grid, const Planner& planner) {
        int32_t side = grid.side;
        std::vector<std::pair<Vertex, Vertex>> edges;
        std::vector<Step> costs;
        const int dx[4] = {0, 1, -1, 0}, dy[4] = {-1, 0, 0, 1};
        for (int32_t y = 0; y < side; ++y) {
            for (int32_t x = 0; x < side; ++x) {
                for (int k = 0; k < 4; ++k) {
                    float cost = planner.CellCost(x + dx[k], y + dy[k]);
                    if (cost < 0) continue;
                    edges.emplace_back(Vertex(y * side + x), Vertex((y + dy[k]) * side + x + dx[k]));
                    costs.push_back(Step{cost});
                }
            }
        }
        size_t n = size_t(side) * size_t(side);
        graph = Graph(boost::edges_are_sorted, edges.begin(), edges.end(), costs.begin(), n);
        predecessor.resize(n);
        distance.resize(n);
        rank.resize(n);
        colour.resize(n);
        start = 0;
        goal = n - 1;
        heuristic.side = side;
        heuristic.goalX = heuristic.goalY = side - 1;
    }

    // The goal's cost, or -1 when it cannot be reached.
    float Run(int64_t& examined) {
        Counting visitor;
        visitor.goal = goal;
        visitor.examined = &examined;
        auto index = boost::get(boost::vertex_index, graph);
        try {
            boost::astar_search(graph, start, heuristic,
                                boost::visitor(visitor)
                                    .predecessor_map(boost::make_iterator_property_map(predecessor.begin(), index))
                                    .distance_map(boost::make_iterator_property_map(distance.begin(), index))
                                    .rank_map(boost::make_iterator_property_map(rank.begin(), index))
                                    .color_map(boost::make_iterator_property_map(colour.begin(), index))
                                    .weight_map(boost::get(&Step::cost, graph)));
        } catch (const FoundGoal&) {
            return distance[goal];
        }
        return -1.0f;
    }
};

// Benchmarks ----------------------------------------------------------------

void Report(benchmark::State& state, int64_t expandedPerRun, size_t bytes, int32_t side) {
    state.counters["expanded"] = double(expandedPerRun);
    state.counters["expanded/s"] =
        benchmark::Counter(double(expandedPerRun), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/cell"] = double(bytes) / (double(side) * side);
}

// The planner's answer, which every other run must match.
struct Answer {
    float cost;
    int length;
    int64_t expanded;
};

Answer PlannerAnswer(const Grid& grid) {
    AStarPlanner planner;
    planner.SetUpGrid(Request(grid));
    planner.StartSearch();
    planner.Search();
    return Answer{planner.GetPathCost(), planner.GetPathLength(), planner.GetExpandedCount()};
}

void BM_PathFind(benchmark::State& state) {
    const Grid& grid = SeededGrid(int32_t(state.range(0)), state.range(1) != 0);
    Answer answer = PlannerAnswer(grid);
    NumberArray result;
    int32_t far = grid.side - 1;
    if (PathFind(grid.array, result, WEIGHT, 0, 0, far, far) != answer.length)
        state.SkipWithError("the command's path is not the planner's");
    for (auto _ : state) {
        double rows = PathFind(grid.array, result, WEIGHT, 0, 0, far, far);
        benchmark::DoNotOptimize(rows);
    }
    size_t before = HeapInUse();
    AStarPlanner planner;
    planner.SetUpGrid(Request(grid));
    Report(state, answer.expanded, HeapInUse() - before, grid.side);
}

void BM_PlannerSearch(benchmark::State& state) {
    const Grid& grid = SeededGrid(int32_t(state.range(0)), state.range(1) != 0);
    size_t before = HeapInUse();
    AStarPlanner planner;
    planner.SetUpGrid(Request(grid));
    size_t bytes = HeapInUse() - before;
    BoostSearch boost(grid, planner);
    int64_t examined = 0;
    planner.StartSearch();
    planner.Search();
    if (planner.GetPathCost() != boost.Run(examined)) state.SkipWithError("the planner's cost is not Boost's");
    for (auto _ : state) {
        planner.StartSearch();
        planner.Search();
        benchmark::DoNotOptimize(planner.GoalNode());
    }
    state.counters["cost"] = planner.GetPathCost();
    Report(state, planner.GetExpandedCount(), bytes, grid.side);
}

void BM_BoostAStar(benchmark::State& state) {
    const Grid& grid = SeededGrid(int32_t(state.range(0)), state.range(1) != 0);
    AStarPlanner planner;
    planner.SetUpGrid(Request(grid));
    Answer answer = PlannerAnswer(grid);
    size_t before = HeapInUse();
    BoostSearch boost(grid, planner);
    size_t bytes = HeapInUse() - before;
    int64_t examined = 0;
    if (boost.Run(examined) != answer.cost) state.SkipWithError("Boost's cost is not the planner's");
    for (auto _ : state) {
        examined = 0;
        float cost = boost.Run(examined);
        benchmark::DoNotOptimize(cost);
    }
    state.counters["cost"] = boost.distance[boost.goal];
    Report(state, examined, bytes, grid.side);
}

// Per grid: the command, the bare search, Boost.
const bool registered = [] {
    for (int side : {256, 1024}) {
        for (int walled : {0, 1}) {
            for (auto* run : {&BM_PathFind, &BM_PlannerSearch, &BM_BoostAStar}) {
                const char* name = run == &BM_PathFind        ? "PathFind"
                                   : run == &BM_PlannerSearch ? "PlannerSearch"
                                                              : "BoostAStar";
                benchmark::RegisterBenchmark(name, run)->Args({side, walled})->Unit(benchmark::kMillisecond);
            }
        }
    }
    return true;
}();

}  // namespace
