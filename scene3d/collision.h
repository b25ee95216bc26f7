// Collision geometry: one primitive against one triangle or polygon, in
// single precision, plus the rigid-matrix helpers the object queries use.
// The object queries themselves are methods of Spectrel3D
// (scene3d/spectrel3d.h); the commands are in scene3d/commands3d.h.
//
// A triangle is three Vec3f, or nine consecutive floats (V0.x .. V2.z); a
// polygon is `count` consecutive Vec3f. Tests answer 1 or 0; nothing is kept
// between calls, so every function is re-entrant.
//
// Outside input may be anything: a NaN or an infinity anywhere in the
// arguments makes a test answer 0 (never a hit), and no input makes any
// function read past the vertices it was given or leave a float undefined.
#pragma once

#include "scene3d/vec3f.h"

// Squared lengths at or below this are not normalised (the vector stays as
// it is); also the bound under which a length counts as 0.
constexpr double NORMALISE_MIN_SQUARED = 1e-7;
// A product of two lengths (polygon test) or a segment length (closest
// point) at or below this counts as degenerate.
constexpr double DEGENERATE_LENGTH = 1e-8;
// 0.99 x 2 pi in single precision: an angle sum from here up is "inside",
// so a point just off an edge, or just off the plane, still counts.
constexpr float INSIDE_ANGLE_SUM = 6.2203536f;

// Sphere and plane ----------------------------------------------------------
// 1 when the sphere (centre k, radius r) cuts the plane through p with unit
// normal n, 2 when it lies wholly in front, else 0; *distance = n.k - n.p
// (NaN for a non-finite input).
int ClassifySpherePlane(const Vec3f* k, const Vec3f* n, const Vec3f* p, float r, float* distance);

// Polygons ------------------------------------------------------------------
// Angle-sum test; a point on a vertex is outside, a point a little off the
// polygon (edge or plane) may be inside. 0 for count <= 0.
int PointInPolygon(const Vec3f* p, const Vec3f* vertices, int count);
// 1 when the segment's end points lie strictly on both sides of the
// polygon's plane and the crossing point is inside it (count >= 3).
int SegmentCrossesPolygon(const Vec3f* vertices, const float segment[6], int count);
// 1 when some edge of the polygon passes closer than r to k.
int PolygonEdgeWithinRadius(const Vec3f* k, const Vec3f* vertices, int count, float r);

// Shapes against one triangle -------------------------------------------------
// Separating axes: box centre k with half-axis vectors a0, a1, a2.
// Touching counts as overlap.
int BoxTriangleOverlap(const Vec3f* k, const Vec3f* a0, const Vec3f* a1, const Vec3f* a2, const Vec3f* v0,
                       const Vec3f* v1, const Vec3f* v2);
// The parameter t of the point p0 + t (p1 - p0) where the whole line meets
// the triangle; 0 for none (so a hit at exactly t = 0 reads as a miss), for a
// degenerate triangle or line, and for any parameter that is not finite.
float SegmentTriangleHit(const float triangle[9], const Vec3f* p0, const Vec3f* p1);
// 1 when the triangle reaches into the cone with apex v, unit axis a and
// half-angle of cosine cosAngle (the nappe on a's side only); 0 for a zero axis.
int ConeTriangleTest(const Vec3f* a, const Vec3f* v, float cosAngle, const float triangle[9]);
// 1 when the sphere (centre k, radius r > 0) reaches closer than r to the
// triangle; a sphere only touching the plane or an edge does not. count is 3.
int SphereTriangleTest(const float triangle[9], const Vec3f* k, int count, float r);

// Lines and points -------------------------------------------------------------
// The point where the line from A to B (line = A then B) meets the plane
// n.x + d = 0; A itself when the line is parallel to it.
void LinePlaneIntersection(Vec3f* out, const Vec3f* n, const float line[6], float d);
// The point of the segment a-b nearest to p; a for a segment shorter than
// DEGENERATE_LENGTH.
void ClosestPointOnSegment(Vec3f* out, const Vec3f* a, const Vec3f* b, const Vec3f* p);

// Matrices (16 floats, column-major, translation in 12, 13, 14) ---------------
// In place: the inverse of a rotation plus a translation (R^T, -R^T t).
void InvertRigidTransform(float m[16]);
// In place: p = M p (the last row of M is not used).
void TransformPoint(const float m[16], Vec3f* p);

// Projections: no counterpart on this console; always 0, nothing written.
int WorldToScreen(const Vec3f* point, Vec3f* result);
int ScreenToWorld(const Vec3f* point, Vec3f* result);
