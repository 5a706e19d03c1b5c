#include "qnengine/qncollision.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnmath.h"

// Constants

#define FIXED_HALF 0x8000

// The clipped triangle of the cylinder test has at most five corners.
#define CLIPPED_POLYGON_MAX_POINTS 5

// Records

// A 16.16 point in the horizontal plane.
struct qnCollisionPoint2D
{
    qnFixed x, z;
};

// Internal functions

// A fixed-point product kept in 64 bits: the same value as qnFixed_Mul
// wherever that fits 32 bits.
static inline int64_t qnCollision_Mul64(int64_t a, int64_t b)
{
    return (a * b) >> 16;
}

// The same for factors whose product may exceed 64 bits; saturates, which is
// enough for values that are only compared against small bounds.
static int64_t qnCollision_MulWide(int64_t a, int64_t b)
{
    __int128 product = ((__int128)a * b) >> 16;
    const __int128 limit = (__int128)1 << 62;
    if (product > limit)
        return (int64_t)limit;
    if (product < -limit)
        return -(int64_t)limit;
    return (int64_t)product;
}

// n / d rounded towards minus infinity, like a shifted product. d is not 0.
static int64_t qnCollision_FloorDivide(__int128 n, int64_t d)
{
    __int128 q = n / d;
    if (q * d != n && ((n < 0) != (d < 0)))
        q -= 1;
    const __int128 limit = (__int128)1 << 62;
    if (q > limit)
        return (int64_t)limit;
    if (q < -limit)
        return -(int64_t)limit;
    return (int64_t)q;
}

static inline int64_t qnCollision_Dot64(const qnVector &a, const qnVector &b)
{
    return qnCollision_Mul64(a.x, b.x) + qnCollision_Mul64(a.y, b.y) + qnCollision_Mul64(a.z, b.z);
}

static inline int64_t qnCollision_LengthSquared64(const qnVector &a)
{
    return qnCollision_Dot64(a, a);
}

