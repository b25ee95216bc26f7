// The symbols of the world map, shared by the map and by the key that the
// help dialog shows, so that the key draws exactly what the map shows.
#pragma once

#include "tools/assetgen/canvas.h"

#include <functional>
#include <vector>

constexpr Rgb LINK_INK{236, 232, 212};
constexpr Rgb ONE_WAY_INK{255, 226, 120};
constexpr Rgb SYMBOL_EDGE{10, 10, 16};

// The plate under a troop count, exactly x .. x + 16, y .. y + 11: the hit box
// of the territory whose count is printed at (x, y - 1).
constexpr int PLATE_W = 17;
constexpr int PLATE_H = 12;
void DrawCountPlate(Canvas& c, int x, int y);

struct MapPoint {
    int x, y;
};

// The pixels of the straight line from (x1, y1) to (x2, y2), both ends
// included, one per step along the longer axis: the pixels a link covers.
std::vector<MapPoint> LinePoints(int x1, int y1, int x2, int y2);

// A dashed link with a dark edge, so that it reads on land and sea alike:
// the edge lies on the pixel to each side of the line's pixel and on the one
// below right of it (DASH_EDGE). Pixels for which `keep` says true are left
// alone.
constexpr MapPoint DASH_EDGE[3] = {{-1, 0}, {1, 0}, {1, 1}};
void DrawDashedLink(Canvas& c, int x1, int y1, int x2, int y2, const std::function<bool(int, int)>& keep);
// The same along a path of straight pieces through `points`; the dashes run
// on across the corners.
void DrawDashedPath(Canvas& c, const std::vector<MapPoint>& points, const std::function<bool(int, int)>& keep);

// A solid arrow from (sx, sy) whose point is (ex, ey).
void DrawOneWayArrow(Canvas& c, int sx, int sy, int ex, int ey);

// The 11 x 13 tag with top-left (x, y) that ends a link across the map's
// edge: the letter on the land tint of the territory it leads to.
constexpr int TAG_W = 11;
constexpr int TAG_H = 13;
void DrawEdgeTag(Canvas& c, int x, int y, char letter, Rgb tint);
