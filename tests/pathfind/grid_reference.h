// Independent answers for the planner's tests and fuzz target: the cell
// costs a request gives, a plainly written A* planner (a vector kept sorted
// as the open list, a linear scan to find open cells, a map as the closed
// set), a Dijkstra search for the cheapest path, and the checks every path
// must pass. Written from the planner's rules, not from its code.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "pathfind/planner.h"

namespace grid_reference {

struct Cell {
    int32_t x, y;
    bool operator==(const Cell& o) const { return x == o.x && y == o.y; }
};

struct Outcome {
    std::vector<Cell> path;  // start first; empty without a path
    float cost = -1.0f;      // summed along the path
    float goalG = -1.0f;     // the goal node's g as the search left it
    int closedCount = 0;
    int openCount = 0;
};

inline bool Inside(const PlannerSetup& s, int64_t x, int64_t y) {
    return x >= 0 && x < s.width && y >= 0 && y < s.height;
}

// Per cell its cost, -1 when blocked: NaN, 0 and below (also after the
// conversion to float) are blocked; values are clamped to the float range
// before the largest is taken; a passable cell costs value / largest + 1.
inline std::vector<float> Costs(const PlannerSetup& s) {
    std::vector<float> costs(size_t(s.width) * size_t(s.height), -1.0f);
    float largest = 0;
    for (size_t i = 0; i < costs.size(); ++i) {
        double v = s.data[i];
        if (std::isnan(v) || v <= 0) continue;
        float f = v > FLT_MAX ? FLT_MAX : float(v);
        if (f <= 0) continue;
        costs[i] = f;
        if (f > largest) largest = f;
    }
    for (float& c : costs)
        if (c > 0) c = c / largest + 1.0f;
    return costs;
}

// Below 0 counts as 0, above 1 as 1; a NaN stays (every key is then NaN,
// and each new or moved entry goes in front of all others).
inline float Weight(float w) { return w > 1 ? 1.0f : w < 0 ? 0.0f : w; }

struct Neighbour {
    int dx, dy;
    bool diagonal;
};
constexpr Neighbour NEIGHBOURS[8] = {{-1, -1, true}, {0, -1, false}, {1, -1, true}, {1, 0, false},
                                     {-1, 0, false}, {-1, 1, true},  {0, 1, false}, {1, 1, true}};

// The float sum of the step costs along a path, from the start.
inline float PathCost(const PlannerSetup& s, const std::vector<float>& costs, const std::vector<Cell>& path) {
    float sum = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        bool diagonal = path[i].x != path[i - 1].x && path[i].y != path[i - 1].y;
        float c = costs[size_t(path[i].y) * size_t(s.width) + size_t(path[i].x)];
        float step = diagonal && s.diagonalCostSqrt2 ? 1.4142137f * c : c;
        sum = sum + step;
    }
    return sum;
}

// The search as the rules state it; the cost is summed along the path found
// (the goal's own g can still count a dearer way: see goalG).
class ReferencePlanner {
public:
    ReferencePlanner(const PlannerSetup& setup) : s(setup), costs(Costs(setup)), weight(Weight(setup.weight)) {}

    Outcome Run() {
        Outcome out;
        open.push_back(NewNode(nullptr, s.startX, s.startY, 0, 0));
        while (!open.empty()) {
            RefNode* current = open.back();
            open.pop_back();
            if (current->x == s.goalX && current->y == s.goalY) {
                closed[{current->x, current->y}] = current;
                for (RefNode* n = current; n; n = n->parent) out.path.insert(out.path.begin(), Cell{n->x, n->y});
                out.cost = PathCost(s, costs, out.path);
                out.goalG = current->g;
                break;
            }
            for (const Neighbour& n : NEIGHBOURS)
                if (!n.diagonal || s.allowDiagonal) Visit(current, current->x + n.dx, current->y + n.dy, n.diagonal);
            closed[{current->x, current->y}] = current;
        }
        out.closedCount = int(closed.size());
        out.openCount = int(open.size());
        return out;
    }

private:
    struct RefNode {
        RefNode* parent;
        int32_t x, y;
        float f, g;
    };

    RefNode* NewNode(RefNode* parent, int32_t x, int32_t y, float g, float f) {
        storage.push_back(std::make_unique<RefNode>(RefNode{parent, x, y, f, g}));
        return storage.back().get();
    }

