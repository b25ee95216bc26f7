// The world map: each territory is the land nearest to its troop count, the
// borders wobble by a fixed noise field, and land that touches a territory it
// is not linked with is cut back to sea, so that shared borders always mean
// "these two may attack each other". Links whose lands do not meet are drawn
// as dashed lines through the sea, over no third territory's land; the three
// one-way links are arrows across a strait.
#include "tools/assetgen/assetgen.h"

#include "tools/assetgen/art.h"
#include "tools/assetgen/map_symbols.h"

#include "game/board.h"
#include "game/game_state.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <vector>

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

// The three one-way links' arrows. An arrow points the way an attack or a
// move can go: the game takes a target only when the target's own list names
// the source, so it runs from the territory that is named to the one whose
// list names it, from beside the one plate to beside the other.
std::vector<OneWayArrow> ArrowPlan(const std::vector<Site>& sites) {
    std::vector<OneWayArrow> plan;
    for (int to = 0; to < N; ++to)
        for (int from : sites[static_cast<size_t>(to)].list) {
            if (Lists(sites, from, to)) continue;
            const Site& a = sites[static_cast<size_t>(from)];
            const Site& b = sites[static_cast<size_t>(to)];
            OneWayArrow arrow{from, to, {}, {}};
            NearPlatePoint(a, b.cx, b.cy, &arrow.tail.x, &arrow.tail.y);
            NearPlatePoint(b, a.cx, a.cy, &arrow.tip.x, &arrow.tip.y);
            plan.push_back(arrow);
        }
    return plan;
}

// The arrows on a layer of their own (the transparent colour elsewhere) that
// leaves the plates and the game's bands clear.
Canvas OneWayArrows(const std::vector<Site>& sites) {
    Canvas arrows(W, H, SPRITE_KEY);
    for (const OneWayArrow& a : ArrowPlan(sites)) DrawOneWayArrow(arrows, a.tail.x, a.tail.y, a.tip.x, a.tip.y);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (InAnyPlate(sites, x, y) || Reserved(x, y)) arrows.Set(x, y, SPRITE_KEY);
    return arrows;
}

// Links drawn as dashed lines. Each runs from the middle of the one
// territory's plate through its land into the sea and on into the other's
// land, and neither its ink nor its edge touches a third territory's land or
// the game's bands: a line across a third territory would read as a link of
// that one. Across the map's edge a link runs from each plate to a lettered
// tag at the edge instead.
int OwnerAt(const std::vector<int>& owner, int x, int y) {
    return (x < 0 || y < 0 || x >= W || y >= H) ? -2 : owner[static_cast<size_t>(y * W + x)];
}

// Whether (x, y) keeps two pixels away from the land of every territory but
// a and b.
bool InOpenWater(const std::vector<int>& owner, int x, int y, int a, int b) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int o = OwnerAt(owner, x + dx, y + dy);
            if (o >= 0 && o != a && o != b) return false;
        }
    return true;
}

struct Tag {
    int x, y;  // top-left
    char letter;
    Rgb tint;
};

// The pixel a link to the tag ends on, on the side facing x = fromX: the
// dash's edge then touches the tag.
MapPoint TagEnd(const Tag& t, int fromX) {
    return fromX < t.x ? MapPoint{t.x - 2, t.y + TAG_H / 2} : MapPoint{t.x + TAG_W + 1, t.y + TAG_H / 2};
}

class LinkRouter {
public:
    // Links keep a pixel away from the arrows.
    LinkRouter(std::vector<int>& owner, const Canvas& arrows) : owner_(owner), taken_(W * H, 0), nearLink_(W * H, 0) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (arrows.Get(x, y) != SPRITE_KEY) Mark(x - 1, y - 1, 3, 3, taken_);
    }

    // The path of a link from a's plate to `to` (b's plate, or the pixel
    // beside a tag) as straight pieces, its pixels then taken; empty when
    // there is none.
    std::vector<MapPoint> Route(MapPoint from, MapPoint to, int a, int b) {
        const std::vector<MapPoint> path = Search(from, to, a, b, false);
        if (path.empty()) return {};
        std::vector<MapPoint> corners = Straighten(path, a, b);
        for (size_t s = 0; s + 1 < corners.size(); ++s)
            for (const MapPoint& p : LinePoints(corners[s].x, corners[s].y, corners[s + 1].x, corners[s + 1].y))
                Mark(p.x - 2, p.y - 2, 5, 5, nearLink_);
        return corners;
    }

    // Where no way through the sea joins a and b (their lands come close
    // only where others' corners meet), the land of others along the way
    // that crosses the least of it becomes a strait two pixels wider than a
    // dash; false when even that finds no way.
    bool OpenStrait(MapPoint from, MapPoint to, int a, int b) {
        const std::vector<MapPoint> path = Search(from, to, a, b, true);
        if (path.empty()) return false;
        for (const MapPoint& p : path) {
            if (DashOverLand(p.x, p.y, a, b) == 0) continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int o = OwnerAt(owner_, p.x + dx, p.y + dy);
                    if (o >= 0 && o != a && o != b) owner_[At(p.x + dx, p.y + dy)] = -1;
                }
        }
        return true;
    }

    // No link crosses a tag.
    void TakeTag(const Tag& t) { Mark(t.x, t.y, TAG_W, TAG_H, taken_); }

