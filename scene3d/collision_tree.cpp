// The collision tree: built by sorting the triangles along a space-filling
// curve and halving the sorted list down to leaves of at most four; walked
// by the four kinds of shape.
#include "scene3d/collision_tree.h"

#include <algorithm>
#include <cmath>

#include "scene3d/collision_kernels.h"

namespace {

// Margins as fractions of a triangle's longest edge (see the header): the
// angle-sum test's reach beside a normalised triangle is 0.79 %, above one
// whose normal is too short to normalise 6.3 %.
constexpr float MARGIN_FLAT = 0.02f;
constexpr float MARGIN_UNNORMALISED = 0.1f;
// The sphere test leaves a normal of this squared length or less as it is
// (NORMALISE_MIN_SQUARED), with room for the rounding of the two sums.
constexpr double SHORT_NORMAL_SQUARED = 4e-7;
// A triangle whose smallest angle has a sine below 0.01 (0.57 degrees) is a
// sliver: the ray test's solve for the crossing point loses its accuracy.
constexpr float SLIVER_SINE_SQUARED = 1e-4f;
// The cone test's face product (a normal squared times a length) underflows
// to 0 for triangles whose normal is shorter than this, and then reads as a
// hit: such crumbs are loose too.
constexpr double TINY_NORMAL_SQUARED = 1e-20;
// Node links have 32 bits and leaves index nine floats each.
constexpr int MAX_TREE_TRIANGLES = 1 << 26;

// A triangle of the tree while it is built: its box with the margin and
// its number in the list.
struct Item {
    float lo[3], hi[3];
    int triangle;
};

enum class Kind { Tree, Loose };

// Where a triangle goes and, for the tree, the margin of its box. Slivers
// are loose, and so are segments and points (two or three equal corners,
// where slivers end) and crumbs (TINY_NORMAL_SQUARED), which the cone test
// counts as hit wherever one of their corners lies ahead of the apex. The
// smallest angle's sine is twice the area over the two longer edges.
Kind Classify(const float* c, float& margin) {
    // The sphere test's normal (V2 - V0) x (V1 - V0), in its own order.
    const float u[3] = {c[6] - c[0], c[7] - c[1], c[8] - c[2]}, v[3] = {c[3] - c[0], c[4] - c[1], c[5] - c[2]};
    const float w[3] = {c[6] - c[3], c[7] - c[4], c[8] - c[5]};
    const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const float length2[3] = {u[0] * u[0] + u[1] * u[1] + u[2] * u[2], v[0] * v[0] + v[1] * v[1] + v[2] * v[2],
                              w[0] * w[0] + w[1] * w[1] + w[2] * w[2]};
    const float shortest = std::min(length2[0], std::min(length2[1], length2[2]));
    const float longest = std::max(length2[0], std::max(length2[1], length2[2]));
    const float middle = length2[0] + length2[1] + length2[2] - shortest - longest;
    if (shortest == 0.0f || !(n2 >= SLIVER_SINE_SQUARED * middle * longest) ||
        static_cast<double>(n2) < TINY_NORMAL_SQUARED)
        return Kind::Loose;
    const bool shortNormal = static_cast<double>(n2) <= SHORT_NORMAL_SQUARED;
    margin = (shortNormal ? MARGIN_UNNORMALISED : MARGIN_FLAT) * std::sqrt(longest);
    return Kind::Tree;
}

int NodeCount(int n) { return n <= COLLISION_TREE_LEAF_MAX ? 1 : 1 + NodeCount(n / 2) + NodeCount(n - n / 2); }

void Grow(float lo[3], float hi[3], const float* otherLo, const float* otherHi) {
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], otherLo[a]);
        hi[a] = std::max(hi[a], otherHi[a]);
    }
}

// Box centres on a grid of 2^16 steps per axis: the splits compare and
// move integers only, which the console does fast.
constexpr float KEY_STEPS = 65535.0f;
constexpr int AXIS_SAMPLES = 16;

struct Key {
    uint16_t q[3];
    int item;
};