static inline qnFixed qnCollision_Component(const qnVector &v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

static inline uint32_t qnCollision_Abs(qnFixed value)
{
    return value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
}

// A contact direction from a squared distance. A squared distance of 0 has no
// direction: its reciprocal square root would be the largest 32-bit value, and
// an offset of up to 1/256 unit scaled by it becomes a "normal" over a hundred
// units long. The callers apply their zero rule instead.
static inline qnFixed qnCollision_InvSqrtOfDistance(int64_t distanceSquared)
{
    return distanceSquared == 0 ? 0 : qnMath_InvSqrt((qnFixed)distanceSquared);
}

// Point of the segment from s to e nearest p; a zero-length segment gives s.
// The projection divides by the squared length in 64 bits rather than scaling
// by its 16.16 reciprocal square root: that one is truncated by about 2/k
// (k = 65536 / length), which pulls the point towards s by about
// 4 * length * t / 65536 units, 0.08 units in the middle of a 50-unit wall
// edge, enough to turn contact normals by many degrees.
static qnVector qnCollision_ClosestPointOnSegment(const qnVector &p, const qnVector &s, const qnVector &e)
{
    qnVector d = qnVector_Sub(e, s);
    int64_t lengthSquared = qnCollision_LengthSquared64(d);
    if (lengthSquared == 0)
        return s;
    int64_t t = qnCollision_Dot64(qnVector_Sub(p, s), d);
    if (t <= 0)
        return s;
    if (t >= lengthSquared)
        return e;
    // The fraction of the way along in 0.32 fixed point, so that even a long
    // segment is placed to a raw unit.
    int64_t fraction = lengthSquared < ((int64_t)1 << 30) ? (t << 32) / lengthSquared
                                                          : (int64_t)(((__int128)t << 32) / lengthSquared);
    return qnVector_Make(s.x + (qnFixed)((d.x * fraction) >> 32), s.y + (qnFixed)((d.y * fraction) >> 32),
                         s.z + (qnFixed)((d.z * fraction) >> 32));
}

// Coordinates of the triangle's projection: the normal's dominant axis is
// dropped (ties favour x, then y); v is the sweep coordinate, u the compared one.
static void qnCollision_GetProjectionAxes(const qnVector &normal, int *pV, int *pU)
{
    uint32_t ax = qnCollision_Abs(normal.x), ay = qnCollision_Abs(normal.y), az = qnCollision_Abs(normal.z);
    int dropped;
    if (ay < az)
        dropped = ax < az ? 2 : 0;
    else
        dropped = ax < ay ? 1 : 0;

    static constexpr int s_sweepAxis[3] = {1, 2, 1};
    static constexpr int s_comparedAxis[3] = {2, 0, 0};
    *pV = s_sweepAxis[dropped];
    *pU = s_comparedAxis[dropped];
}

// Where the edge from v to other meets the height planeY, in x and z.
static qnCollisionPoint2D qnCollision_MeetHeight(const qnVector &v, const qnVector &other, qnFixed planeY)
{
    qnFixed t = qnFixed_Mul(planeY - v.y, qnMath_Reciprocal(other.y - v.y));
    qnCollisionPoint2D point = {v.x + qnFixed_Mul(other.x - v.x, t), v.z + qnFixed_Mul(other.z - v.z, t)};
    return point;
}

// The triangle clipped to the slab bottom <= y <= top, kept in x and z. Each
// vertex is visited with its edge to the previous vertex, then to the next, so
// the points come out in order around the polygon.
static int qnCollision_ClipTriangleToSlab(const qnVector *pCorners[3], qnFixed bottom, qnFixed top,
                                          qnCollisionPoint2D points[CLIPPED_POLYGON_MAX_POINTS])
{
    int numberOfPoints = 0;
    for (int i = 0; i < 3; ++i)
    {
        const qnVector &v = *pCorners[i];
        const qnVector *pOthers[2] = {pCorners[(i + 2) % 3], pCorners[(i + 1) % 3]};
        if (v.y >= bottom && v.y <= top)
        {
            points[numberOfPoints++] = {v.x, v.z};
        }
        else if (v.y < bottom)
        {
            for (const qnVector *pOther : pOthers)
            {
                if (pOther->y >= bottom)
                    points[numberOfPoints++] = qnCollision_MeetHeight(v, *pOther, bottom);
            }
        }
        else
        {
            for (const qnVector *pOther : pOthers)
            {
                if (pOther->y <= top)
                    points[numberOfPoints++] = qnCollision_MeetHeight(v, *pOther, top);
            }
        }
    }
    return numberOfPoints;
}

// Operations

qnVector *qnCollision_GetClosestPointOnLine(const qnVector *pPoint, const qnVector *pStartOfLine,
                                           const qnVector *pEndOfLine, qnVector *pOut)
{
    qnASSERT(pPoint && pStartOfLine && pEndOfLine && pOut);
    *pOut = qnCollision_ClosestPointOnSegment(*pPoint, *pStartOfLine, *pEndOfLine);
    return pOut;
}

bool qnCollision_LineIntersectsBBox(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix, const qnVector *pStartOfLine,
                                    const qnVector *pEndOfLine)
{
    qnASSERT(pBBox && pBBoxMatrix && pStartOfLine && pEndOfLine);
    const qnBBox &box = *pBBox;
    qnVector localCentre = qnVector_Make(qnFixed_Mul(box.max.x + box.min.x, FIXED_HALF),
                                         qnFixed_Mul(box.max.y + box.min.y, FIXED_HALF),
                                         qnFixed_Mul(box.max.z + box.min.z, FIXED_HALF));
    qnVector centre = qnMatrix_TransformPoint(pBBoxMatrix, localCentre);
    qnVector nearest = qnCollision_ClosestPointOnSegment(centre, *pStartOfLine, *pEndOfLine);

    qnVector delta = qnVector_Sub(nearest, pBBoxMatrix->pos);
    int64_t local[3] = {qnCollision_Dot64(delta, pBBoxMatrix->right), qnCollision_Dot64(delta, pBBoxMatrix->up),
                        qnCollision_Dot64(delta, pBBoxMatrix->at)};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (local[axis] > qnCollision_Component(box.max, axis) || local[axis] < qnCollision_Component(box.min, axis))
            return false;
    }
    return true;
}

