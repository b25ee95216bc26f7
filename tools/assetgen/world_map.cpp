// The world map: each territory is the land nearest to its troop count, the
// borders wobble by a fixed noise field, and land that touches a territory it
// is not linked with is cut back to sea, so that shared borders always mean
// "these two may attack each other". Links whose lands do not meet are drawn
// as dashed lines; the three one-way links are arrows across a strait.
#include "tools/assetgen/assetgen.h"

#include "tools/assetgen/art.h"
#include "tools/assetgen/map_symbols.h"

#include "game/board.h"
#include "game/game_state.h"

#include <algorithm>
#include <array>

namespace {

constexpr int W = 320, H = 240;
constexpr int N = 49;

struct Site {
    int x, y;     // troop count corner from the board table
    int cx, cy;   // land centre: the middle of the territory's hit box
    int region;
    std::vector<int> list;  // own neighbour list
};

constexpr Rgb SEA_DEEP{18, 38, 74};
constexpr Rgb SEA_SHALLOW{40, 78, 124};

std::vector<Site> ReadBoard() {
    InitGameTables();
    InitBoard();
    std::vector<Site> sites(N);
    for (int i = 0; i < N; ++i) {
        const Territory& t = TerritoryAt(i);
        Site& s = sites[static_cast<size_t>(i)];
        s.x = static_cast<int>(t.x);
        s.y = static_cast<int>(t.y);
        s.cx = s.x + 8;
        s.cy = s.y + 7;
        s.region = static_cast<int>(t.region);
        for (int k = 0; k < 7; ++k) {
            const int n = static_cast<int>(NeighbourAt(i, k));
            if (n >= 0) s.list.push_back(n);
        }
    }
    return sites;
}

bool Lists(const std::vector<Site>& s, int a, int b) {
    const auto& l = s[static_cast<size_t>(a)].list;
    return std::find(l.begin(), l.end(), b) != l.end();
}
bool Mutual(const std::vector<Site>& s, int a, int b) { return Lists(s, a, b) && Lists(s, b, a); }

// Hash noise on a lattice, smoothly interpolated: -256..256.
int LatticeValue(int i, int j, int seed) {
    uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                 static_cast<uint32_t>(seed) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<int>(h % 513) - 256;
}

int SmoothNoise(int x, int y, int cell, int seed) {
    const int i = x / cell, j = y / cell, fx = x % cell, fy = y % cell;
    const int a = LatticeValue(i, j, seed), b = LatticeValue(i + 1, j, seed);
    const int c = LatticeValue(i, j + 1, seed), d = LatticeValue(i + 1, j + 1, seed);
    const int top = a + (b - a) * fx / cell, bottom = c + (d - c) * fx / cell;
    return top + (bottom - top) * fy / cell;
}

// Bands the game draws over: portrait and help button, the player header, the
// phase header and end button, the prompt and amount dialogs, the goods.
bool Reserved(int x, int y) {
    if (x < 2 || y < 2 || x > W - 3 || y > H - 3) return true;
    if (x <= 38 && y <= 48) return true;
    if (x <= 90 && y <= 14) return true;
    if (x >= 240 && y <= 26) return true;
    if (x >= 292 && y <= 48) return true;
    if (x >= 211 && y >= 190) return true;
    if (x <= 62 && y >= 198) return true;
    return false;
}

// The owner map: nearest site to a warped point, within a wobbling radius.
std::vector<int> OwnerMap(const std::vector<Site>& sites) {
    std::vector<int> owner(W * H, -1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (Reserved(x, y)) continue;
            const int wx = x + SmoothNoise(x + 64, y + 64, 9, 1) * 4 / 256;
            const int wy = y + SmoothNoise(x + 64, y + 64, 9, 2) * 4 / 256;
            int best = -1, bestD = 1 << 30;
            for (int i = 0; i < N; ++i) {
                const int dx = wx - sites[static_cast<size_t>(i)].cx, dy = wy - sites[static_cast<size_t>(i)].cy;
                const int d = dx * dx + dy * dy;
                if (d < bestD) bestD = d, best = i;
            }
            const int radius = 19 + SmoothNoise(x + 64, y + 64, 13, 3) * 5 / 256;
            if (bestD <= radius * radius) owner[static_cast<size_t>(y * W + x)] = best;
        }
    return owner;
}

// Land that lies within two pixels of a territory it is not linked with both
// ways becomes sea.
void CutStraits(const std::vector<Site>& sites, std::vector<int>& owner) {
    const std::vector<int> before = owner;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int a = before[static_cast<size_t>(y * W + x)];
            if (a < 0) continue;
            for (int dy = -2; dy <= 2 && owner[static_cast<size_t>(y * W + x)] >= 0; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int px = x + dx, py = y + dy;
                    if (px < 0 || py < 0 || px >= W || py >= H) continue;
                    const int b = before[static_cast<size_t>(py * W + px)];
                    if (b >= 0 && b != a && !Mutual(sites, a, b)) {
                        owner[static_cast<size_t>(y * W + x)] = -1;
                        break;
                    }
                }
        }
}

