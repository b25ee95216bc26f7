// The path-finding command of programs.
#pragma once

#include "core/arrays.h"

// Plans a path of straight steps through `grid`, a two-dimensional array of
// cell costs (first dimension the width; values of 0 or below, and NaN,
// block a cell), with the weighted A* planner: weight 0 orders by the cost
// so far, 1 by the distance left (1 and above and NaN give 1, below 0 gives
// 0). Coordinates are truncated toward zero. On a path, `result` becomes
// (n, 2), row 0 the start and row n - 1 the goal, element (row, 0) the x and
// (row, 1) the y, and n is returned. Without a path `result` is emptied and
// 0 returned; a start or goal outside the grid, start equal to goal or a
// grid without a positive cell return 0 and leave `result` as it was.
double PathFind(const NumberArray& grid, NumberArray& result, double weight, double startX, double startY, double goalX,
                double goalY);
