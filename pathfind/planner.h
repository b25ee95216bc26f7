// Path planners on a rectangular grid of cell costs: the planner base with
// the grid, the node pool, the open list and the closed set, and the
// weighted A* planner. All cost arithmetic is single precision: the console
// has no floating-point unit.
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
    int32_t hashBits;           // recorded only: the closed set is sized to the grid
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

    // Takes the request and builds the grid, pool, open list and closed set:
    // 1; or 0, and the planner is left without a grid (a search then finds
    // nothing), for a start or goal outside the grid, start equal to goal,
    // a size of 0 or below or whose cells overflow, a negative pool size or
    // open capacity, no data, no positive cell, or memory that cannot be had.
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
    int GetClosedCount() const { return closed.CountNodes(); }
    int64_t GetExpandedCount() const { return expanded; }  // nodes taken from the open list

    const Node* GoalNode() const { return goalNode; }
    bool Finished() const { return finished != 0; }
    const PlannerSetup& Request() const { return request; }  // weight clamped to 0..1
    float CellCost(int32_t x, int32_t y) const;              // -1 for blocked cells or none

protected:
    // A cell of the grid with the search's state of it. A cell has at most
    // one node at a time; its g is kept beside the cost as well, so that a
    // search turns away the many dearer ways into known cells without
    // touching their nodes.
    struct Cell {
        float cost;    // -1 when blocked
        int32_t node;  // index of the cell's node in the pool, or -1
        float g;       // the node's g while it has one
    };

    bool Ready() const { return grid != nullptr; }
    void Finish(Node* goal);

    uint8_t finished = 1;  // set whenever no search is running
    NodeFactory pool;
    PlannerSetup request{};
    Cell* grid = nullptr;
    OpenList open;
    NodeHashTable closed;
    Node* goalNode = nullptr;
    int64_t expanded = 0;  // in the search since StartSearch

private:
    bool BuildGrid(const PlannerSetup& setup);
    bool ReserveSearch(const PlannerSetup& setup);
};

class AStarPlanner : public Planner {
public:
    void StartSearch() override;
    int Search() override;  // always 1

private:
    struct Frame;
    bool Expand(const Frame& frame, Node* node);
    bool Visit(const Frame& frame, Node* from, int32_t x, int32_t y, float stepFactor);
    void SettlePath(float diagonalFactor);
};