bool Touch(const std::vector<int>& owner, int a, int b) {
    for (int y = 0; y + 1 < H; ++y)
        for (int x = 0; x + 1 < W; ++x) {
            const int o = owner[static_cast<size_t>(y * W + x)];
            if (o != a && o != b) continue;
            const int r = owner[static_cast<size_t>(y * W + x + 1)], d = owner[static_cast<size_t>((y + 1) * W + x)];
            if ((o == a && (r == b || d == b)) || (o == b && (r == a || d == a))) return true;
        }
    return false;
}

void PaintLand(Canvas& c, const std::vector<Site>& sites, const std::vector<int>& owner) {
    auto at = [&](int x, int y) {
        return (x < 0 || y < 0 || x >= W || y >= H) ? -1 : owner[static_cast<size_t>(y * W + x)];
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int a = at(x, y);
            const int grain = SmoothNoise(x + 7, y + 7, 5, 4) / 24;  // -10..10
            if (a < 0) {
                // Shallow water along the coasts, deep water elsewhere.
                int nearLand = 0;
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx)
                        if (at(x + dx, y + dy) >= 0) nearLand = 1;
                Rgb sea = Mix(SEA_DEEP, SEA_SHALLOW, 48 + SmoothNoise(x, y * 2, 11, 5) / 16, 256);
                if (nearLand) sea = Mix(sea, SEA_SHALLOW, 3, 4);
                c.Set(x, y, sea);
                continue;
            }
            const Site& s = sites[static_cast<size_t>(a)];
            Rgb land = REGION_TINT[s.region];
            // Neighbouring territories of one region alternate in shade.
            land = (a % 2) ? Darker(land, 10) : Lighter(land, 6);
            land = Rgb{static_cast<uint8_t>(std::clamp(land.r + grain, 0, 255)),
                       static_cast<uint8_t>(std::clamp(land.g + grain, 0, 255)),
                       static_cast<uint8_t>(std::clamp(land.b + grain, 0, 255))};
            const std::array<int, 4> around{at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1)};
            bool coast = false, border = false, regionBorder = false;
            for (int b : around) {
                if (b < 0) coast = true;
                else if (b != a) {
                    border = true;
                    if (sites[static_cast<size_t>(b)].region != s.region) regionBorder = true;
                }
            }
            if (coast) land = Rgb{24, 24, 30};
            else if (regionBorder) land = Rgb{34, 28, 24};
            else if (border) land = Darker(REGION_TINT[s.region], 45);
            c.Set(x, y, land);
        }
}

// The plate under a troop count covers the territory's hit box exactly.
bool InAnyPlate(const std::vector<Site>& sites, int x, int y) {
    for (const Site& s : sites)
        if (x >= s.x && x < s.x + PLATE_W && y >= s.y + 1 && y < s.y + 1 + PLATE_H) return true;
    return false;
}