bool MakeKeys(const Item* items, int n, GrowArray<Key>& keys) {
    if (!keys.Reserve(n)) return false;
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = 0.5f * (items[0].lo[a] + items[0].hi[a]);
    for (int i = 1; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            const float c = 0.5f * (items[i].lo[a] + items[i].hi[a]);
            lo[a] = std::min(lo[a], c);
            hi[a] = std::max(hi[a], c);
        }
    float scale[3];
    for (int a = 0; a < 3; ++a) scale[a] = hi[a] > lo[a] ? KEY_STEPS / (hi[a] - lo[a]) : 0.0f;
    for (int i = 0; i < n; ++i) {
        Key& k = keys.data[i];
        k.item = i;
        for (int a = 0; a < 3; ++a) {
            const float q = (0.5f * (items[i].lo[a] + items[i].hi[a]) - lo[a]) * scale[a];
            k.q[a] = static_cast<uint16_t>(q > 0.0f ? std::min(q, KEY_STEPS) : 0.0f);
        }
    }
    return true;
}

struct Builder {
    CollisionTree& tree;
    const float* positions;
    int stride;
    const Item* items;
    Key* keys;

    const Item& At(int i) const { return items[keys[i].item]; }

    // The subtree of keys [begin, end), split at the median of the longest
    // axis of their centres; returns its node.
    int Node(int begin, int end) {
        const int index = tree.nodes.count++;
        CollisionNode node = {};
        if (end - begin <= COLLISION_TREE_LEAF_MAX) {
            node.link = static_cast<uint32_t>(tree.corners.count / 9);
            node.count = static_cast<uint16_t>(end - begin);
            std::copy(At(begin).lo, At(begin).lo + 3, node.lo);
            std::copy(At(begin).hi, At(begin).hi + 3, node.hi);
            for (int i = begin; i < end; ++i) {
                const Item& item = At(i);
                Grow(node.lo, node.hi, item.lo, item.hi);
                const float* c = positions + 3 * static_cast<int64_t>(item.triangle) * stride;
                for (int k = 0; k < 3; ++k)
                    for (int a = 0; a < 3; ++a) tree.corners.data[tree.corners.count++] = c[k * stride + a];
            }
            tree.nodes.data[index] = node;
            return index;
        }
        // The axis of the largest spread of (at most AXIS_SAMPLES of) the
        // centres: it needs only to be about right.
        const int step = (end - begin + AXIS_SAMPLES - 1) / AXIS_SAMPLES;
        int lo[3] = {65535, 65535, 65535}, hi[3] = {0, 0, 0};
        for (int i = begin; i < end; i += step)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], static_cast<int>(keys[i].q[a]));
                hi[a] = std::max(hi[a], static_cast<int>(keys[i].q[a]));
            }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
        const int middle = begin + (end - begin) / 2;
        std::nth_element(keys + begin, keys + middle, keys + end,
                         [axis](const Key& a, const Key& b) { return a.q[axis] < b.q[axis]; });
        const int lower = Node(begin, middle);
        const int upper = Node(middle, end);
        const CollisionNode& a = tree.nodes.data[lower];
        const CollisionNode& b = tree.nodes.data[upper];
        node.link = static_cast<uint32_t>(upper);
        node.axis = static_cast<uint16_t>(axis);
        std::copy(a.lo, a.lo + 3, node.lo);
        std::copy(a.hi, a.hi + 3, node.hi);
        Grow(node.lo, node.hi, b.lo, b.hi);
        tree.nodes.data[index] = node;
        return index;
    }
};

}  // namespace

void CollisionTree::Clear() {
    nodes.Free();
    corners.Free();
    loose.Free();
    listCount = -1;
    magnitude = 0;
}

int64_t CollisionTree::Bytes() const {
    return static_cast<int64_t>(nodes.capacity) * static_cast<int64_t>(sizeof(CollisionNode)) +
           static_cast<int64_t>(corners.capacity + loose.capacity) * static_cast<int64_t>(sizeof(float));
}