bool qnCollision_PointInTriangle(const qnVector *pPoint, const qnCollisionTriangle *pTriangle, const qnVector *pVerts)
{
    qnASSERT(pPoint && pTriangle && pVerts);
    int vAxis, uAxis;
    qnCollision_GetProjectionAxes(pTriangle->normal, &vAxis, &uAxis);

    const qnVector &v0 = pVerts[pTriangle->vertIndices[0]];
    const qnVector &v1 = pVerts[pTriangle->vertIndices[1]];
    const qnVector &v2 = pVerts[pTriangle->vertIndices[2]];
    const qnVector *pEdges[3][2] = {{&v0, &v2}, {&v1, &v0}, {&v2, &v1}};

    qnFixed pv = qnCollision_Component(*pPoint, vAxis);
    qnFixed pu = qnCollision_Component(*pPoint, uAxis);
    bool bInside = false;
    for (const auto &edge : pEdges)
    {
        qnFixed av = qnCollision_Component(*edge[0], vAxis), au = qnCollision_Component(*edge[0], uAxis);
        qnFixed bv = qnCollision_Component(*edge[1], vAxis), bu = qnCollision_Component(*edge[1], uAxis);
        // Half-open in v: the lower end of an edge counts, the upper does not.
        if ((pv >= av && pv < bv) || (pv >= bv && pv < av))
        {
            int64_t slope = qnCollision_Mul64(bu - au, pv - av);
            int64_t crossing = au + qnCollision_Mul64(slope, qnMath_Reciprocal(bv - av));
            if (pu < crossing)
                bInside = !bInside;
        }
    }
    return bInside;
}

bool qnCollision_IsOverTriangle(qnFixed x, qnFixed z, const qnCollisionTriangle *pTriangle, const qnVector *pVerts)
{
    qnASSERT(pTriangle && pVerts);
    const qnVector &p0 = pVerts[pTriangle->vertIndices[0]];
    const qnVector &p1 = pVerts[pTriangle->vertIndices[1]];
    const qnVector &p2 = pVerts[pTriangle->vertIndices[2]];

    if ((p0.x < x && p1.x < x && p2.x < x) || (p0.x > x && p1.x > x && p2.x > x))
        return false;
    if ((p0.z < z && p1.z < z && p2.z < z) || (p0.z > z && p1.z > z && p2.z > z))
        return false;
    // Edge-on from above.
    if ((p0.x == p1.x && p1.x == p2.x) || (p0.z == p1.z && p1.z == p2.z))
        return false;

    // (x, z) = p0 + u * (p2 - p0) + v * (p1 - p0) in the horizontal plane.
    // A divisor that stands for "raw 1" divides exactly: its 16.16 reciprocal
    // (65536.0) does not fit, and the projection it guards is a line, which only
    // points exactly on it may be over.
    int64_t a = (int64_t)x - p0.x, b = (int64_t)z - p0.z;
    int64_t dx1 = (int64_t)p1.x - p0.x, dz1 = (int64_t)p1.z - p0.z;
    int64_t dx2 = (int64_t)p2.x - p0.x, dz2 = (int64_t)p2.z - p0.z;
    int64_t u, v;
    if (dx1 == 0)
    {
        u = qnCollision_MulWide(a, qnMath_Reciprocal((qnFixed)dx2));
        if (u < 0 || u > qnFIXED_ONE)
            return false;
        int64_t rest = b - qnCollision_Mul64(u, dz2);
        v = dz1 == 0 ? qnCollision_FloorDivide((__int128)rest << 16, 1)
                     : qnCollision_MulWide(rest, qnMath_Reciprocal((qnFixed)dz1));
    }
    else
    {
        // The divisor is twice the projected area. Its 16.16 reciprocal loses
        // about area/32768 of relative precision (15% for a 100-unit floor
        // triangle), so this division is exact.
        int64_t den = qnCollision_Mul64(dz2, dx1) - qnCollision_Mul64(dx2, dz1);
        if (den == 0)
            den = 1;
        int64_t num = qnCollision_Mul64(b, dx1) - qnCollision_Mul64(a, dz1);
        u = qnCollision_FloorDivide((__int128)num << 16, den);
        if (u < 0 || u > qnFIXED_ONE)
            return false;
        v = qnCollision_MulWide(a - qnCollision_Mul64(u, dx2), qnMath_Reciprocal((qnFixed)dx1));
    }
    return u >= 0 && u <= qnFIXED_ONE && v >= 0 && u + v <= qnFIXED_ONE;
}

