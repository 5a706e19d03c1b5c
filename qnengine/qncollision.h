// Stateless geometric queries over collision triangles, vertical cylinders,
// spheres, segments and boxes, all in 16.16 fixed point. They know nothing of
// where triangles lie: a collision mesh's own queries (qncollisionmeshmanager.h)
// find the candidates near a place through its index and test them with these.
//
// Contact results (qnCollisionResult)
// - Sphere or cylinder against a triangle: the normal pushes the sphere or
//   cylinder out of the triangle (moving it by normal * depth separates them).
//   The cylinder's normal is horizontal.
// - Cylinder A against cylinder B: horizontal, from B towards A (pushes A out).
// - Sphere against cylinder: from the sphere's centre towards the cylinder
//   (the sphere separates by moving along -normal * depth).
// - A contact whose two points coincide (squared distance 0 at 16.16
//   precision, under about 1/256 unit) has no direction and takes a zero rule:
//   a sphere against a triangle gets the triangle's normal and depth 0; a
//   cylinder against a triangle or a cylinder gets (0, 0, 0) and depth 0; a
//   sphere centred in a cylinder gets (0, 0, 0) and its radius as depth.
// - A sphere whose centre is inside a cylinder touches it.
//
// Range of coordinates
// - Positions, vertices and box corners must lie within +/-16,383 world units,
//   so that the difference of any two coordinates fits 32 bits. Levels are
//   built within +/-200 units, far inside this.
// - Within that range nothing overflows: products, dot products and squared
//   distances are formed in 64 bits and compared there, so far-apart bodies
//   never wrap around into false contacts (two runners 256 units apart have a
//   squared distance of exactly 2^32 raw), and every value that 32 bits would
//   have held is the same as in 32-bit arithmetic.
// - Square roots are taken only of squared distances already known to be at
//   most a radius squared (so radii stay below 181 units).
// - Two steps divide in 64 bits instead of multiplying by a 16.16 reciprocal,
//   which would be too coarse: the projection of a point onto a segment, and
//   the projected area of the over-triangle test.
// - The triangle-box test works in whole units with 64-bit products.
// - Precision: a 16.16 reciprocal of a length L is good to about L/65536 of
//   itself, so the crossing points of the point-in-triangle test are good to
//   about (edge extent)^2 / 65536 units (0.004 for 16-unit edges); the box test
//   is good to a world unit by contract.
#pragma once

#include "qnengine/qntypes.h"

// Same layout in memory and in scene files.
struct qnCollisionTriangle
{
    uint16_t vertIndices[3];
    uint16_t reserved;
    qnVector normal;      // unit normal; the front side has normal . p - distance > 0
    qnFixed distance;
};
static_assert(sizeof(qnCollisionTriangle) == 24);
static_assert(offsetof(qnCollisionTriangle, normal) == 8);
static_assert(offsetof(qnCollisionTriangle, distance) == 20);

struct qnCollisionResult
{
    qnVector normal;      // unit contact direction (conventions above)
    qnFixed depth;        // penetration depth
};

// Vertical cylinders: base is the centre of the bottom disc; the cylinder spans
// base.y to base.y + 2 * halfHeight. Queries given no result only answer yes or no.

qnVector *qnCollision_GetClosestPointOnLine(const qnVector *pPoint, const qnVector *pStartOfLine,
                                           const qnVector *pEndOfLine, qnVector *pOut);    // point of the segment nearest pPoint; returns pOut
bool qnCollision_LineIntersectsBBox(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix, const qnVector *pStartOfLine,
                                    const qnVector *pEndOfLine);                           // the segment's point nearest the box centre is in the placed box
bool qnCollision_PointInTriangle(const qnVector *pPoint, const qnCollisionTriangle *pTriangle,
                                 const qnVector *pVerts);                                  // crossing test for a point in the triangle's plane
bool qnCollision_IsOverTriangle(qnFixed x, qnFixed z, const qnCollisionTriangle *pTriangle,
                                const qnVector *pVerts);                                   // (x, z) inside the triangle seen from above
bool qnCollision_SphereIntersectsTriangle(const qnVector *pSphereCenter, qnFixed radius, const qnCollisionTriangle *pTriangle,
                                          const qnVector *pVerts, qnCollisionResult *pResult); // front side only
bool qnCollision_CylinderIntersectsTriangle(const qnVector *pCylinderBase, qnFixed halfHeight, qnFixed radius,
                                            const qnCollisionTriangle *pTriangle, const qnVector *pVerts,
                                            qnCollisionResult *pResult);                   // horizontal push; base behind the plane never hits
bool qnCollision_CylinderIntersectsCylinder(const qnVector *pBaseA, qnFixed halfHeightA, qnFixed radiusA,
                                            const qnVector *pBaseB, qnFixed halfHeightB, qnFixed radiusB,
                                            qnCollisionResult *pResult);                   // touching counts; normal from B towards A
bool qnCollision_SphereIntersectsCylinder(const qnVector *pSphereCenter, qnFixed sphereRadius, const qnVector *pCylinderBase,
                                          qnFixed halfHeight, qnFixed cylinderRadius,
                                          qnCollisionResult *pResult);                     // normal from the sphere towards the cylinder
bool qnCollision_TriangleIntersectsBBox(const qnBBox *pBBox, const qnCollisionTriangle *pTriangle,
                                        const qnVector *pVerts);                           // separating axes in whole units; the per-frame filter

// Questions about a whole mesh, for checking where things are placed in a level (not per frame).
// The nearest surface the vertical line through pPoint crosses above it (bUp: higher than pPoint.y)
// or below it (at pPoint.y or lower): true with its height and, if asked, its triangle. Faces
// standing nearly upright (|normal.y| under 1/64) are passed over.
bool qnCollision_FindVerticalCrossing(const qnVector *pPoint, bool bUp, const qnCollisionTriangle *pTriangles,
                                      uint32_t numberOfTriangles, const qnVector *pVerts, qnFixed *pHeight,
                                      const qnCollisionTriangle **ppTriangle);
bool qnCollision_IsInsideSolid(const qnVector *pPoint, const qnCollisionTriangle *pTriangles, uint32_t numberOfTriangles,
                               const qnVector *pVerts);   // the nearest surface above faces up: inside a solid or under the ground
bool qnCollision_GetHeightAboveGround(const qnVector *pPoint, const qnCollisionTriangle *pTriangles,
                                      uint32_t numberOfTriangles, const qnVector *pVerts,
                                      qnFixed *pHeight);  // down to the nearest upward surface at or below; false when there is none

// Where the segment from pStart to pEnd crosses the triangle, from either side: *pFraction (may be null)
// is how far along, 0 at the start to 1.0 at the end. A segment lying in the triangle's plane does
// not cross it.
bool qnCollision_SegmentIntersectsTriangle(const qnVector *pStart, const qnVector *pEnd, const qnCollisionTriangle *pTriangle,
                                           const qnVector *pVerts, qnFixed *pFraction);