bool CollisionTree::Build(const float* positions, int stride, int vertexCount) {
    Clear();
    const int triangles = vertexCount / 3;
    if (triangles > MAX_TREE_TRIANGLES) return false;
    GrowArray<Item> items{1, 1};
    if (triangles > 0 && !items.Reserve(triangles)) return false;
    // Loose triangles are noted from the end of `items`, whose start the
    // tree's triangles fill.
    int looseCount = 0;
    float largest = 0;
    for (int t = 0; t < triangles; ++t) {
        float c[9];
        bool finite = true;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) {
                c[3 * k + a] = positions[(3 * static_cast<int64_t>(t) + k) * stride + a];
                finite = finite && std::isfinite(c[3 * k + a]);
            }
        // A triangle with a corner that is not finite is never hit.
        if (!finite) continue;
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(c[a], std::min(c[3 + a], c[6 + a]));
            hi[a] = std::max(c[a], std::max(c[3 + a], c[6 + a]));
            largest = std::max(largest, std::max(-lo[a], hi[a]));
        }
        float margin = 0;
        if (Classify(c, margin) == Kind::Loose) {
            items.data[triangles - 1 - looseCount++].triangle = t;
            continue;
        }
        Item& item = items.data[items.count++];
        item.triangle = t;
        for (int a = 0; a < 3; ++a) {
            item.lo[a] = lo[a] - margin;
            item.hi[a] = hi[a] + margin;
        }
    }
    if (largest > COLLISION_TREE_MAX_COORDINATE) return false;
    const int inTree = items.count;
    if ((inTree > 0 && (!nodes.Reserve(NodeCount(inTree)) || !corners.Reserve(9 * inTree))) ||
        (looseCount > 0 && !loose.Reserve(9 * looseCount))) {
        Clear();
        return false;
    }
    for (int j = 0; j < looseCount; ++j) {
        const float* c = positions + 3 * static_cast<int64_t>(items.data[triangles - 1 - j].triangle) * stride;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) loose.data[loose.count++] = c[k * stride + a];
    }
    if (inTree > 0) {
        GrowArray<Key> keys{1, 1};
        if (!MakeKeys(items.data, inTree, keys)) {
            Clear();
            return false;
        }
        Builder builder{*this, positions, stride, items.data, keys.data};
        builder.Node(0, inTree);
    }
    listCount = vertexCount;
    magnitude = largest;
    return true;
}

// Walking the tree ---------------------------------------------------------------

namespace {

using namespace collision;

// The slack added to every shape, relative to the largest coordinate
// involved: about 1000 times the rounding of the single-precision tests.
constexpr float SLACK = 1.0f / 16384;
// The cone test's rounding widens its half-angle by up to about 4e-4
// radians (cones so narrow that their cosine rounds to 1).
constexpr double CONE_SLACK_ANGLE = 2e-3;
constexpr double HALF_PI = 1.5707963267948966;
// A median split halves the triangles: no walk goes deeper than this.
constexpr int STACK_SIZE = 64;

float Largest(const Vec3f& v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

Vec3f CornerOf(const float* t, int i) { return Vec3f{t[3 * i], t[3 * i + 1], t[3 * i + 2]}; }

// Walks the tree from its root: `enter(node, upperFirst)` tells whether to
// go into a node and, for an inner one, may set that its second child comes
// first; each triangle of an entered leaf goes to `leaf`, whose true ends
// the walk (and makes its result true).
template <typename Enter, typename Leaf> bool Walk(const CollisionTree& tree, Enter enter, Leaf leaf) {
    if (tree.nodes.count == 0) return false;
    int stack[STACK_SIZE];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const int index = stack[--top];
        const CollisionNode& node = tree.nodes.data[index];
        bool upperFirst = false;
        if (!enter(node, upperFirst)) continue;
        if (node.count > 0) {
            const float* t = tree.corners.data + 9 * static_cast<size_t>(node.link);
            for (int k = 0; k < node.count; ++k, t += 9)
                if (leaf(t)) return true;
            continue;
        }
        const int lower = index + 1, upper = static_cast<int>(node.link);
        stack[top++] = upperFirst ? lower : upper;
        stack[top++] = upperFirst ? upper : lower;
    }
    return false;
}

// test(triangle) on the loose triangles and on those of every leaf that
// `reaches` lets through, until it answers true.
template <typename Reaches, typename Test> bool AnyTriangle(const CollisionTree& tree, Reaches reaches, Test test) {
    for (int i = 0; i + 8 < tree.loose.count; i += 9)
        if (test(tree.loose.data + i)) return true;
    return Walk(
        tree, [&reaches](const CollisionNode& node, bool&) { return reaches(node); }, test);
}

}  // namespace