bool qnCollision_SphereIntersectsTriangle(const qnVector *pSphereCenter, qnFixed radius, const qnCollisionTriangle *pTriangle,
                                          const qnVector *pVerts, qnCollisionResult *pResult)
{
    qnASSERT(pSphereCenter && pTriangle && pVerts);
    const qnVector &c = *pSphereCenter;
    const qnVector *pCorners[3] = {&pVerts[pTriangle->vertIndices[0]], &pVerts[pTriangle->vertIndices[1]],
                                   &pVerts[pTriangle->vertIndices[2]]};

    for (int axis = 0; axis < 3; ++axis)
    {
        int64_t centre = qnCollision_Component(c, axis);
        int64_t high = centre + radius, low = centre - radius;
        qnFixed a = qnCollision_Component(*pCorners[0], axis), b = qnCollision_Component(*pCorners[1], axis),
                e = qnCollision_Component(*pCorners[2], axis);
        if ((a > high && b > high && e > high) || (a < low && b < low && e < low))
            return false;
    }

    const qnVector &normal = pTriangle->normal;
    int64_t dist = qnCollision_Dot64(normal, c) - pTriangle->distance;
    if (dist < 0 || dist > radius)
        return false;

    qnVector projected = qnVector_Sub(c, qnVector_Scale(normal, (qnFixed)dist));
    if (qnCollision_PointInTriangle(&projected, pTriangle, pVerts))
    {
        if (pResult)
        {
            pResult->normal = normal;
            pResult->depth = radius - (qnFixed)dist;
        }
        return true;
    }

    int64_t radiusSquared = qnCollision_Mul64(radius, radius);
    int64_t smallest = radiusSquared + 1;
    qnVector closest = projected;
    for (int i = 0; i < 3; ++i)
    {
        qnVector q = qnCollision_ClosestPointOnSegment(projected, *pCorners[i], *pCorners[(i + 1) % 3]);
        int64_t distanceSquared = qnCollision_LengthSquared64(qnVector_Sub(c, q));
        if (distanceSquared < smallest)
        {
            smallest = distanceSquared;
            closest = q;
        }
    }
    if (smallest > radiusSquared)
        return false;

    if (pResult)
    {
        qnFixed k = qnCollision_InvSqrtOfDistance(smallest);
        if (k != 0)
        {
            pResult->normal = qnVector_Scale(qnVector_Sub(c, closest), k);
            pResult->depth = radius - qnMath_Reciprocal(k);
        }
        else
        {
            pResult->normal = normal;
            pResult->depth = 0;
        }
    }
    return true;
}

