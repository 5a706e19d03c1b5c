// The level as a runner meets it: the colliding faces of its static geometry in world space, the
// collision triangles the game gets from them, and what stands above and below any point. A point
// is inside a solid when the first face above it faces up (it sees the top of something from
// below): that holds for closed solids and for the bottomless blocks that rest on the ground
// alike. The ground below a point is the nearest upward face under it.
//
// The exact queries ask the collision module of the triangles the game will have, and serve a few
// points (the start, knots, trick multipliers, checkpoints); the grid keeps, for each square of
// LevelSpace::cell metres, the faces crossing the vertical through its middle, bottom first, for
// the questions asked of the whole level (where a runner can stand, walk, fall and land).
#pragma once

#include "tools/levelgeometry.h"

#include <cstdint>
#include <vector>

struct LevelSpaceEntry
{
    float height;
    int32_t face;       // index into the faces
    bool bUp;           // the face looks up (ground, a top) rather than down (a ceiling, a bottom)
    bool bWalkable;     // looks up no steeper than the tuning lets a runner stand
};

struct LevelSpace
{
    std::vector<LevelFace> faces;           // colliding faces only, world space
    LevelCollisionGeom collision;           // their triangles as the level's collision mesh holds them
    std::vector<int> triangleOwner;         // per triangle: its shape's index, or -1 - its mesh's
    double cell = 0.5;
    double minX = 0, minZ = 0;              // corner of the grid
    int nx = 0, nz = 0;
    std::vector<uint32_t> first;            // per square, its first entry; one more at the end
    std::vector<LevelSpaceEntry> entries;   // per square, bottom first
};

// Keeps the colliding faces, splits them into collision triangles of at most collisionCell (as
// the builder does) and fills the grid; minGroundPlaneY as the tuning's MIN_GROUNDPLANE_Y.
void LevelSpace_Build(LevelSpace *pSpace, const std::vector<LevelFace> &faces, double cell, double minGroundPlaneY,
                      double collisionCell);

// Whether p is inside a solid: the first surface crossing the vertical above p faces up. *pTop is
// that surface's height and *pOwner its shape (as LevelSpace::triangleOwner); either may be null.
bool LevelSpace_IsInsideSolid(const LevelSpace &space, const LevelVec3 &p, double *pTop, int *pOwner);
// The nearest surface crossing the vertical through p at or below p.y + reachUp, when it faces up;
// false when there is none. *pHeight and *pOwner (may be null) say where and whose.
bool LevelSpace_GroundBelow(const LevelSpace &space, const LevelVec3 &p, double reachUp, double *pHeight, int *pOwner);
// Where face crosses the vertical through (x, z); false when it does not (or stands vertical).
bool LevelSpace_FaceHeightAt(const LevelFace &face, double x, double z, double *pHeight);

// The grid square of (x, z), -1 outside the grid; its entries.
int LevelSpace_Square(const LevelSpace &space, double x, double z);
inline const LevelSpaceEntry *LevelSpace_Entries(const LevelSpace &space, int square, uint32_t *pCount)
{
    *pCount = space.first[square + 1] - space.first[square];
    return space.entries.data() + space.first[square];
}