bool TreeSphereHit(const CollisionTree& tree, const Vec3f& centre, float radius, bool& hit) {
    const float magnitude = Largest(centre) + radius;
    if (!(magnitude <= COLLISION_TREE_MAX_COORDINATE)) return false;
    const float reach = radius + SLACK * (magnitude + tree.magnitude);
    const float reach2 = reach * reach;
    hit = AnyTriangle(
        tree,
        [&](const CollisionNode& n) {
            const float k[3] = {centre.x, centre.y, centre.z};
            float sum = 0;
            for (int a = 0; a < 3; ++a) {
                const float d = std::max(n.lo[a] - k[a], k[a] - n.hi[a]);
                if (d > 0.0f) sum += d * d;
            }
            return sum <= reach2;
        },
        [&](const float* t) { return Sphere(CornerOf(t, 0), CornerOf(t, 1), CornerOf(t, 2), centre, radius) != 0; });
    return true;
}

bool TreeBoxHit(const CollisionTree& tree, const Vec3f& centre, const Vec3f axes[3], bool& hit) {
    float magnitude = Largest(centre);
    for (int i = 0; i < 3; ++i) magnitude += Largest(axes[i]);
    if (!(magnitude <= COLLISION_TREE_MAX_COORDINATE)) return false;
    const float slack = SLACK * (magnitude + tree.magnitude);
    // The triangle test separates first along the three half-axes a (not
    // normalised, nor quite perpendicular after rounding): a triangle it
    // can hit reaches into the box's slab along each of them. A node that
    // misses one of the slabs (grown by the slack) holds none such.
    float along[3], width[3], absAxis[3][3];
    for (int j = 0; j < 3; ++j) {
        along[j] = Dot(axes[j], centre);
        width[j] =
            std::fabs(Dot(axes[j], axes[0])) + std::fabs(Dot(axes[j], axes[1])) + std::fabs(Dot(axes[j], axes[2]));
        const float a[3] = {axes[j].x, axes[j].y, axes[j].z};
        for (int c = 0; c < 3; ++c) absAxis[j][c] = std::fabs(a[c]);
        width[j] += slack * (absAxis[j][0] + absAxis[j][1] + absAxis[j][2]);
    }
    hit = AnyTriangle(
        tree,
        [&](const CollisionNode& n) {
            const float middle[3] = {0.5f * (n.lo[0] + n.hi[0]), 0.5f * (n.lo[1] + n.hi[1]),
                                     0.5f * (n.lo[2] + n.hi[2])};
            const float half[3] = {0.5f * (n.hi[0] - n.lo[0]), 0.5f * (n.hi[1] - n.lo[1]), 0.5f * (n.hi[2] - n.lo[2])};
            for (int j = 0; j < 3; ++j) {
                const Vec3f m{middle[0], middle[1], middle[2]};
                const float spread = half[0] * absAxis[j][0] + half[1] * absAxis[j][1] + half[2] * absAxis[j][2];
                if (std::fabs(Dot(axes[j], m) - along[j]) > width[j] + spread) return false;
            }
            return true;
        },
        [&](const float* t) {
            return BoxOverlap(centre, axes[0], axes[1], axes[2], CornerOf(t, 0), CornerOf(t, 1), CornerOf(t, 2)) != 0;
        });
    return true;
}