// The point just outside a territory's plate nearest to (px, py).
void NearPlatePoint(const Site& s, int px, int py, int* x, int* y) {
    *x = std::clamp(px, s.x - 1, s.x + PLATE_W);
    *y = std::clamp(py, s.y, s.y + PLATE_H + 1);
}

// The three one-way links: an arrow from plate to plate, drawn on a layer so
// that the plates and the game's bands stay clear of it.
void OneWayLink(Canvas& c, const std::vector<Site>& sites, int from, int to) {
    const Site& a = sites[static_cast<size_t>(from)];
    const Site& b = sites[static_cast<size_t>(to)];
    int sx, sy, ex, ey;
    NearPlatePoint(a, b.cx, b.cy, &sx, &sy);
    NearPlatePoint(b, a.cx, a.cy, &ex, &ey);
    Canvas layer(W, H, SPRITE_KEY);
    DrawOneWayArrow(layer, sx, sy, ex, ey);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgb p = layer.Get(x, y);
            if (p != SPRITE_KEY && !InAnyPlate(sites, x, y) && !Reserved(x, y)) c.Set(x, y, p);
        }
}

// A link across the edge of the map: a dashed line to the edge ending in a
// lettered tag; the partner carries the same letter at the other edge.
void EdgeLink(Canvas& c, const std::vector<Site>& sites, int from, int to, char letter, int tagY) {
    const Site& s = sites[static_cast<size_t>(from)];
    const bool right = s.cx > W / 2;
    const int tagX = right ? W - 2 - TAG_W : 2;
    DrawDashedLink(c, right ? s.x + PLATE_W : s.x - 1, s.cy, right ? tagX - 1 : tagX + TAG_W, tagY, Reserved);
    DrawEdgeTag(c, tagX, tagY - TAG_H / 2, letter, REGION_TINT[sites[static_cast<size_t>(to)].region]);
}

}  // namespace

Canvas MakeWorldMap(bool landOnly) {
    const std::vector<Site> sites = ReadBoard();
    std::vector<int> owner = OwnerMap(sites);
    CutStraits(sites, owner);
    Canvas c(W, H);
    PaintLand(c, sites, owner);
    if (landOnly) return c;
    // Links whose lands do not meet, except those across the map's edge.
    for (int a = 0; a < N; ++a)
        for (int b = a + 1; b < N; ++b) {
            if (!Mutual(sites, a, b) || Touch(owner, a, b)) continue;
            const Site& sa = sites[static_cast<size_t>(a)];
            const Site& sb = sites[static_cast<size_t>(b)];
            if (std::abs(sa.cx - sb.cx) > W / 2) continue;
            DrawDashedLink(c, sa.cx, sa.cy, sb.cx, sb.cy, Reserved);
        }
    // The four links across the map's edge, with the height of their tags
    // (kept clear of the end button and of each other).
    struct Wrap {
        int east, west, eastY, westY;
        char letter;
    };
    const Wrap wraps[] = {{1, 33, 54, 54, 'A'}, {5, 36, 95, 86, 'B'}, {11, 40, 154, 132, 'C'}, {12, 40, 184, 146, 'D'}};
    for (const Wrap& w : wraps) {
        EdgeLink(c, sites, w.east, w.west, w.letter, w.eastY);
        EdgeLink(c, sites, w.west, w.east, w.letter, w.westY);
    }
    for (int a = 0; a < N; ++a)
        for (int b : sites[static_cast<size_t>(a)].list)
            if (!Lists(sites, b, a)) OneWayLink(c, sites, a, b);
    // The plates under the troop counts, over the links: the digits come in
    // six colours and read best on a dark ground.
    for (const Site& s : sites) DrawCountPlate(c, s.x, s.y + 1);
    return c;
}