private:
    static size_t At(int x, int y) { return static_cast<size_t>(y * W + x); }

    static void Mark(int x, int y, int w, int h, std::vector<uint8_t>& mask) {
        for (int j = std::max(y, 0); j < std::min(y + h, H); ++j)
            for (int i = std::max(x, 0); i < std::min(x + w, W); ++i) mask[At(i, j)] = 1;
    }

    // How many pixels of a dash centred on (x, y) lie on the land of
    // territories other than a and b; -1 when it leaves the map or touches
    // the bands or a tag.
    int DashOverLand(int x, int y, int a, int b) const {
        int over = 0;
        for (int k = -1; k < 3; ++k) {
            const int px = x + (k < 0 ? 0 : DASH_EDGE[k].x), py = y + (k < 0 ? 0 : DASH_EDGE[k].y);
            const int o = OwnerAt(owner_, px, py);
            if (o == -2 || Reserved(px, py) || taken_[At(px, py)]) return -1;
            over += o >= 0 && o != a && o != b;
        }
        return over;
    }

    // The cheapest chain of pixels whose dashes fit (or, when `acrossLand`,
    // cross as little land of others as they can), keeping off the coasts of
    // other territories and off other links where it can.
    std::vector<MapPoint> Search(MapPoint from, MapPoint to, int a, int b, bool acrossLand) const {
        constexpr int STRAIGHT = 10, DIAGONAL = 14, NEAR_LAND = 40, NEAR_LINK = 30, OVER_LAND = 1000;
        std::vector<int> cost(W * H, INT32_MAX), back(W * H, -1);
        using Entry = std::pair<int, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        const int start = from.y * W + from.x, goal = to.y * W + to.x;
        cost[static_cast<size_t>(start)] = 0;
        open.push({0, start});
        while (!open.empty()) {
            const auto [c, at] = open.top();
            open.pop();
            if (at == goal) break;
            if (c != cost[static_cast<size_t>(at)]) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = at % W + dx, y = at / W + dy;
                    const int over = DashOverLand(x, y, a, b);
                    if ((dx == 0 && dy == 0) || over < 0 || (over > 0 && !acrossLand)) continue;
                    const int step = (dx != 0 && dy != 0 ? DIAGONAL : STRAIGHT) + over * OVER_LAND +
                                     (InOpenWater(owner_, x, y, a, b) ? 0 : NEAR_LAND) +
                                     (nearLink_[At(x, y)] ? NEAR_LINK : 0);
                    if (c + step >= cost[At(x, y)]) continue;
                    cost[At(x, y)] = c + step;
                    back[At(x, y)] = at;
                    open.push({c + step, y * W + x});
                }
        }
        if (cost[static_cast<size_t>(goal)] == INT32_MAX) return {};
        std::vector<MapPoint> path;
        for (int at = goal; at != -1; at = back[static_cast<size_t>(at)]) path.push_back({at % W, at / W});
        std::reverse(path.begin(), path.end());
        return path;
    }

    // The path as a few straight pieces: from each corner, the farthest pixel
    // of the path that a straight piece reaches with every dash fitting and
    // no more pixels near other land than the path had there.
    std::vector<MapPoint> Straighten(const std::vector<MapPoint>& path, int a, int b) const {
        std::vector<int> nearBefore(path.size() + 1, 0);
        for (size_t k = 0; k < path.size(); ++k)
            nearBefore[k + 1] = nearBefore[k] + !InOpenWater(owner_, path[k].x, path[k].y, a, b);
        std::vector<MapPoint> corners{path.front()};
        for (size_t i = 0; i + 1 < path.size();) {
            size_t j = path.size() - 1;
            for (; j > i + 1; --j) {
                int near = 0;
                bool fits = true;
                for (const MapPoint& p : LinePoints(path[i].x, path[i].y, path[j].x, path[j].y)) {
                    fits = fits && DashOverLand(p.x, p.y, a, b) == 0;
                    near += !InOpenWater(owner_, p.x, p.y, a, b);
                }
                if (fits && near <= nearBefore[j + 1] - nearBefore[i]) break;
            }
            corners.push_back(path[j]);
            i = j;
        }
        return corners;
    }

    std::vector<int>& owner_;
    std::vector<uint8_t> taken_;     // tags and arrows
    std::vector<uint8_t> nearLink_;  // within two pixels of a link routed before
};