bool TreeConeHit(const CollisionTree& tree, const Vec3f& axis, const Vec3f& apex, float cosAngle, bool& hit) {
    const float magnitude = Largest(apex) + Largest(axis);
    if (!(magnitude <= COLLISION_TREE_MAX_COORDINATE)) return false;
    const float slack = SLACK * (magnitude + tree.magnitude);
    // The cone the test sees: its axis need not be of unit length, which
    // widens or narrows it; then grown by the test's rounding.
    const double length = std::sqrt(static_cast<double>(Dot(axis, axis)));
    if (!(length > 0.0)) return false;
    const double angle = std::acos(std::min(1.0, std::max(-1.0, cosAngle / length))) + CONE_SLACK_ANGLE;
    auto cone = [&](const float* t) {
        return Cone(axis, apex, cosAngle, CornerOf(t, 0), CornerOf(t, 1), CornerOf(t, 2)) != 0;
    };
    if (angle >= HALF_PI) {
        hit = AnyTriangle(
            tree, [](const CollisionNode&) { return true; }, cone);
        return true;
    }
    const float cosW = static_cast<float>(std::cos(angle)), sinW = static_cast<float>(std::sin(angle));
    const float inverse = static_cast<float>(1.0 / length);
    const Vec3f unit{axis.x * inverse, axis.y * inverse, axis.z * inverse};
    hit = AnyTriangle(
        tree,
        [&](const CollisionNode& n) {
            // The node's bounding sphere against the cone: the distance from
            // its centre to the solid cone, in the plane of the axis and the
            // centre.
            const Vec3f middle{0.5f * (n.lo[0] + n.hi[0]), 0.5f * (n.lo[1] + n.hi[1]), 0.5f * (n.lo[2] + n.hi[2])};
            const Vec3f half{0.5f * (n.hi[0] - n.lo[0]), 0.5f * (n.hi[1] - n.lo[1]), 0.5f * (n.hi[2] - n.lo[2])};
            const float radius = std::sqrt(Dot(half, half)) + slack;
            const Vec3f w = Sub(middle, apex);
            const float along = Dot(w, unit), w2 = Dot(w, w);
            const float across = std::sqrt(std::max(0.0f, w2 - along * along));
            if (along * cosW + across * sinW < 0.0f) return w2 <= radius * radius;
            return across * cosW - along * sinW <= radius;
        },
        cone);
    return true;
}

namespace {

// The stretch of the line p + t d inside a node grown by the slack.
struct LineSlabs {
    float p[3], d[3], inverse[3];
    float slack;

    bool Interval(const CollisionNode& n, float& t0, float& t1) const {
        t0 = -INFINITY;
        t1 = INFINITY;
        for (int a = 0; a < 3; ++a) {
            const float lo = n.lo[a] - slack, hi = n.hi[a] + slack;
            if (d[a] == 0.0f) {
                if (p[a] < lo || p[a] > hi) return false;
                continue;
            }
            float near = (lo - p[a]) * inverse[a], far = (hi - p[a]) * inverse[a];
            if (near > far) std::swap(near, far);
            // A NaN (0 times an infinity) narrows nothing.
            if (near > t0) t0 = near;
            if (far < t1) t1 = far;
        }
        return t0 <= t1;
    }
};

}  // namespace

bool TreeLineHit(const CollisionTree& tree, const Vec3f& p0, const Vec3f& d, float& nearest) {
    const float magnitude = Largest(p0) + Largest(d);
    if (!(magnitude <= COLLISION_TREE_MAX_COORDINATE)) return false;
    LineSlabs line;
    const float p[3] = {p0.x, p0.y, p0.z}, dd[3] = {d.x, d.y, d.z};
    for (int a = 0; a < 3; ++a) {
        line.p[a] = p[a];
        line.d[a] = dd[a];
        line.inverse[a] = dd[a] != 0.0f ? 1.0f / dd[a] : 0.0f;
    }
    // Hit points lie within the slack of the shape's coordinates and the
    // frame's, and their parameters within as many lengths.
    line.slack = SLACK * (magnitude + tree.magnitude);
    NearestHit hits;
    auto add = [&](const float* t) {
        hits.Add(LineHit(CornerOf(t, 0), CornerOf(t, 1), CornerOf(t, 2), p0, d));
        return false;
    };
    for (int i = 0; i + 8 < tree.loose.count; i += 9) add(tree.loose.data + i);
    // Ahead first, nearest node first; only if nothing lies ahead, the line
    // behind the start, nearest node first again. The lower child lies
    // nearer the start when the line runs up along the split axis (ahead)
    // or down (behind).
    for (int pass = 0; pass < 2 && (pass == 0 || hits.ahead == 0.0f); ++pass) {
        const bool forward = pass == 0;
        Walk(
            tree,
            [&](const CollisionNode& node, bool& upperFirst) {
                float t0, t1;
                if (!line.Interval(node, t0, t1)) return false;
                if (forward ? (t1 <= 0.0f || (hits.ahead != 0.0f && t0 >= hits.ahead))
                            : (t0 >= 0.0f || (hits.behind != 0.0f && t1 <= hits.behind)))
                    return false;
                upperFirst = (line.d[node.axis] >= 0.0f) != forward;
                return true;
            },
            add);
    }
    nearest = hits.Result();
    return true;
}
