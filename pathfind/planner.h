// Path planners on a rectangular grid of cell costs: the planner base with
// the grid (whose cells also hold the search's state), the node pool and the
// open list, and the weighted A* planner. All cost arithmetic is single
// precision: the console has no floating-point unit.
//
// Use: SetUpGrid, StartSearch, Search, read the path from GoalNode() back
// along `parent`, Clear (the path is gone after it). A second search on the
// same grid needs only StartSearch and Search again.
#pragma once

#include <cstdint>

#include "pathfind/open_list.h"
#include "pathfind/planner_containers.h"

// The cost of a diagonal step per unit of the entered cell's cost, when
// asked for: one unit in the last place above the float nearest sqrt(2).
constexpr float DIAGONAL_FACTOR = 1.4142137f;

// A planning request.
struct PlannerSetup {
    int32_t startX, startY, goalX, goalY;
    uint8_t diagonalCostSqrt2;  // a diagonal step costs DIAGONAL_FACTOR x the cell
    uint8_t allowDiagonal;      // also step to the four diagonal neighbours
    int32_t poolSize;           // nodes; 0: one per cell
    int32_t openCapacity;       // open-list entries; 0: one per cell
    int32_t hashBits;           // recorded only: the grid itself tells which cells are closed
    float weight;               // 0 orders by cost so far, 1 by distance left
    int32_t width, height;
    const double* data;  // width x height doubles, cell (x, y) at y * width + x
};

class Planner {
public:
    Planner() = default;
    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;
    virtual ~Planner();

    // Takes the request and builds the grid, pool and open list: 1, or 0.
    // A request that fails its own checks changes nothing: a start or goal
    // outside the grid, start equal to goal, a size of 0 or below or whose
    // cells overflow, a negative pool size or open capacity, no data. A grid
    // without a positive cell (or memory that cannot be had) is found only
    // after the old grid was let go: the planner is then left without one,
    // and a search finds nothing.
    // Cells of 0 or below and NaN cells are blocked; the others cost
    // value / largest + 1 (values above the float range count as its top).
    int SetUpGrid(const PlannerSetup& setup);
    virtual void StartSearch();
    virtual int Search() = 0;  // runs to the end; the outcome is GoalNode()
    virtual void Clear();      // gives every node back; the path is gone
    void ReleaseGrid();        // frees the grid and forgets the request

    float GetPathCost() const;  // the path's cost (the goal's g), -1 without a path
    int GetPathLength() const;  // nodes on the path, 0 without one
    int GetOpenCount() const { return open.Count(); }
    int GetClosedCount() const { return reached - open.Count(); }
    int64_t GetExpandedCount() const { return expanded; }  // cells taken from the open list

    const Node* GoalNode() const { return goalNode; }
    bool Finished() const { return finished != 0; }
    const PlannerSetup& Request() const { return request; }  // weight clamped to 0..1 (NaN kept)
    float CellCost(int32_t x, int32_t y) const;              // -1 for blocked cells or none

protected:
    bool Ready() const { return grid != nullptr; }
    void Finish(Node* goal);
    void MarkReached(int32_t cell);

    // The search keeps its state in the grid's cells (search_grid.h): a
    // cell is reached, open while the open list holds it, closed otherwise.
    // Nodes are made only for the path found.
    uint8_t finished = 1;  // set whenever no search is running
    NodeFactory pool;      // the path's nodes; a search may reach as many cells as it holds
    PlannerSetup request{};
    GridCell* grid = nullptr;
    uint32_t* reachedBits = nullptr;  // a bit per cell the search reached, to forget them fast
    OpenList open;
    Node* goalNode = nullptr;
    int32_t reached = 0;   // cells reached in the search
    int64_t expanded = 0;  // in the search since StartSearch

private:
    bool BuildGrid(const PlannerSetup& setup);
    bool ReserveSearch(const PlannerSetup& setup);
    void ForgetReachedCells();
};

class AStarPlanner : public Planner {
public:
    void StartSearch() override;
    int Search() override;  // always 1

private:
    struct Frame;
    bool Expand(const Frame& frame, int32_t index);
    bool Visit(const Frame& frame, float fromG, int32_t x, int32_t y, int32_t index, uint32_t step);
    Node* MakePath(const Frame& frame);
    static float StepCost(const Frame& frame, uint32_t step, uint32_t word);
};
