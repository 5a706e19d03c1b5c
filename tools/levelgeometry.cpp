// Faces of the level's shapes and their conversion into mesh geometry and collision triangles.
#include "tools/levelgeometry.h"

#include "game/gameformat.h"
#include "qnengine/qnmath.h"

#include <algorithm>
#include <cmath>

// Constants

static constexpr double kPi = 3.14159265358979323846;
// AddPolygon tests the signed normal.y against the same limit for bWalkable, so a face tilted by
// more than about 2.6 degrees (cosine 0.999) is mapped as a slope and is not walkable either.
static constexpr double kHorizontal = 0.999;   // |normal.y| at or above this: mapped as a floor or ceiling
static constexpr double kSame = 1e-9;

// Internal functions

static LevelVec3 Add(const LevelVec3 &a, const LevelVec3 &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

static LevelVec3 Scale(const LevelVec3 &a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}

static double Length(const LevelVec3 &a)
{
    return std::sqrt(LevelVec3_Dot(a, a));
}

static bool SamePoint(const LevelVec3 &a, const LevelVec3 &b)
{
    return std::fabs(a.x - b.x) < kSame && std::fabs(a.y - b.y) < kSame && std::fabs(a.z - b.z) < kSame;
}

// Texture axes of a face. Walls and slopes: u runs to the right as seen from outside and v down
// the face, from the face's bottom-left corner, so the bottom of the image stands on the face's
// lowest edge (storeys line up with the ground). Floors and ceilings: u along x (or z), v along
// z (or x), from the face's smallest corner.
static void MapFace(LevelFace *pFace)
{
    const LevelSurface &surface = *pFace->pSurface;
    const LevelVec3 &n = pFace->normal;
    LevelVec3 u, v;
    bool bFlat = std::fabs(n.y) >= kHorizontal;
    if (bFlat)
    {
        u = surface.bAlongZ ? LevelVec3{0, 0, 1} : LevelVec3{1, 0, 0};
        v = surface.bAlongZ ? LevelVec3{1, 0, 0} : LevelVec3{0, 0, 1};
    }
    else
    {
        // n is not near vertical here, so its product with up has a usable length. For a wall
        // facing a viewer who looks along +z, n = (0, 0, -1), u becomes (1, 0, 0) and v (0, -1,
        // 0). v needs no normalising, because n and u are perpendicular unit vectors.
        u = LevelVec3_Normalise(LevelVec3_Cross(n, {0, 1, 0}));
        v = LevelVec3_Cross(n, u);
    }
    double uMin = 1e300, uMax = -1e300, vMin = 1e300, vMax = -1e300;
    for (const LevelVec3 &p : pFace->verts)
    {
        uMin = std::min(uMin, LevelVec3_Dot(p, u));
        uMax = std::max(uMax, LevelVec3_Dot(p, u));
        vMin = std::min(vMin, LevelVec3_Dot(p, v));
        vMax = std::max(vMax, LevelVec3_Dot(p, v));
    }
    double scaleU = surface.scaleU, scaleV = surface.scaleV;
    if (surface.bFit)
    {
        // The scale is adjusted until a whole number of repeats, at least one, covers the face.
        // Example: 5 units at scaleU 2 would give 2.5 repeats; that rounds to 3, the scale becomes
        // 5 / 3 and u runs from 0 to 3.
        scaleU = (uMax - uMin) / std::max(1.0, std::round((uMax - uMin) / scaleU));
        scaleV = (vMax - vMin) / std::max(1.0, std::round((vMax - vMin) / scaleV));
    }
    // Walls count v from the bottom edge (v grows downward, so the bottom is at vMax).
    double vOrigin = bFlat ? vMin : vMax;
    // On a wall v is 0 at the bottom edge and negative above it: 3 units of height at scaleV 2 put
    // the top edge at -1.5. uvs stays parallel to verts.
    pFace->uvs.clear();
    for (const LevelVec3 &p : pFace->verts)
        pFace->uvs.push_back({(LevelVec3_Dot(p, u) - uMin) / scaleU, (LevelVec3_Dot(p, v) - vOrigin) / scaleV});
}

// Adds a polygon wound so that its normal agrees with the outward direction given; points that
// repeat are dropped and polygons of fewer than three corners are not added.
static void AddPolygon(std::vector<LevelFace> *pFaces, std::vector<LevelVec3> verts, const LevelVec3 &outward,
                       const LevelSurface *pSurface, const LevelShape &shape)
{
    std::vector<LevelVec3> corners;
    for (const LevelVec3 &p : verts)
    {
        if (corners.empty() || !SamePoint(corners.back(), p))
            corners.push_back(p);
    }
    // The polygon is closed, so the last corner is also a neighbour of the first and must not
    // repeat it.
    while (corners.size() > 1 && SamePoint(corners.front(), corners.back()))
        corners.pop_back();
    if (corners.size() < 3)
        return;
    // Newell's normal holds for any convex polygon, whatever corner comes first.
    LevelVec3 normal;
    // Sums one term per edge, wrapping from the last corner to the first. The sum is twice the
    // area long: the unit square (0,0,0), (1,0,0), (1,0,1), (0,0,1) gives (0, -2, 0), a downward
    // face until it is reversed.
    for (size_t i = 0; i < corners.size(); ++i)
    {
        const LevelVec3 &a = corners[i], &b = corners[(i + 1) % corners.size()];
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    if (Length(normal) < 1e-12)
        return;
    // outward may be approximate and of any length, since its sign against the normal alone
    // decides. Corners and normal are turned together to keep the rule that (b - a) x (c - a) runs
    // along the normal, on which culling and the collision planes rest.
    if (LevelVec3_Dot(normal, outward) < 0)
    {
        std::reverse(corners.begin(), corners.end());
        normal = Scale(normal, -1.0);
    }
    LevelFace face;
    face.verts = corners;
    face.normal = LevelVec3_Normalise(normal);
    face.pSurface = pSurface;
    face.bCollide = shape.bCollide;
    // normal.y is compared with its sign, so undersides fail even when the shape is walkable, as
    // do wedge slopes steeper than the limit.
    face.bWalkable = shape.bWalkable && face.normal.y >= kHorizontal;
    MapFace(&face);
    pFaces->push_back(face);
}

// Box or wedge: a footprint whose four top corners have their own heights.
static void AddBoxFaces(const LevelShape &shape, const double topHeights[4], bool bBottom, std::vector<LevelFace> *pFaces)
{
    const LevelVec3 &lo = shape.min, &hi = shape.max;
    // Footprint corners counter-clockwise seen from above: (x-, z-), (x+, z-), (x+, z+), (x-, z+).
    const double cx[4] = {lo.x, hi.x, hi.x, lo.x};
    const double cz[4] = {lo.z, lo.z, hi.z, hi.z};
    LevelVec3 top[4], base[4];
    for (int i = 0; i < 4; ++i)
    {
        top[i] = {cx[i], topHeights[i], cz[i]};
        base[i] = {cx[i], lo.y, cz[i]};
    }
    LevelVec3 centre = {(lo.x + hi.x) / 2, lo.y, (lo.z + hi.z) / 2};

    // The top: for a wedge the slope; its outward side is up.
    AddPolygon(pFaces, {top[0], top[1], top[2], top[3]}, {0, 1, 0}, &shape.top, shape);
    // Sides between footprint corners i and i + 1, outward away from the centre.
    for (int i = 0; i < 4; ++i)
    {
        int j = (i + 1) % 4;
        LevelVec3 middle = {(cx[i] + cx[j]) / 2, lo.y, (cz[i] + cz[j]) / 2};
        LevelVec3 outward = LevelVec3_Sub(middle, centre);
        std::vector<LevelVec3> side = {base[i], base[j]};
        // A top corner level with the base is left out. For a wedge rising toward +x, sides 0 and
        // 2 become triangles, side 1 stays a rectangle, and side 3 keeps two points, which
        // AddPolygon refuses. top[j] goes before top[i] so that the corners run around the outline
        // instead of crossing it.
        if (topHeights[j] > lo.y + kSame)
            side.push_back(top[j]);
        if (topHeights[i] > lo.y + kSame)
            side.push_back(top[i]);
        AddPolygon(pFaces, side, outward, &shape.side, shape);
    }
    if (bBottom)
        AddPolygon(pFaces, {base[0], base[1], base[2], base[3]}, {0, -1, 0}, &shape.bottom, shape);
}

// The radius reaches the corners, not the flat sides: four sides at radius 1 have corners at about
// 0.707 on x and z. An index equal to sides lands on the point of index 0 again, within rounding,
// so callers pass i + 1 without wrapping.
static LevelVec3 RingPoint(const LevelVec3 &centre, double radius, int index, int sides, double y)
{
    // Half a step of turn, so that a four-sided prism is a box with sides facing the axes.
    double angle = 2.0 * kPi * (index + 0.5) / sides;
    return {centre.x + radius * std::sin(angle), y, centre.z + radius * std::cos(angle)};
}

// shape.centre is the middle of the base here, while in AddDiamondFaces it is the middle of the
// whole body.
static void AddPrismFaces(const LevelShape &shape, bool bBottom, std::vector<LevelFace> *pFaces)
{
    const LevelVec3 &c = shape.centre;
    double y0 = c.y, y1 = c.y + shape.height;
    std::vector<LevelVec3> topRing, baseRing;
    for (int i = 0; i < shape.sides; ++i)
    {
        LevelVec3 a0 = RingPoint(c, shape.radius, i, shape.sides, y0);
        LevelVec3 b0 = RingPoint(c, shape.radius, i + 1, shape.sides, y0);
        LevelVec3 a1 = {a0.x, y1, a0.z}, b1 = {b0.x, y1, b0.z};
        LevelVec3 outward = {(a0.x + b0.x) / 2 - c.x, 0, (a0.z + b0.z) / 2 - c.z};
        AddPolygon(pFaces, {a0, b0, b1, a1}, outward, &shape.side, shape);
        // One corner per step is enough, since b0 and b1 return as the next step's a0 and a1.
        // Either turn will do, as AddPolygon reverses the ring when needed.
        topRing.push_back(a1);
        baseRing.push_back(a0);
    }
    AddPolygon(pFaces, topRing, {0, 1, 0}, &shape.top, shape);
    if (bBottom)
        AddPolygon(pFaces, baseRing, {0, -1, 0}, &shape.bottom, shape);
}

static void AddDiamondFaces(const LevelShape &shape, std::vector<LevelFace> *pFaces)
{
    const LevelVec3 &c = shape.centre;
    LevelVec3 apexTop = {c.x, c.y + shape.height / 2, c.z};
    LevelVec3 apexBottom = {c.x, c.y - shape.height / 2, c.z};
    for (int i = 0; i < shape.sides; ++i)
    {
        LevelVec3 a = RingPoint(c, shape.radius, i, shape.sides, c.y);
        LevelVec3 b = RingPoint(c, shape.radius, i + 1, shape.sides, c.y);
        LevelVec3 radial = {(a.x + b.x) / 2 - c.x, 0, (a.z + b.z) / 2 - c.z};
        // The upper facet leans outward and up, so a vector with both parts positive lies on its
        // outer side; the lower facet uses the mirrored one. The exact slope does not matter for
        // the sign test.
        AddPolygon(pFaces, {a, b, apexTop}, Add(radial, {0, shape.radius, 0}), &shape.top, shape);
        AddPolygon(pFaces, {a, b, apexBottom}, Add(radial, {0, -shape.radius, 0}), &shape.side, shape);
    }
}

// At 90 degrees (0, 0, 1) becomes (1, 0, 0) and (1, 0, 0) becomes (0, 0, -1). LevelGeom_Place and
// LevelGeom_PlacementMatrix both go through here, which keeps their directions in agreement.
static LevelVec3 RotateY(const LevelVec3 &p, double yaw)
{
    double s = std::sin(yaw * kPi / 180.0), c = std::cos(yaw * kPi / 180.0);
    // Rows right (c, 0, -s), up, at (s, 0, c): p.x * right + p.z * at.
    return {p.x * c + p.z * s, p.y, -p.x * s + p.z * c};
}

static qnColour ShadeColour(const LevelColour &tint, double shade)
{
    auto channel = [shade](uint8_t value) {
        double v = std::round(value * shade);
        return (uint8_t)std::clamp(v, 0.0, 255.0);
    };
    return {channel(tint.r), channel(tint.g), channel(tint.b), tint.a};
}

static void SplitTriangle(LevelCollisionGeom *pGeom, const LevelVec3 &a, const LevelVec3 &b, const LevelVec3 &c,
                          double cell, int depth, uint16_t surface);

static uint32_t WeldVertex(LevelCollisionGeom *pGeom, const qnVector &v)
{
    auto key = std::make_tuple(v.x, v.y, v.z);
    auto found = pGeom->vertIndex.find(key);
    if (found != pGeom->vertIndex.end())
        return found->second;
    uint32_t index = (uint32_t)pGeom->verts.size();
    // Index 65535 is the last that fits 16 bits. The vertex past it is still stored, and bFull,
    // which nothing here clears, tells the caller to discard the index.
    if (index > 0xFFFF)
        pGeom->bFull = true;
    pGeom->verts.push_back(v);
    pGeom->vertIndex[key] = index;
    return index;
}

static void AddCollisionTriangle(LevelCollisionGeom *pGeom, const LevelVec3 &a, const LevelVec3 &b, const LevelVec3 &c,
                                 uint16_t surface)
{
    qnVector fa = LevelGeom_ToFixedVector(a), fb = LevelGeom_ToFixedVector(b), fc = LevelGeom_ToFixedVector(c);
    qnCollisionTriangle triangle;
    // Rejected before welding, so a degenerate triangle leaves no unused vertices behind.
    if (!LevelGeom_MakeCollisionTriangle(fa, fb, fc, &triangle))
        return;
    uint32_t ia = WeldVertex(pGeom, fa), ib = WeldVertex(pGeom, fb), ic = WeldVertex(pGeom, fc);
    // Checked after all three welds and before the casts: any of the welds may have filled the
    // mesh, and a cast would cut index 65536 down to 0.
    if (pGeom->bFull)
        return;
    triangle.vertIndices[0] = (uint16_t)ia;
    triangle.vertIndices[1] = (uint16_t)ib;
    triangle.vertIndices[2] = (uint16_t)ic;
    triangle.reserved = surface;
    pGeom->triangles.push_back(triangle);
}

// Longest-edge bisection keeps the winding: both halves keep the corners in the same turn.
static void SplitTriangle(LevelCollisionGeom *pGeom, const LevelVec3 &a, const LevelVec3 &b, const LevelVec3 &c,
                          double cell, int depth, uint16_t surface)
{
    // Once the mesh holds all the vertices it can, the rest is refused whatever it would split into.
    if (pGeom->bFull)
        return;
    double ab = Length(LevelVec3_Sub(b, a)), bc = Length(LevelVec3_Sub(c, b)), ca = Length(LevelVec3_Sub(a, c));
    double longest = std::max(ab, std::max(bc, ca));
    // The depth limit ends the recursion even where cell is too small to reach; such a triangle is
    // added with its longer edges. Example with cell 3: sides 3, 4, 5 split at the 5 into 3, 2.5,
    // 2.5, which is added, and 4, 2.5, 2.5, which splits once more into two of 2, 2.5, 1.5.
    if (longest <= cell || depth >= 24)
    {
        AddCollisionTriangle(pGeom, a, b, c, surface);
        return;
    }
    if (longest == ab)
    {
        LevelVec3 m = Scale(Add(a, b), 0.5);
        SplitTriangle(pGeom, a, m, c, cell, depth + 1, surface);
        SplitTriangle(pGeom, m, b, c, cell, depth + 1, surface);
    }
    else if (longest == bc)
    {
        LevelVec3 m = Scale(Add(b, c), 0.5);
        SplitTriangle(pGeom, a, b, m, cell, depth + 1, surface);
        SplitTriangle(pGeom, a, m, c, cell, depth + 1, surface);
    }
    else
    {
        LevelVec3 m = Scale(Add(c, a), 0.5);
        SplitTriangle(pGeom, a, b, m, cell, depth + 1, surface);
        SplitTriangle(pGeom, m, b, c, cell, depth + 1, surface);
    }
}

// Operations

LevelVec3 LevelVec3_Sub(const LevelVec3 &a, const LevelVec3 &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

LevelVec3 LevelVec3_Cross(const LevelVec3 &a, const LevelVec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double LevelVec3_Dot(const LevelVec3 &a, const LevelVec3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

LevelVec3 LevelVec3_Normalise(const LevelVec3 &a)
{
    double length = Length(a);
    return length > 0 ? Scale(a, 1.0 / length) : a;
}

// 1.0 is 65536, so 1.5 gives 98304. Values outside the 32-bit range stop at its ends: 40000
// becomes 2147483647, just under 32768. Converting them without the clamp would be undefined in
// C++.
qnFixed LevelGeom_ToFixed(double value)
{
    double raw = std::round(value * 65536.0);
    return (qnFixed)std::clamp(raw, -2147483648.0, 2147483647.0);
}

qnVector LevelGeom_ToFixedVector(const LevelVec3 &v)
{
    return {LevelGeom_ToFixed(v.x), LevelGeom_ToFixed(v.y), LevelGeom_ToFixed(v.z)};
}

// Faces are appended, so a caller that notes pFaces->size() beforehand can pass that number to
// LevelGeom_Place as first. They keep pointers to the surfaces inside shape, which must therefore
// outlive them.
void LevelGeom_ShapeFaces(const LevelShape &shape, bool bBottom, std::vector<LevelFace> *pFaces)
{
    switch (shape.kind)
    {
    case LevelShape_Box:
    case LevelShape_Beam:
    {
        double heights[4] = {shape.max.y, shape.max.y, shape.max.y, shape.max.y};
        AddBoxFaces(shape, heights, bBottom, pFaces);
        break;
    }
    case LevelShape_Wedge:
    {
        // Footprint corners as in AddBoxFaces: (x-, z-), (x+, z-), (x+, z+), (x-, z+).
        static constexpr bool kHigh[LevelSide_Max][4] = {
            {false, true, true, false},  // rises toward +x
            {true, false, false, true},  // toward -x
            {false, false, true, true},  // toward +z
            {true, true, false, false},  // toward -z
        };
        // shape.rise picks the row and must be below LevelSide_Max; true lifts that corner to
        // max.y. With {false, true, true, false} the two x+ corners are high and the two x-
        // corners stay at min.y.
        double heights[4];
        for (int i = 0; i < 4; ++i)
            heights[i] = kHigh[shape.rise][i] ? shape.max.y : shape.min.y;
        AddBoxFaces(shape, heights, bBottom, pFaces);
        break;
    }
    case LevelShape_Floor:
    {
        const LevelVec3 &lo = shape.min, &hi = shape.max;
        AddPolygon(pFaces, {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}}, {0, 1, 0},
                   &shape.top, shape);
        break;
    }
    case LevelShape_Prism:
        AddPrismFaces(shape, bBottom, pFaces);
        break;
    case LevelShape_Diamond:
        AddDiamondFaces(shape, pFaces);
        break;
    }
}

// Cuts the sphere into rings from zenith to nadir and into segments around, and appends one face
// per cell with its own texture coordinates, without MapFace. The faces point at sky.surface,
// which must outlive them.
void LevelGeom_SkyFaces(const LevelSky &sky, std::vector<LevelFace> *pFaces)
{
    const double r = sky.radius;
    auto point = [&](int ring, int segment) {
        double elevation = kPi / 2 - kPi * ring / sky.rings;   // +90 at ring 0, -90 at the last
        double heading = 2.0 * kPi * segment / sky.segments;
        return LevelVec3{r * std::cos(elevation) * std::sin(heading), r * std::sin(elevation),
                         r * std::cos(elevation) * std::cos(heading)};
    };
    for (int ring = 0; ring < sky.rings; ++ring)
    {
        for (int segment = 0; segment < sky.segments; ++segment)
        {
            // segment + 1 is not wrapped: the last column ends where the first begins, but its u
            // must reach scaleU instead of returning to 0.
            LevelVec3 p00 = point(ring, segment), p01 = point(ring, segment + 1);
            LevelVec3 p10 = point(ring + 1, segment), p11 = point(ring + 1, segment + 1);
            double u0 = sky.surface.scaleU * segment / sky.segments, u1 = sky.surface.scaleU * (segment + 1) / sky.segments;
            double v0 = (double)ring / sky.rings, v1 = (double)(ring + 1) / sky.rings;
            // Seen from the centre: the product points inward.
            std::vector<std::pair<LevelVec3, LevelVec2>> corners;
            if (ring > 0)
                corners.push_back({p00, {u0, v0}});
            corners.push_back({p10, {u0, v1}});
            if (ring + 1 < sky.rings)
                corners.push_back({p11, {u1, v1}});
            corners.push_back({p01, {u1, v0}});
            // At a pole two corners of the cell coincide, so the cell becomes a triangle, whose
            // pole corner takes the u halfway between the two sides.
            if (ring == 0)
                corners = {{p00, {(u0 + u1) / 2, v0}}, {p10, {u0, v1}}, {p11, {u1, v1}}};
            else if (ring + 1 == sky.rings)
                corners = {{p00, {u0, v0}}, {p10, {(u0 + u1) / 2, v1}}, {p01, {u1, v0}}};
            LevelFace face;
            for (auto &corner : corners)
            {
                face.verts.push_back(corner.first);
                face.uvs.push_back(corner.second);
            }
            LevelVec3 n = LevelVec3_Cross(LevelVec3_Sub(face.verts[1], face.verts[0]),
                                          LevelVec3_Sub(face.verts[2], face.verts[0]));
            // The sphere is centred on the origin, so the mean of the corners points outward. A
            // product that agrees with it faces away from the viewer inside.
            LevelVec3 middle;
            for (const LevelVec3 &p : face.verts)
                middle = Add(middle, Scale(p, 1.0 / face.verts.size()));
            if (LevelVec3_Dot(n, middle) > 0)
            {
                std::reverse(face.verts.begin(), face.verts.end());
                std::reverse(face.uvs.begin(), face.uvs.end());
                n = Scale(n, -1.0);
            }
            face.normal = LevelVec3_Normalise(n);
            face.pSurface = &sky.surface;
            pFaces->push_back(face);
        }
    }
}

// Turning comes before moving, since RotateY turns about the origin of the shape's own space.
// Running this twice over the same faces would place them twice.
void LevelGeom_Place(std::vector<LevelFace> *pFaces, size_t first, const LevelVec3 &position, double yaw)
{
    for (size_t i = first; i < pFaces->size(); ++i)
    {
        LevelFace &face = (*pFaces)[i];
        for (LevelVec3 &p : face.verts)
            p = Add(RotateY(p, yaw), position);
        face.normal = RotateY(face.normal, yaw);
    }
}

// The rows are the unit axes after RotateY, so transforming an unplaced mesh by this matrix
// matches LevelGeom_Place up to fixed-point rounding.
qnMatrix LevelGeom_PlacementMatrix(const LevelVec3 &position, double yaw)
{
    qnMatrix matrix;
    matrix.right = LevelGeom_ToFixedVector(RotateY({1, 0, 0}, yaw));
    matrix.up = {0, qnFIXED_ONE, 0};
    matrix.at = LevelGeom_ToFixedVector(RotateY({0, 0, 1}, yaw));
    matrix.pos = LevelGeom_ToFixedVector(position);
    return matrix;
}

// sun points toward the light, and its length does not matter. Sky light weighs 1.0 for a face
// looking up, 0.9 for a wall and 0.8 looking down. With ambient 0.4, a wall turned away from the
// sun gets 0.4 * 0.9 = 0.36.
double LevelGeom_Shade(const LevelVec3 &normal, const LevelVec3 &sun, double ambient)
{
    LevelVec3 s = LevelVec3_Normalise(sun);
    double direct = std::max(0.0, LevelVec3_Dot(normal, s));
    double sky = 0.9 + 0.1 * normal.y;
    return std::min(1.0, ambient * sky + (1.0 - ambient) * direct);
}

bool LevelGeom_AddRenderFaces(LevelRenderGeom *pGeom, const std::vector<LevelFace> &faces, const LevelVec3 &sun,
                              double ambient)
{
    // All faces are counted before any is added, so a refusal leaves pGeom as it was and the
    // 16-bit index casts below lose nothing.
    size_t count = pGeom->verts.size();
    for (const LevelFace &face : faces)
        count += face.verts.size();
    if (count > LEVEL_MAX_VERTS_PER_GEOMETRY)
        return false;
    for (const LevelFace &face : faces)
    {
        const std::string &texture = face.pSurface ? face.pSurface->texture : std::string();
        size_t group = 0;
        while (group < pGeom->groupTextures.size() && pGeom->groupTextures[group] != texture)
            ++group;
        if (group == pGeom->groupTextures.size())
        {
            pGeom->groupTextures.push_back(texture);
            pGeom->groupIndices.emplace_back();
        }
        LevelColour tint = face.pSurface ? face.pSurface->tint : LevelColour();
        qnColour colour = ShadeColour(tint, ambient < 0 ? 1.0 : LevelGeom_Shade(face.normal, sun, ambient));
        uint32_t first = (uint32_t)pGeom->verts.size();
        for (size_t i = 0; i < face.verts.size(); ++i)
        {
            pGeom->verts.push_back(LevelGeom_ToFixedVector(face.verts[i]));
            pGeom->colours.push_back(colour);
            pGeom->textureCoords.push_back({LevelGeom_ToFixed(face.uvs[i].u), LevelGeom_ToFixed(face.uvs[i].v)});
        }
        // A fan keeps the face's winding.
        for (size_t i = 1; i + 1 < face.verts.size(); ++i)
        {
            // Four corners starting at vertex 8 give 8, 9, 10 and 8, 10, 11. This relies on the
            // face being convex.
            pGeom->groupIndices[group].push_back((uint16_t)first);
            pGeom->groupIndices[group].push_back((uint16_t)(first + i));
            pGeom->groupIndices[group].push_back((uint16_t)(first + i + 1));
        }
    }
    return true;
}

void LevelGeom_FinishRenderGeom(LevelRenderGeom *pGeom)
{
    if (pGeom->verts.empty())
    {
        pGeom->bbox = {};
        return;
    }
    // Starting from a real vertex instead of zero keeps the origin out of the box when the mesh
    // lies elsewhere.
    qnBBox box = {pGeom->verts[0], pGeom->verts[0]};
    for (const qnVector &v : pGeom->verts)
    {
        box.max = {std::max(box.max.x, v.x), std::max(box.max.y, v.y), std::max(box.max.z, v.z)};
        box.min = {std::min(box.min.x, v.x), std::min(box.min.y, v.y), std::min(box.min.z, v.z)};
    }
    pGeom->bbox = box;
}

bool LevelGeom_AddCollisionFaces(LevelCollisionGeom *pGeom, const std::vector<LevelFace> &faces, double cell)
{
    for (const LevelFace &face : faces)
    {
        if (!face.bCollide)
            continue;
        // The ground's material, for the footsteps.
        uint16_t surface = GameSurface_Plain;
        // The texture name decides the material; without a match it stays plain, and if several
        // entries match, the last one counts because the loop runs on.
        for (const GameSurfaceTexture &texture : kGameSurfaceTextures)
        {
            if (face.pSurface && face.pSurface->texture == texture.pTexture)
                surface = texture.surface;
        }
        for (size_t i = 1; i + 1 < face.verts.size(); ++i)
            SplitTriangle(pGeom, face.verts[0], face.verts[i], face.verts[i + 1], cell, 0, surface);
    }
    // After false, pGeom still holds the triangles added before it filled up, and further calls
    // keep returning false.
    return !pGeom->bFull;
}

bool LevelGeom_MakeCollisionTriangle(const qnVector &a, const qnVector &b, const qnVector &c, qnCollisionTriangle *pTriangle)
{
    auto toMetres = [](const qnVector &v) { return LevelVec3{v.x / 65536.0, v.y / 65536.0, v.z / 65536.0}; };
    LevelVec3 da = toMetres(a), db = toMetres(b), dc = toMetres(c);
    LevelVec3 n = LevelVec3_Cross(LevelVec3_Sub(db, da), LevelVec3_Sub(dc, da));
    // The product's length is twice the area, so 2e-6 square metres stands for a triangle of one
    // square millimetre.
    double length = Length(n);
    // Below a square millimetre a triangle has no reliable direction.
    if (length < 2e-6)
        return false;
    *pTriangle = {};
    pTriangle->normal = LevelGeom_ToFixedVector(Scale(n, 1.0 / length));
    // Taken from the rounded normal and the fixed-point corner, so the plane agrees with the
    // engine's own arithmetic at a.
    pTriangle->distance = qnVector_Dot(pTriangle->normal, a);
    return true;
}