// The links whose lands do not meet, except those across the map's edge.
std::vector<std::pair<int, int>> SeaLinks(const std::vector<Site>& sites, const std::vector<int>& owner) {
    std::vector<std::pair<int, int>> links;
    for (int a = 0; a < N; ++a)
        for (int b = a + 1; b < N; ++b)
            if (Mutual(sites, a, b) && !Touch(owner, a, b) &&
                std::abs(sites[static_cast<size_t>(a)].cx - sites[static_cast<size_t>(b)].cx) <= W / 2)
                links.push_back({a, b});
    return links;
}

MapPoint Centre(const std::vector<Site>& sites, int t) {
    return {sites[static_cast<size_t>(t)].cx, sites[static_cast<size_t>(t)].cy};
}

// The land of the map: nearest sites, straits cut between territories that
// are not linked, and straits opened for links that the sea cannot carry.
std::vector<int> Land(const std::vector<Site>& sites) {
    std::vector<int> owner = OwnerMap(sites);
    CutStraits(sites, owner);
    LinkRouter router(owner, OneWayArrows(sites));
    for (const auto& [a, b] : SeaLinks(sites, owner)) {
        if (!router.Route(Centre(sites, a), Centre(sites, b), a, b).empty()) continue;
        if (!router.OpenStrait(Centre(sites, a), Centre(sites, b), a, b)) {
            std::fprintf(stderr, "assetgen: no way for the link of territories %d and %d\n", a, b);
            std::exit(1);
        }
    }
    return owner;
}

}  // namespace

std::vector<int> WorldLandOwners() { return Land(ReadBoard()); }

std::vector<OneWayArrow> OneWayArrowPlan() { return ArrowPlan(ReadBoard()); }

Canvas MakeWorldMap(bool landOnly) {
    const std::vector<Site> sites = ReadBoard();
    std::vector<int> owner = Land(sites);
    Canvas c(W, H);
    PaintLand(c, sites, owner);
    if (landOnly) return c;
    const Canvas arrows = OneWayArrows(sites);
    LinkRouter router(owner, arrows);
    std::vector<std::vector<MapPoint>> paths;
    std::vector<Tag> tags;
    // The four links across the map's edge, with the height of their tags
    // (kept clear of the end button and of each other).
    struct Wrap {
        int east, west, eastY, westY;
        char letter;
    };
    const Wrap wraps[] = {{1, 33, 54, 54, 'A'}, {5, 36, 95, 86, 'B'}, {11, 40, 154, 132, 'C'}, {12, 40, 184, 146, 'D'}};
    for (const Wrap& w : wraps) {
        const Rgb eastTint = REGION_TINT[sites[static_cast<size_t>(w.east)].region];
        const Rgb westTint = REGION_TINT[sites[static_cast<size_t>(w.west)].region];
        tags.push_back({W - 2 - TAG_W, w.eastY - TAG_H / 2, w.letter, westTint});
        router.TakeTag(tags.back());
        tags.push_back({2, w.westY - TAG_H / 2, w.letter, eastTint});
        router.TakeTag(tags.back());
    }
    for (size_t k = 0; k < tags.size(); ++k) {
        const int t = k % 2 == 0 ? wraps[k / 2].east : wraps[k / 2].west;
        paths.push_back(router.Route(Centre(sites, t), TagEnd(tags[k], Centre(sites, t).x), t, t));
    }
    for (const auto& [a, b] : SeaLinks(sites, owner))
        paths.push_back(router.Route(Centre(sites, a), Centre(sites, b), a, b));
    for (const std::vector<MapPoint>& path : paths) {
        if (path.empty()) {
            std::fprintf(stderr, "assetgen: a link of the map found no way\n");
            std::exit(1);
        }
        DrawDashedPath(c, path, Reserved);
    }
    for (const Tag& t : tags) DrawEdgeTag(c, t.x, t.y, t.letter, t.tint);
    c.Paste(arrows, 0, 0, SPRITE_KEY);
    // The plates under the troop counts, over the links: the digits come in
    // six colours and read best on a dark ground.
    for (const Site& s : sites) DrawCountPlate(c, s.x, s.y + 1);
    return c;
}
