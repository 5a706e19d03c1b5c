// Small builders shared by the collision tests: fixed-point conversions and
// triangles whose plane is computed from their corners.
#pragma once

#include "qnengine/qncollision.h"

#include <cmath>

namespace collisionfixtures
{

inline qnFixed F(double value)
{
    return (qnFixed)std::lround(value * 65536.0);
}

inline double D(qnFixed value)
{
    return value / 65536.0;
}

inline qnVector V(double x, double y, double z)
{
    return {F(x), F(y), F(z)};
}

struct Triangle
{
    qnVector verts[3];
    qnCollisionTriangle triangle;
};

// Corners a, b, c; the front faces along (b - a) x (c - a).
inline Triangle MakeTriangle(const qnVector &a, const qnVector &b, const qnVector &c)
{
    Triangle t = {{a, b, c}, {{0, 1, 2}, 0, {0, 0, 0}, 0}};
    double ux = D(b.x) - D(a.x), uy = D(b.y) - D(a.y), uz = D(b.z) - D(a.z);
    double vx = D(c.x) - D(a.x), vy = D(c.y) - D(a.y), vz = D(c.z) - D(a.z);
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length > 0)
    {
        nx /= length;
        ny /= length;
        nz /= length;
    }
    t.triangle.normal = {F(nx), F(ny), F(nz)};
    t.triangle.distance = F(nx * D(a.x) + ny * D(a.y) + nz * D(a.z));
    return t;
}

inline Triangle MakeTriangle(double ax, double ay, double az, double bx, double by, double bz, double cx, double cy,
                             double cz)
{
    return MakeTriangle(V(ax, ay, az), V(bx, by, bz), V(cx, cy, cz));
}

} // namespace collisionfixtures