bool qnCollision_CylinderIntersectsTriangle(const qnVector *pCylinderBase, qnFixed halfHeight, qnFixed radius,
                                            const qnCollisionTriangle *pTriangle, const qnVector *pVerts,
                                            qnCollisionResult *pResult)
{
    qnASSERT(pCylinderBase && pTriangle && pVerts);
    const qnVector &base = *pCylinderBase;
    if (qnCollision_Dot64(pTriangle->normal, base) - pTriangle->distance < 0)
        return false;

    const qnVector *pCorners[3] = {&pVerts[pTriangle->vertIndices[0]], &pVerts[pTriangle->vertIndices[1]],
                                   &pVerts[pTriangle->vertIndices[2]]};
    qnCollisionPoint2D points[CLIPPED_POLYGON_MAX_POINTS];
    int numberOfPoints = qnCollision_ClipTriangleToSlab(pCorners, base.y, base.y + halfHeight + halfHeight, points);
    if (numberOfPoints == 0)
        return false;

    qnVector axis = qnVector_Make(base.x, 0, base.z);
    int64_t radiusSquared = qnCollision_Mul64(radius, radius);
    int64_t smallest = radiusSquared + 1;
    qnVector closest = axis;
    for (int i = 0; i < numberOfPoints; ++i)
    {
        const qnCollisionPoint2D &s = points[i];
        const qnCollisionPoint2D &e = points[(i + 1) % numberOfPoints];
        qnVector q = qnCollision_ClosestPointOnSegment(axis, qnVector_Make(s.x, 0, s.z), qnVector_Make(e.x, 0, e.z));
        int64_t distanceSquared = qnCollision_LengthSquared64(qnVector_Sub(axis, q));
        if (distanceSquared < smallest)
        {
            smallest = distanceSquared;
            closest = q;
        }
    }
    if (smallest > radiusSquared)
        return false;

    if (pResult)
    {
        qnFixed k = qnCollision_InvSqrtOfDistance(smallest);
        if (k != 0)
        {
            pResult->normal = qnVector_Make(qnFixed_Mul(base.x - closest.x, k), 0, qnFixed_Mul(base.z - closest.z, k));
            pResult->depth = radius - qnMath_Reciprocal(k);
        }
        else
        {
            pResult->normal = qnVector_Make(0, 0, 0);
            pResult->depth = 0;
        }
    }
    return true;
}

bool qnCollision_CylinderIntersectsCylinder(const qnVector *pBaseA, qnFixed halfHeightA, qnFixed radiusA,
                                            const qnVector *pBaseB, qnFixed halfHeightB, qnFixed radiusB,
                                            qnCollisionResult *pResult)
{
    qnASSERT(pBaseA && pBaseB);
    int64_t dy = (int64_t)pBaseA->y - pBaseB->y;
    if (dy < -2 * (int64_t)halfHeightA || dy > 2 * (int64_t)halfHeightB)
        return false;

    qnFixed dx = pBaseA->x - pBaseB->x, dz = pBaseA->z - pBaseB->z;
    int64_t distanceSquared = qnCollision_Mul64(dx, dx) + qnCollision_Mul64(dz, dz);
    qnFixed reach = radiusA + radiusB;
    if (qnCollision_Mul64(reach, reach) < distanceSquared)
        return false;

    if (pResult)
    {
        qnFixed k = qnCollision_InvSqrtOfDistance(distanceSquared);
        if (k != 0)
        {
            pResult->normal = qnVector_Make(qnFixed_Mul(dx, k), 0, qnFixed_Mul(dz, k));
            pResult->depth = reach - qnMath_Reciprocal(k);
        }
        else
        {
            pResult->normal = qnVector_Make(0, 0, 0);
            pResult->depth = 0;
        }
    }
    return true;
}

