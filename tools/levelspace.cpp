// What stands above and below a point of the level.
#include "tools/levelspace.h"

#include "qnengine/qncollision.h"

#include <algorithm>
#include <cmath>

// Constants

static constexpr double kFlat = 1e-3;       // |normal.y| below this: a vertical face, never crossed
// An empty rim: a point up to 2 m past the outermost face still has a square, one without entries,
// where LevelSpace_Square would otherwise answer -1.
static constexpr double kMargin = 2.0;      // metres of grid kept round the level

// Operations

bool LevelSpace_FaceHeightAt(const LevelFace &face, double x, double z, double *pHeight)
{
    // The normal's sign tells which way the outline turns, so one edge test serves tops and
    // bottoms; n.y is also the divisor of the height below, which is why near-vertical faces leave
    // first.
    const LevelVec3 &n = face.normal;
    if (std::fabs(n.y) < kFlat || face.verts.size() < 3)
        return false;
    // Inside the convex outline seen from above: every edge turns the same way.
    double sign = n.y > 0 ? 1.0 : -1.0;
    size_t count = face.verts.size();
    for (size_t i = 0; i < count; ++i)
    {
        const LevelVec3 &a = face.verts[i], &b = face.verts[(i + 1) % count];
        // Seen from above with x east and z north, an outline wound about +y turns clockwise.
        double cross = (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
        // For an upward unit square (0,0), (0,1), (1,1), (1,0) in x and z, the first edge gives
        // -0.5 for the middle and +0.5 for x = -0.5, which is outside. A point on an edge gives 0
        // and counts as inside, so neighbouring faces leave no gap between them.
        if (cross * sign > 1e-9)
            return false;
    }
    // The face's plane solved for y from its first corner: with normal (0.6, 0.8, 0) and that
    // corner at the origin, x = 4 gives -3.
    const LevelVec3 &a = face.verts[0];
    *pHeight = a.y - (n.x * (x - a.x) + n.z * (z - a.z)) / n.y;
    return true;
}

void LevelSpace_Build(LevelSpace *pSpace, const std::vector<LevelFace> &faces, double cell, double minGroundPlaneY,
                      double collisionCell)
{
    *pSpace = LevelSpace();
    pSpace->cell = cell;
    for (const LevelFace &face : faces)
    {
        if (!face.bCollide)
            continue;
        // LevelSpaceEntry::face indexes this filtered list, not the caller's, whose indices shift
        // wherever a face does not collide.
        pSpace->faces.push_back(face);
        // Face by face, so that every triangle knows whose it is.
        if (LevelGeom_AddCollisionFaces(&pSpace->collision, {face}, collisionCell))
            pSpace->triangleOwner.resize(pSpace->collision.triangles.size(), face.shape >= 0 ? face.shape : -1 - face.mesh);
    }
    // Bounds start inside out so that the first vertex sets them; without faces they must be
    // zeroed below, or the grid size would be computed from 1e30.
    double minX = 1e30, minZ = 1e30, maxX = -1e30, maxZ = -1e30;
    for (const LevelFace &face : pSpace->faces)
    {
        for (const LevelVec3 &p : face.verts)
        {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minZ = std::min(minZ, p.z);
            maxZ = std::max(maxZ, p.z);
        }
    }
    if (pSpace->faces.empty())
        minX = maxX = minZ = maxZ = 0;
    pSpace->minX = minX - kMargin;
    pSpace->minZ = minZ - kMargin;
    // Rounded up so that the last square reaches the far rim: a level 10 m wide with 0.5 m squares
    // gets (10 + 4) / 0.5 = 28. The cell must be above zero.
    pSpace->nx = (int)std::ceil((maxX - minX + 2 * kMargin) / cell);
    pSpace->nz = (int)std::ceil((maxZ - minZ + 2 * kMargin) / cell);
    size_t squares = (size_t)pSpace->nx * pSpace->nz;
    std::vector<std::vector<LevelSpaceEntry>> columns(squares);
    for (size_t f = 0; f < pSpace->faces.size(); ++f)
    {
        const LevelFace &face = pSpace->faces[f];
        if (std::fabs(face.normal.y) < kFlat)
            continue;
        double fx0 = 1e30, fx1 = -1e30, fz0 = 1e30, fz1 = -1e30;
        for (const LevelVec3 &p : face.verts)
        {
            fx0 = std::min(fx0, p.x);
            fx1 = std::max(fx1, p.x);
            fz0 = std::min(fz0, p.z);
            fz1 = std::max(fz1, p.z);
        }
        // Square i has its middle at (i + 0.5) * cell, hence the - 0.5. With minX = -2 and cell =
        // 0.5, a face from x = 0 to 1 gives 3.5 and 5.5, widened to squares 3 to 6; the height
        // test then drops 3 and 6, whose middles lie outside it.
        int i0 = std::max(0, (int)std::floor((fx0 - pSpace->minX) / cell - 0.5));
        int i1 = std::min(pSpace->nx - 1, (int)std::ceil((fx1 - pSpace->minX) / cell - 0.5));
        int j0 = std::max(0, (int)std::floor((fz0 - pSpace->minZ) / cell - 0.5));
        int j1 = std::min(pSpace->nz - 1, (int)std::ceil((fz1 - pSpace->minZ) / cell - 0.5));
        bool bUp = face.normal.y > 0;
        bool bWalkable = bUp && face.normal.y >= minGroundPlaneY;
        for (int j = j0; j <= j1; ++j)
        {
            for (int i = i0; i <= i1; ++i)
            {
                double x = pSpace->minX + (i + 0.5) * cell, z = pSpace->minZ + (j + 0.5) * cell, h;
                if (LevelSpace_FaceHeightAt(face, x, z, &h))
                    columns[(size_t)j * pSpace->nx + i].push_back({(float)h, (int32_t)f, bUp, bWalkable});
            }
        }
    }
    // Running totals: columns of 2, 0 and 3 entries give 0, 2, 2, 5. The extra last value lets
    // LevelSpace_Entries subtract neighbours for the last square too.
    pSpace->first.resize(squares + 1);
    size_t total = 0;
    for (size_t s = 0; s < squares; ++s)
    {
        pSpace->first[s] = (uint32_t)total;
        total += columns[s].size();
    }
    pSpace->first[squares] = (uint32_t)total;
    pSpace->entries.reserve(total);
    for (std::vector<LevelSpaceEntry> &column : columns)
    {
        // Bottom first; at one height a top before a bottom, so that a face resting on another
        // is seen as standing on it.
        std::sort(column.begin(), column.end(), [](const LevelSpaceEntry &a, const LevelSpaceEntry &b) {
            return a.height != b.height ? a.height < b.height : a.bUp < b.bUp;
        });
        // Columns are appended in the order in which their offsets were counted; any other order
        // would break first.
        pSpace->entries.insert(pSpace->entries.end(), column.begin(), column.end());
    }
}

// The nearest crossing above or below as the collision module finds it, with its owner.
static bool Crossing(const LevelSpace &space, const LevelVec3 &p, bool bUp, double *pHeight, int *pOwner, bool *pbFacesUp)
{
    if (space.collision.triangles.empty())
        return false;
    qnVector point = LevelGeom_ToFixedVector(p);
    qnFixed height;
    const qnCollisionTriangle *pTriangle = nullptr;
    if (!qnCollision_FindVerticalCrossing(&point, bUp, space.collision.triangles.data(),
                                          (uint32_t)space.collision.triangles.size(), space.collision.verts.data(), &height,
                                          &pTriangle))
        return false;
    // Heights come back in 16.16 fixed point: 98304 is 1.5 m.
    if (pHeight)
        *pHeight = height / 65536.0;
    // The triangle found lies inside the collision array, so its distance from the start is its
    // index, and triangleOwner runs parallel to that array.
    if (pOwner)
        *pOwner = space.triangleOwner[(size_t)(pTriangle - space.collision.triangles.data())];
    *pbFacesUp = pTriangle->normal.y > 0;
    return true;
}

// A point at height 1 in a block whose top is at 3 meets that top first and is inside; under a
// ceiling or open sky it is not. The outputs are also written when the crossing faces down, so
// read them only after true.
bool LevelSpace_IsInsideSolid(const LevelSpace &space, const LevelVec3 &p, double *pTop, int *pOwner)
{
    bool bFacesUp = false;
    return Crossing(space, p, true, pTop, pOwner, &bFacesUp) && bFacesUp;
}

// Starting higher finds ground slightly above p: from y = 2 with reachUp 0.5, a floor at 2.3 still
// counts. If the nearest crossing faces down the answer is false, and nothing below it is tried.
bool LevelSpace_GroundBelow(const LevelSpace &space, const LevelVec3 &p, double reachUp, double *pHeight, int *pOwner)
{
    bool bFacesUp = false;
    return Crossing(space, {p.x, p.y + reachUp, p.z}, false, pHeight, pOwner, &bFacesUp) && bFacesUp;
}

int LevelSpace_Square(const LevelSpace &space, double x, double z)
{
    // floor, not a plain cast: 0.1 m before the corner with 0.5 m squares is -0.2, which a cast
    // would turn into square 0 but floor makes -1, outside.
    int i = (int)std::floor((x - space.minX) / space.cell), j = (int)std::floor((z - space.minZ) / space.cell);
    if (i < 0 || j < 0 || i >= space.nx || j >= space.nz)
        return -1;
    return j * space.nx + i;
}
