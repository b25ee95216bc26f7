// The symbols of the world map, shared by the map and by the key that the
// help dialog shows, so that the key draws exactly what the map shows.
#pragma once

#include "tools/assetgen/canvas.h"

#include <functional>

constexpr Rgb LINK_INK{236, 232, 212};
constexpr Rgb ONE_WAY_INK{255, 226, 120};
constexpr Rgb SYMBOL_EDGE{10, 10, 16};

// The plate under a troop count, exactly x .. x + 16, y .. y + 11: the hit box
// of the territory whose count is printed at (x, y - 1).
constexpr int PLATE_W = 17;
constexpr int PLATE_H = 12;
void DrawCountPlate(Canvas& c, int x, int y);

// A dashed link from (x1, y1) to (x2, y2) with a dark edge, so that it reads
// on land and sea alike; pixels for which `keep` says true are left alone.
void DrawDashedLink(Canvas& c, int x1, int y1, int x2, int y2, const std::function<bool(int, int)>& keep);

// A solid arrow from (sx, sy) whose point is (ex, ey).
void DrawOneWayArrow(Canvas& c, int sx, int sy, int ex, int ey);

// The 11 x 13 tag with top-left (x, y) that ends a link across the map's
// edge: the letter on the land tint of the territory it leads to.
constexpr int TAG_W = 11;
constexpr int TAG_H = 13;
void DrawEdgeTag(Canvas& c, int x, int y, char letter, Rgb tint);