bool qnCollision_SphereIntersectsCylinder(const qnVector *pSphereCenter, qnFixed sphereRadius, const qnVector *pCylinderBase,
                                          qnFixed halfHeight, qnFixed cylinderRadius, qnCollisionResult *pResult)
{
    qnASSERT(pSphereCenter && pCylinderBase);
    const qnVector &s = *pSphereCenter;
    const qnVector &b = *pCylinderBase;

    // Height above the top, 0 beside the cylinder, or (negative) below the base.
    int64_t dy = (int64_t)s.y - b.y;
    int64_t height = 2 * (int64_t)halfHeight;
    if (dy > height)
        dy -= height;
    else if (dy > 0)
        dy = 0;
    if (dy > sphereRadius || dy < -(int64_t)sphereRadius)
        return false;

    qnFixed ox = s.x - b.x, oz = s.z - b.z;
    int64_t distanceSquared = qnCollision_Mul64(ox, ox) + qnCollision_Mul64(oz, oz);
    qnFixed reach = sphereRadius + cylinderRadius;
    if (qnCollision_Mul64(reach, reach) < distanceSquared)
        return false;

    // Offset from the nearest point of the cylinder. Outside the cylinder's
    // radius that point is on the side; within it, straight above or below the
    // centre (or the centre itself), so a sphere inside the cylinder touches it.
    qnFixed deltaX = 0, deltaZ = 0;
    if (distanceSquared > qnCollision_Mul64(cylinderRadius, cylinderRadius))
    {
        qnFixed k = qnMath_InvSqrt((qnFixed)distanceSquared);
        deltaX = s.x - (b.x + qnFixed_Mul(qnFixed_Mul(ox, cylinderRadius), k));
        deltaZ = s.z - (b.z + qnFixed_Mul(qnFixed_Mul(oz, cylinderRadius), k));
    }
    qnVector delta = qnVector_Make(deltaX, (qnFixed)dy, deltaZ);
    int64_t deltaSquared = qnCollision_LengthSquared64(delta);
    if (deltaSquared > qnCollision_Mul64(sphereRadius, sphereRadius))
        return false;

    if (pResult)
    {
        qnFixed k = qnCollision_InvSqrtOfDistance(deltaSquared);
        if (k != 0)
        {
            pResult->normal = qnVector_Scale(delta, -k);
            pResult->depth = sphereRadius - qnMath_Reciprocal(k);
        }
        else
        {
            pResult->normal = qnVector_Make(0, 0, 0);
            pResult->depth = sphereRadius;
        }
    }
    return true;
}

