#include "tools/assetgen/map_symbols.h"

#include "tools/assetgen/glyphs.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr Rgb PLATE_FACE{20, 20, 28};
constexpr Rgb PLATE_RIM{110, 114, 138};

}  // namespace

void DrawCountPlate(Canvas& c, int x, int y) {
    // Lit from the upper left like every button: the plate is what the
    // player clicks to choose the territory.
    c.FillRect(x, y, PLATE_W, PLATE_H, PLATE_FACE);
    c.FillRect(x, y, PLATE_W, 1, PLATE_RIM);
    c.FillRect(x, y, 1, PLATE_H, PLATE_RIM);
    c.FillRect(x, y + PLATE_H - 1, PLATE_W, 1, Darker(PLATE_RIM, 45));
    c.FillRect(x + PLATE_W - 1, y, 1, PLATE_H, Darker(PLATE_RIM, 45));
}

std::vector<MapPoint> LinePoints(int x1, int y1, int x2, int y2) {
    const int steps = std::max(std::max(std::abs(x2 - x1), std::abs(y2 - y1)), 1);
    std::vector<MapPoint> points;
    for (int k = 0; k <= steps; ++k) points.push_back({x1 + (x2 - x1) * k / steps, y1 + (y2 - y1) * k / steps});
    return points;
}

void DrawDashedLink(Canvas& c, int x1, int y1, int x2, int y2, const std::function<bool(int, int)>& keep) {
    DrawDashedPath(c, {{x1, y1}, {x2, y2}}, keep);
}

void DrawDashedPath(Canvas& c, const std::vector<MapPoint>& points, const std::function<bool(int, int)>& keep) {
    // Every pixel along the path once, corners not repeated; the dash pattern
    // counts along all of it.
    std::vector<MapPoint> line;
    for (size_t s = 0; s + 1 < points.size(); ++s) {
        const std::vector<MapPoint> piece = LinePoints(points[s].x, points[s].y, points[s + 1].x, points[s + 1].y);
        line.insert(line.end(), piece.begin() + (s == 0 ? 0 : 1), piece.end());
    }
    auto put = [&](int px, int py, Rgb colour) {
        if (!keep(px, py)) c.Set(px, py, colour);
    };
    // The edges first, so that no edge covers the ink of a neighbouring dash.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 0; k < line.size(); ++k) {
            if ((k % 6) >= 4) continue;
            const MapPoint p = line[k];
            if (pass == 0) {
                for (const MapPoint& e : DASH_EDGE) put(p.x + e.x, p.y + e.y, SYMBOL_EDGE);
            } else {
                put(p.x, p.y, LINK_INK);
            }
        }
}

void DrawOneWayArrow(Canvas& c, int sx, int sy, int ex, int ey) {
    const int dx = ex - sx, dy = ey - sy;
    const int len = std::max(1, std::abs(dx) + std::abs(dy) - std::min(std::abs(dx), std::abs(dy)) / 2);
    // The head: 6 pixels long, 4 to each side.
    const int hx = ex - dx * 6 / len, hy = ey - dy * 6 / len;
    const int px = -dy * 4 / len, py = dx * 4 / len;
    c.ThickLine(sx, sy, hx, hy, 2, SYMBOL_EDGE);
    c.FillTriangle(ex + dx * 2 / len, ey + dy * 2 / len, hx + px * 3 / 2 - dx / len, hy + py * 3 / 2 - dy / len,
                   hx - px * 3 / 2 - dx / len, hy - py * 3 / 2 - dy / len, SYMBOL_EDGE);
    c.ThickLine(sx, sy, hx, hy, 1, ONE_WAY_INK);
    c.FillTriangle(ex, ey, hx + px, hy + py, hx - px, hy - py, ONE_WAY_INK);
}

void DrawEdgeTag(Canvas& c, int x, int y, char letter, Rgb tint) {
    c.FillRoundRect(x, y, TAG_W, TAG_H, 2, Rgb{8, 8, 12});
    c.FillRoundRect(x + 1, y + 1, TAG_W - 2, TAG_H - 2, 1, tint);
    DrawText(c, std::string(1, letter), x + 3, y + 3, TextStyle{Rgb{255, 255, 255}, 1, true, Rgb{8, 8, 12}});
}
