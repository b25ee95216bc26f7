// The world map: each territory is the land nearest to its troop count, the
// borders wobble by a fixed noise field, and land that touches a territory it
// is not linked with is cut back to sea, so that shared borders always mean
// "these two may attack each other". Links whose lands do not meet are drawn
// as dashed lines; the three one-way links are arrows across a strait.
#include "tools/assetgen/assetgen.h"

#include "tools/assetgen/glyphs.h"

#include "game/board.h"
#include "game/game_state.h"

#include <algorithm>
#include <array>

namespace {

constexpr int W = 320, H = 240;
constexpr int N = 49;

struct Site {
    int x, y;     // troop count corner from the board table
    int cx, cy;   // land centre
    int region;
    std::vector<int> list;  // own neighbour list
};

// The regions' land colours, muted so that the player-coloured digits stand
// out: Brown, Purple, Blue, Yellow, Green, Red.
constexpr Rgb REGION_LAND[6] = {{168, 122, 78}, {138, 100, 172}, {86, 128, 196},
                                {206, 186, 92}, {102, 164, 86},  {196, 92, 80}};
constexpr Rgb SEA_DEEP{18, 38, 74};
constexpr Rgb SEA_SHALLOW{40, 78, 124};
constexpr Rgb PLATE{22, 22, 30};
constexpr Rgb LINK{236, 232, 212};
constexpr Rgb ONE_WAY{255, 226, 120};

std::vector<Site> ReadBoard() {
    InitGameTables();
    InitBoard();
    std::vector<Site> sites(N);
    for (int i = 0; i < N; ++i) {
        const Territory& t = TerritoryAt(i);
        Site& s = sites[static_cast<size_t>(i)];
        s.x = static_cast<int>(t.x);
        s.y = static_cast<int>(t.y);
        s.cx = s.x + 6;
        s.cy = s.y + 6;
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
    if (x <= 84 && y <= 14) return true;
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
            Rgb land = REGION_LAND[s.region];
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
            else if (border) land = Darker(REGION_LAND[s.region], 45);
            c.Set(x, y, land);
        }
}

bool InPlate(const Site& s, int x, int y) { return x >= s.x - 2 && x <= s.x + 13 && y >= s.y && y <= s.y + 12; }

// A dashed link between two territories, drawn with a dark edge so it reads on
// land and sea alike; it leaves the troop count plates clear.
void DashedLink(Canvas& c, const std::vector<Site>& sites, int x1, int y1, int x2, int y2, int from, int to) {
    const int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k <= steps; ++k) {
            if ((k % 6) >= 4) continue;
            const int x = x1 + (x2 - x1) * k / std::max(steps, 1), y = y1 + (y2 - y1) * k / std::max(steps, 1);
            if ((from >= 0 && InPlate(sites[static_cast<size_t>(from)], x, y)) ||
                (to >= 0 && InPlate(sites[static_cast<size_t>(to)], x, y)) || Reserved(x, y))
                continue;
            if (pass == 0) {
                c.Set(x + 1, y + 1, Rgb{10, 10, 16});
                c.Set(x - 1, y, Rgb{10, 10, 16});
                c.Set(x + 1, y, Rgb{10, 10, 16});
            } else {
                c.Set(x, y, LINK);
            }
        }
}

// The point of a territory's plate nearest to (px, py).
void NearestPlatePoint(const Site& s, int px, int py, int* x, int* y) {
    *x = std::clamp(px, s.x - 2, s.x + 13);
    *y = std::clamp(py, s.y + 1, s.y + 11);
}

bool InDigits(const std::vector<Site>& sites, int x, int y) {
    for (const Site& s : sites)
        if (x >= s.x && x <= s.x + 12 && y >= s.y + 2 && y <= s.y + 10) return true;
    return false;
}

// A solid arrow from one territory's plate to the other's: the three one-way
// links. It is drawn over the plates but never over the digits on them.
void OneWayArrow(Canvas& c, const std::vector<Site>& sites, int from, int to) {
    const Site& a = sites[static_cast<size_t>(from)];
    const Site& b = sites[static_cast<size_t>(to)];
    int sx, sy, ex, ey;
    NearestPlatePoint(a, b.cx, b.cy, &sx, &sy);
    NearestPlatePoint(b, a.cx, a.cy, &ex, &ey);
    const int dx = ex - sx, dy = ey - sy;
    const int len = std::max(1, std::abs(dx) + std::abs(dy) - std::min(std::abs(dx), std::abs(dy)) / 2);
    // The head: 6 pixels long, 4 to each side.
    const int hx = ex - dx * 6 / len, hy = ey - dy * 6 / len;
    const int px = -dy * 4 / len, py = dx * 4 / len;
    Canvas layer(W, H, SPRITE_KEY);
    layer.ThickLine(sx, sy, hx, hy, 2, Rgb{10, 10, 16});
    layer.FillTriangle(ex + dx * 2 / len, ey + dy * 2 / len, hx + px * 3 / 2 - dx / len, hy + py * 3 / 2 - dy / len,
                       hx - px * 3 / 2 - dx / len, hy - py * 3 / 2 - dy / len, Rgb{10, 10, 16});
    layer.ThickLine(sx, sy, hx, hy, 1, ONE_WAY);
    layer.FillTriangle(ex, ey, hx + px, hy + py, hx - px, hy - py, ONE_WAY);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgb p = layer.Get(x, y);
            if (p != SPRITE_KEY && !InDigits(sites, x, y) && !Reserved(x, y)) c.Set(x, y, p);
        }
}

// A link across the edge of the map: a dashed line to the edge ending in a
// lettered tag; the partner carries the same letter at the other edge.
void EdgeLink(Canvas& c, const std::vector<Site>& sites, int from, int to, char letter, int tagY) {
    const Site& s = sites[static_cast<size_t>(from)];
    const bool right = s.cx > W / 2;
    const int tagX = right ? W - 13 : 3;
    DashedLink(c, sites, right ? s.x + 15 : s.x - 3, s.cy, right ? tagX - 1 : tagX + 11, tagY, from, -1);
    c.FillRoundRect(tagX, tagY - 6, 11, 13, 2, Rgb{8, 8, 12});
    c.FillRoundRect(tagX + 1, tagY - 5, 9, 11, 1, REGION_LAND[sites[static_cast<size_t>(to)].region]);
    DrawText(c, std::string(1, letter), tagX + 3, tagY - 3, TextStyle{Rgb{255, 255, 255}, 1, true, Rgb{8, 8, 12}});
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
            DashedLink(c, sites, sa.cx, sa.cy, sb.cx, sb.cy, a, b);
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
    // Dark plates under the troop counts: the digits come in six colours.
    for (const Site& s : sites) {
        c.FillRoundRect(s.x - 2, s.y + 1, 16, 11, 2, Rgb{8, 8, 12});
        c.FillRoundRect(s.x - 1, s.y + 2, 14, 9, 1, PLATE);
    }
    for (int a = 0; a < N; ++a)
        for (int b : sites[static_cast<size_t>(a)].list)
            if (!Lists(sites, b, a)) OneWayArrow(c, sites, a, b);
    return c;
}
