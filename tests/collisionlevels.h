// A generated level of any size for the collision queries' tests and benchmarks: blocks on a
// square grid of cells, about as many triangles to the square metre as the city has (8 triangles
// in a cell of 10.7 m). Each corner of the grid is a post from the ground to a roof height of its
// own; a cell has its ground, its roof (sloping between its posts' tops) and the walls of its
// south and west sides, all sharing the posts' vertices (two a corner), so that 158 cells a side
// make 200,000 triangles within the 65,536 vertices a mesh may have.
#pragma once

#include "tests/collisionfixtures.h"

#include "qnengine/qncollisionmeshmanager.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace collisionlevels
{

constexpr double kCellSize = 10.7;
constexpr uint32_t kTrianglesPerCell = 8;

struct Level
{
    std::vector<qnVector> verts;
    std::vector<qnCollisionTriangle> triangles;
    double extent = 0;   // the level lies within +/- extent on x and z
};

inline qnFixed ToFixed(double value)
{
    return collisionfixtures::F(value);
}

// A triangle of the level's vertices a, b, c, its plane computed from its corners.
inline qnCollisionTriangle MakeTriangle(const std::vector<qnVector> &verts, uint16_t a, uint16_t b, uint16_t c)
{
    qnCollisionTriangle triangle = collisionfixtures::MakeTriangle(verts[a], verts[b], verts[c]).triangle;
    triangle.vertIndices[0] = a;
    triangle.vertIndices[1] = b;
    triangle.vertIndices[2] = c;
    return triangle;
}

// A level of cellsPerSide by cellsPerSide cells centred on the origin.
inline Level MakeBlocks(uint32_t cellsPerSide)
{
    Level level;
    const uint32_t posts = cellsPerSide + 1;
    level.extent = cellsPerSide * kCellSize / 2;
    for (uint32_t j = 0; j < posts; ++j)
    {
        for (uint32_t i = 0; i < posts; ++i)
        {
            const double x = -level.extent + i * kCellSize, z = -level.extent + j * kCellSize;
            // Roofs from 3 to 12 high, in a pattern without a short period.
            const double top = 3.0 + (double)((i * 7 + j * 13 + (i * j) % 5) % 10);
            level.verts.push_back({ToFixed(x), 0, ToFixed(z)});
            level.verts.push_back({ToFixed(x), ToFixed(top), ToFixed(z)});
        }
    }
    auto ground = [posts](uint32_t i, uint32_t j) { return (uint16_t)(2 * (j * posts + i)); };
    auto roof = [posts](uint32_t i, uint32_t j) { return (uint16_t)(2 * (j * posts + i) + 1); };
    for (uint32_t j = 0; j < cellsPerSide; ++j)
    {
        for (uint32_t i = 0; i < cellsPerSide; ++i)
        {
            const std::vector<qnVector> &v = level.verts;
            // Ground and roof, facing up.
            level.triangles.push_back(MakeTriangle(v, ground(i, j), ground(i, j + 1), ground(i + 1, j)));
            level.triangles.push_back(MakeTriangle(v, ground(i + 1, j), ground(i, j + 1), ground(i + 1, j + 1)));
            level.triangles.push_back(MakeTriangle(v, roof(i, j), roof(i, j + 1), roof(i + 1, j)));
            level.triangles.push_back(MakeTriangle(v, roof(i + 1, j), roof(i, j + 1), roof(i + 1, j + 1)));
            // The south wall (along x) and the west wall (along z).
            level.triangles.push_back(MakeTriangle(v, ground(i, j), ground(i + 1, j), roof(i, j)));
            level.triangles.push_back(MakeTriangle(v, roof(i, j), ground(i + 1, j), roof(i + 1, j)));
            level.triangles.push_back(MakeTriangle(v, ground(i, j), roof(i, j), ground(i, j + 1)));
            level.triangles.push_back(MakeTriangle(v, ground(i, j + 1), roof(i, j), roof(i, j + 1)));
        }
    }
    return level;
}

// The cells a side for about that many triangles.
inline uint32_t CellsPerSideFor(uint32_t numberOfTriangles)
{
    return (uint32_t)std::lround(std::sqrt((double)numberOfTriangles / kTrianglesPerCell));
}

// The level as a collision mesh of the running engine, indexed as a level's mesh is; null when
// the pool is short.
inline qnCollisionMesh *MakeMesh(const Level &level, bool bIndex = true)
{
    qnCollisionMesh *pMesh = qnCollisionMesh_Create();
    if (!pMesh)
        return nullptr;
    qnVector *pVerts = qnCollisionMesh_AllocateVerts(pMesh, (uint32_t)level.verts.size());
    qnCollisionTriangle *pTriangles = qnCollisionMesh_AllocateTriangles(pMesh, (uint32_t)level.triangles.size());
    if (!pVerts || !pTriangles)
    {
        qnCollisionMesh_Destroy(pMesh);
        return nullptr;
    }
    std::memcpy(pVerts, level.verts.data(), level.verts.size() * sizeof(qnVector));
    std::memcpy(pTriangles, level.triangles.data(), level.triangles.size() * sizeof(qnCollisionTriangle));
    if (bIndex && !qnCollisionMesh_BuildIndex(pMesh))
    {
        qnCollisionMesh_Destroy(pMesh);
        return nullptr;
    }
    return pMesh;
}

} // namespace collisionlevels