bool qnCollision_TriangleIntersectsBBox(const qnBBox *pBBox, const qnCollisionTriangle *pTriangle, const qnVector *pVerts)
{
    qnASSERT(pBBox && pTriangle && pVerts);
    const qnBBox &box = *pBBox;
    const qnVector &p0 = pVerts[pTriangle->vertIndices[0]];
    const qnVector &p1 = pVerts[pTriangle->vertIndices[1]];
    const qnVector &p2 = pVerts[pTriangle->vertIndices[2]];

    // Whole units from here on: the centre keeps its fraction, the half sizes
    // and the vertices relative to the centre are floored to whole units.
    int64_t cx = ((int64_t)box.max.x + box.min.x) >> 1;
    int64_t cy = ((int64_t)box.max.y + box.min.y) >> 1;
    int64_t cz = ((int64_t)box.max.z + box.min.z) >> 1;
    int64_t hx = ((int64_t)box.max.x - box.min.x) >> 17;
    int64_t hy = ((int64_t)box.max.y - box.min.y) >> 17;
    int64_t hz = ((int64_t)box.max.z - box.min.z) >> 17;

    int64_t v0x = (p0.x - cx) >> 16, v1x = (p1.x - cx) >> 16, v2x = (p2.x - cx) >> 16;
    if ((v0x > hx && v1x > hx && v2x > hx) || (v0x < -hx && v1x < -hx && v2x < -hx))
        return false;
    int64_t v0y = (p0.y - cy) >> 16, v1y = (p1.y - cy) >> 16, v2y = (p2.y - cy) >> 16;
    if ((v0y > hy && v1y > hy && v2y > hy) || (v0y < -hy && v1y < -hy && v2y < -hy))
        return false;
    int64_t v0z = (p0.z - cz) >> 16, v1z = (p1.z - cz) >> 16, v2z = (p2.z - cz) >> 16;
    if ((v0z > hz && v1z > hz && v2z > hz) || (v0z < -hz && v1z < -hz && v2z < -hz))
        return false;

    // The triangle's plane, n = e0 x e1, tested as the plane n . p + d = 0
    // (the mirror of the plane through v0; the box is symmetric).
    int64_t e0x = v1x - v0x, e0y = v1y - v0y, e0z = v1z - v0z;
    int64_t e1x = v2x - v1x, e1y = v2y - v1y, e1z = v2z - v1z;
    int64_t nx = e0y * e1z - e0z * e1y;
    int64_t ny = e0z * e1x - e0x * e1z;
    int64_t nz = e0x * e1y - e0y * e1x;
    int64_t d = nx * v0x + ny * v0y + nz * v0z;
    int64_t reachX = nx <= 0 ? -hx : hx, reachY = ny <= 0 ? -hy : hy, reachZ = nz <= 0 ? -hz : hz;
    // vmin = -reach, vmax = +reach on every axis.
    int64_t nearest = -(nx * reachX + ny * reachY + nz * reachZ);
    int64_t farthest = nx * reachX + ny * reachY + nz * reachZ;
    if (nearest + d > 0 || farthest + d < 0)
        return false;

    // The nine cross axes, as in the published test: the two vertices that
    // differ on each axis are projected against the box's radius there.
    int64_t e2x = v0x - v2x, e2y = v0y - v2y, e2z = v0z - v2z;
    auto separated = [](int64_t pa, int64_t pb, int64_t radius) {
        int64_t low = pa < pb ? pa : pb, high = pa < pb ? pb : pa;
        return low > radius || high < -radius;
    };
    auto absolute = [](int64_t value) { return value < 0 ? -value : value; };

    int64_t fx = absolute(e0x), fy = absolute(e0y), fz = absolute(e0z);
    if (separated(e0z * v0y - e0y * v0z, e0z * v2y - e0y * v2z, fz * hy + fy * hz))
        return false;
    if (separated(-e0z * v0x + e0x * v0z, -e0z * v2x + e0x * v2z, fz * hx + fx * hz))
        return false;
    if (separated(e0y * v1x - e0x * v1y, e0y * v2x - e0x * v2y, fy * hx + fx * hy))
        return false;

    fx = absolute(e1x), fy = absolute(e1y), fz = absolute(e1z);
    if (separated(e1z * v0y - e1y * v0z, e1z * v2y - e1y * v2z, fz * hy + fy * hz))
        return false;
    if (separated(-e1z * v0x + e1x * v0z, -e1z * v2x + e1x * v2z, fz * hx + fx * hz))
        return false;
    if (separated(e1y * v0x - e1x * v0y, e1y * v1x - e1x * v1y, fy * hx + fx * hy))
        return false;

    fx = absolute(e2x), fy = absolute(e2y), fz = absolute(e2z);
    if (separated(e2z * v0y - e2y * v0z, e2z * v1y - e2y * v1z, fz * hy + fy * hz))
        return false;
    if (separated(-e2z * v0x + e2x * v0z, -e2z * v1x + e2x * v1z, fz * hx + fx * hz))
        return false;
    if (separated(e2y * v1x - e2x * v1y, e2y * v2x - e2x * v2y, fy * hx + fx * hy))
        return false;
    return true;
}

bool qnCollision_FindVerticalCrossing(const qnVector *pPoint, bool bUp, const qnCollisionTriangle *pTriangles,
                                      uint32_t numberOfTriangles, const qnVector *pVerts, qnFixed *pHeight,
                                      const qnCollisionTriangle **ppTriangle)
{
    qnASSERT(pPoint && (pTriangles || numberOfTriangles == 0) && pVerts && pHeight);
    // Faces this near upright meet the line far from where they stand, if at all.
    static constexpr qnFixed kUpright = qnFIXED_ONE / 64;
    const qnCollisionTriangle *pBest = nullptr;
    qnFixed best = 0;
    for (uint32_t i = 0; i < numberOfTriangles; ++i)
    {
        const qnCollisionTriangle &triangle = pTriangles[i];
        const qnVector &n = triangle.normal;
        if ((n.y < kUpright && n.y > -kUpright) || !qnCollision_IsOverTriangle(pPoint->x, pPoint->z, &triangle, pVerts))
            continue;
        // The plane n . p = distance, solved for y at (x, z), the products in 32.32.
        const int64_t numerator =
            ((int64_t)triangle.distance << 16) - (int64_t)n.x * pPoint->x - (int64_t)n.z * pPoint->z;
        const int64_t height = numerator / n.y;
        if (height > INT32_MAX || height < INT32_MIN)
            continue;
        const qnFixed y = (qnFixed)height;
        const bool bSide = bUp ? y > pPoint->y : y <= pPoint->y;
        if (bSide && (!pBest || (bUp ? y < best : y > best)))
        {
            pBest = &triangle;
            best = y;
        }
    }
    if (!pBest)
        return false;
    *pHeight = best;
    if (ppTriangle)
        *ppTriangle = pBest;
    return true;
}