    void Visit(RefNode* current, int32_t x, int32_t y, bool diagonal) {
        if (!Inside(s, x, y)) return;
        float cost = costs[size_t(y) * size_t(s.width) + size_t(x)];
        if (cost == -1.0f) return;
        float g;
        if (!diagonal) {
            g = current->g + cost;
        } else {
            float factor = s.diagonalCostSqrt2 ? 1.4142137f : 1.0f;
            float step = factor * cost;
            g = current->g + step;
        }
        float h = float(std::llabs(int64_t(s.goalX) - x) + std::llabs(int64_t(s.goalY) - y));
        float d = h - g;
        float m = weight * d;
        float f = g + m;

        auto known = closed.find({x, y});
        if (known != closed.end()) {
            RefNode* node = known->second;
            if (g >= node->g) return;
            closed.erase(known);
            Update(node, current, g, f);
            return;
        }
        for (size_t i = open.size(); i-- > 0;) {
            RefNode* node = open[i];
            if (node->x != x || node->y != y) continue;
            if (g >= node->g) return;
            open.erase(open.begin() + long(i));
            Update(node, current, g, f);
            return;
        }
        Insert(NewNode(current, x, y, g, f));
    }

    void Update(RefNode* node, RefNode* parent, float g, float f) {
        node->parent = parent;
        node->g = g;
        node->f = f;
        Insert(node);
    }

    // Sorted by f, largest at the front; a new entry goes in front of equal ones.
    void Insert(RefNode* node) {
        size_t lo = 0, hi = open.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (node->f < open[mid]->f)
                lo = mid + 1;
            else
                hi = mid;
        }
        open.insert(open.begin() + long(lo), node);
    }

    PlannerSetup s;
    std::vector<float> costs;
    float weight;
    std::vector<std::unique_ptr<RefNode>> storage;
    std::vector<RefNode*> open;
    std::map<std::pair<int32_t, int32_t>, RefNode*> closed;
};

// The cheapest float path cost from start to goal with the planner's step
// costs summed in path order (float addition is monotonic, so the cheapest
// prefix stays the cheapest); -1 when the goal cannot be reached.
inline float DijkstraCost(const PlannerSetup& s, const std::vector<float>& costs) {
    std::vector<float> best(costs.size(), FLT_MAX);
    using Entry = std::pair<float, int64_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    int64_t start = int64_t(s.startY) * s.width + s.startX;
    best[size_t(start)] = 0;
    queue.push({0.0f, start});
    while (!queue.empty()) {
        auto [g, cell] = queue.top();
        queue.pop();
        if (g > best[size_t(cell)]) continue;
        int64_t x = cell % s.width, y = cell / s.width;
        if (x == s.goalX && y == s.goalY) return g;
        for (const Neighbour& n : NEIGHBOURS) {
            if (n.diagonal && !s.allowDiagonal) continue;
            if (!Inside(s, x + n.dx, y + n.dy)) continue;
            int64_t next = (y + n.dy) * s.width + x + n.dx;
            float cost = costs[size_t(next)];
            if (cost < 0) continue;
            float step = n.diagonal && s.diagonalCostSqrt2 ? 1.4142137f * cost : cost;
            float candidate = g + step;
            if (candidate < best[size_t(next)]) {
                best[size_t(next)] = candidate;
                queue.push({candidate, next});
            }
        }
    }
    return -1.0f;
}

// The planner's path, start first (walk bounded by `limit` nodes).
inline std::vector<Cell> PathOf(const Node* goal, size_t limit) {
    std::vector<Cell> path;
    for (const Node* n = goal; n && path.size() <= limit; n = n->parent) path.push_back(Cell{n->x, n->y});
    return std::vector<Cell>(path.rbegin(), path.rend());
}

// Empty when the path is sound: start and goal at its ends, each step to a
// neighbour the request allows, no blocked cell entered, no cell twice, and
// `cost` the float sum of the entered cells' step costs in path order.
inline std::string PathFault(const PlannerSetup& s, const std::vector<float>& costs, const std::vector<Cell>& path,
                             float cost) {
    if (path.size() < 2) return "fewer than two cells";
    if (!(path.front() == Cell{s.startX, s.startY})) return "does not begin at the start";
    if (!(path.back() == Cell{s.goalX, s.goalY})) return "does not end at the goal";
    std::map<std::pair<int32_t, int32_t>, int> seen;
    for (size_t i = 1; i < path.size(); ++i) {
        const Cell& a = path[i - 1];
        const Cell& b = path[i];
        int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        if (std::llabs(dx) > 1 || std::llabs(dy) > 1 || (dx == 0 && dy == 0)) return "a step to a cell not beside it";
        bool diagonal = dx != 0 && dy != 0;
        if (diagonal && !s.allowDiagonal) return "a diagonal step";
        if (!Inside(s, b.x, b.y)) return "a cell outside the grid";
        float c = costs[size_t(b.y) * size_t(s.width) + size_t(b.x)];
        if (c < 0) return "a blocked cell";
        if (seen[{b.x, b.y}]++) return "a cell twice";
    }
    float sum = PathCost(s, costs, path);
    if (sum != cost) return "cost " + std::to_string(cost) + " is not the sum " + std::to_string(sum);
    return "";
}

}  // namespace grid_reference
