// The collision tree of one frame's triangle list: a bounding-volume
// hierarchy of axis-aligned boxes over copies of the triangles' corners, so
// that a query tests the few triangles near its shape instead of all of them.
//
// The queries must answer exactly as a test of every triangle would, so a
// node may be passed over only when none of its triangles could make the
// per-triangle test (scene3d/collision_kernels.h) answer a hit. Those tests
// are single-precision and reach a little past the exact shapes:
// - the sphere test's angle sum counts a point up to 0.8 % of an edge beside
//   the triangle as inside, and up to 6.3 % of the longest edge off its plane
//   when the triangle is so small that its normal is left unnormalised;
// - the ray test finds its crossing point to within rounding of the
//   triangle, except on slivers, whose barycentric solve may wander far;
// - the box and cone tests are exact up to rounding, the cone's rounding
//   being an angle (about 4e-4 radians for the narrowest cones), except
//   that the cone test counts a crumb too small for its products as hit
//   wherever one of its corners lies ahead of the apex.
// So each triangle's box is grown by a margin from its longest edge (the
// angle-sum reach with room to spare); slivers, segments, points and crumbs
// are not put in the tree but tested by every query; and every query grows
// its shape by a slack proportional to the coordinates involved, far above
// single-precision rounding. Frames whose coordinates pass
// COLLISION_TREE_MAX_COORDINATE get no tree: there the tests' products
// overflow, and they are scanned.
//
// Memory: 36 bytes of corners per triangle, and at most 0.8 nodes of 32
// bytes per triangle (leaves hold 2 to 4 triangles): at most 62 bytes a
// triangle, COLLISION_TREE_MAX_BYTES_PER_TRIANGLE. Built by
// MeshObjectX::ComputeBounds, dropped by MeshObjectX::BuildRenderLists.
#pragma once

#include <cstdint>

#include "core/grow_array.h"
#include "scene3d/vec3f.h"

constexpr int COLLISION_TREE_LEAF_MAX = 4;
// The largest coordinate, in the frame or in a query's shape, for which the
// tree is used.
constexpr float COLLISION_TREE_MAX_COORDINATE = 1048576.0f;
// An upper bound of what the tree keeps per triangle, in bytes (36 of
// corners and at most 0.8 nodes of 32 bytes).
constexpr int COLLISION_TREE_MAX_BYTES_PER_TRIANGLE = 62;
// What building the tree of n triangles needs besides the tree itself,
// per triangle, at most.
constexpr int COLLISION_TREE_BUILD_BYTES_PER_TRIANGLE = 48;

struct CollisionNode {
    float lo[3], hi[3];  // the node's triangles, each grown by its margin
    // An inner node's first child follows it; `link` is its second child.
    // A leaf's triangles are `count` corner nines from `link` on.
    uint32_t link;
    uint16_t count;  // 0 for an inner node
    uint16_t axis;   // an inner node's split axis: its first child lies lower
};

struct CollisionTree {
    GrowArray<CollisionNode> nodes{1, 1};
    GrowArray<float> corners{1, 1};  // nine floats per triangle, in leaf order
    GrowArray<float> loose{1, 1};    // slivers, segments, points, crumbs: tested by every query
    int listCount = -1;              // the triangle-list length it was built for; -1: none
    float magnitude = 0;             // the largest absolute coordinate of the frame

    // The tree of a triangle list: `positions` points at the x of the first
    // vertex, `stride` floats apart, x y z consecutive. False (and no tree)
    // when memory runs out or a coordinate is too large to be tested this way.
    bool Build(const float* positions, int stride, int vertexCount);
    void Clear();
    // Built for a list of this many vertices.
    bool Fits(int vertexCount) const { return listCount >= 0 && listCount == vertexCount; }
    int64_t Bytes() const;
};

// The queries over a tree, each answering as its per-triangle test over
// every triangle of the list would, for the shape as the object queries hand
// it to those tests (in the object's space). Each returns false, leaving the
// answer alone, when the shape's coordinates or size pass
// COLLISION_TREE_MAX_COORDINATE: the caller then tests every triangle.
bool TreeSphereHit(const CollisionTree& tree, const Vec3f& centre, float radius, bool& hit);
bool TreeBoxHit(const CollisionTree& tree, const Vec3f& centre, const Vec3f axes[3], bool& hit);
bool TreeConeHit(const CollisionTree& tree, const Vec3f& axis, const Vec3f& apex, float cosAngle, bool& hit);
// The line p0 + t d: the line parameter of the nearest hit ahead (t > 0),
// else of the hit behind nearest p0, else 0.
bool TreeLineHit(const CollisionTree& tree, const Vec3f& p0, const Vec3f& d, float& nearest);