bool qnCollision_IsInsideSolid(const qnVector *pPoint, const qnCollisionTriangle *pTriangles, uint32_t numberOfTriangles,
                               const qnVector *pVerts)
{
    qnFixed height;
    const qnCollisionTriangle *pAbove = nullptr;
    // Solids' faces point out of them: from inside, the nearest surface overhead is a top.
    return qnCollision_FindVerticalCrossing(pPoint, true, pTriangles, numberOfTriangles, pVerts, &height, &pAbove) &&
           pAbove->normal.y > 0;
}

bool qnCollision_GetHeightAboveGround(const qnVector *pPoint, const qnCollisionTriangle *pTriangles,
                                      uint32_t numberOfTriangles, const qnVector *pVerts, qnFixed *pHeight)
{
    qnASSERT(pHeight);
    qnFixed ground;
    const qnCollisionTriangle *pBelow = nullptr;
    if (!qnCollision_FindVerticalCrossing(pPoint, false, pTriangles, numberOfTriangles, pVerts, &ground, &pBelow) ||
        pBelow->normal.y <= 0)
        return false;
    *pHeight = pPoint->y - ground;
    return true;
}

bool qnCollision_SegmentIntersectsTriangle(const qnVector *pStart, const qnVector *pEnd, const qnCollisionTriangle *pTriangle,
                                           const qnVector *pVerts, qnFixed *pFraction)
{
    qnASSERT(pStart && pEnd && pTriangle && pVerts);
    const qnVector &v0 = pVerts[pTriangle->vertIndices[0]];
    const qnVector &v1 = pVerts[pTriangle->vertIndices[1]];
    const qnVector &v2 = pVerts[pTriangle->vertIndices[2]];
    // Axis by axis, the triangle wholly beyond either end of the segment.
    for (int axis = 0; axis < 3; ++axis)
    {
        const qnFixed a = qnCollision_Component(*pStart, axis), b = qnCollision_Component(*pEnd, axis);
        const qnFixed low = a < b ? a : b, high = a < b ? b : a;
        const qnFixed c0 = qnCollision_Component(v0, axis), c1 = qnCollision_Component(v1, axis),
                      c2 = qnCollision_Component(v2, axis);
        if ((c0 < low && c1 < low && c2 < low) || (c0 > high && c1 > high && c2 > high))
            return false;
    }
    // The ends on opposite sides of the plane, or one end in it.
    const int64_t s0 = qnCollision_Dot64(pTriangle->normal, *pStart) - pTriangle->distance;
    const int64_t s1 = qnCollision_Dot64(pTriangle->normal, *pEnd) - pTriangle->distance;
    if ((s0 > 0 && s1 > 0) || (s0 < 0 && s1 < 0) || s0 == s1)
        return false;
    const qnFixed t = (qnFixed)((s0 * qnFIXED_ONE) / (s0 - s1));
    const qnVector d = qnVector_Sub(*pEnd, *pStart);
    const qnVector crossing = qnVector_Add(*pStart, qnVector_Scale(d, t));
    if (!qnCollision_PointInTriangle(&crossing, pTriangle, pVerts))
        return false;
    if (pFraction)
        *pFraction = t;
    return true;
}
