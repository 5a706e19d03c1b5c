// Collision meshes: a level's collision geometry as a plain list of world-space
// vertices and triangles, each triangle carrying its plane. The world that names
// a mesh owns it; every game-state change destroys all that remain.
//
// A mesh read for a level also carries an index: a grid over the level seen from
// above whose cells list, in mesh order, the triangles whose bounds reach into
// them. The whole-mesh queries below look only at the cells their bounds cover, so
// that what a query costs does not grow with the level; they give exactly the
// answers of a walk over every triangle in order, with or without the index. A
// mesh without one (its memory refused, or never built) is walked whole.
#pragma once

#include "qnengine/qncollision.h"
#include "qnengine/qntypes.h"

#define qnCOLLISIONMESH_POOL_SIZE 16

struct qnCollisionGrid;

struct qnCollisionMesh
{
    char name[qnNAME_LENGTH];         // empty for meshes read from scene files
    uint32_t numberOfVerts;
    uint32_t numberOfTriangles;
    qnVector *pVerts;                 // world space
    qnCollisionTriangle *pTriangles;
    qnCollisionGrid *pGrid;           // the index over the arrays; null: queries walk every triangle
};

bool qnCollisionMeshManager_Init(void);                       // creates the pool of 16 meshes
void qnCollisionMeshManager_Shutdown(void);                   // destroys every mesh, then the pool; safe if never started
void qnCollisionMeshManager_DestroyAllCollisionMeshes(void);  // destroys every live mesh and makes the pool whole again

qnCollisionMesh *qnCollisionMesh_Create(void);                // a cleared mesh; null when the pool is full
void qnCollisionMesh_Destroy(qnCollisionMesh *pCollisionMesh);                      // frees both arrays, returns the record
qnVector *qnCollisionMesh_AllocateVerts(qnCollisionMesh *pCollisionMesh, uint32_t numberOfVerts);  // replaces the array; null (count 0) on failure
qnCollisionTriangle *qnCollisionMesh_AllocateTriangles(qnCollisionMesh *pCollisionMesh,
                                                       uint32_t numberOfTriangles); // likewise for triangles
void qnCollisionMesh_FreeVerts(qnCollisionMesh *pCollisionMesh);                    // array freed, count 0
void qnCollisionMesh_FreeTriangles(qnCollisionMesh *pCollisionMesh);                // array freed, count 0
void qnCollisionMesh_SetName(qnCollisionMesh *pCollisionMesh, const char *pName);   // at most 31 characters kept
const char *qnCollisionMesh_GetName(const qnCollisionMesh *pCollisionMesh);
uint32_t qnCollisionMesh_GetNumberOfVerts(const qnCollisionMesh *pCollisionMesh);
qnVector *qnCollisionMesh_GetVerts(const qnCollisionMesh *pCollisionMesh);
uint32_t qnCollisionMesh_GetNumberOfTriangles(const qnCollisionMesh *pCollisionMesh);
qnCollisionTriangle *qnCollisionMesh_GetTriangles(const qnCollisionMesh *pCollisionMesh);

// The index: built over the arrays as they stand (a level's mesh is indexed by the scene reader);
// replacing or freeing an array drops it. False, with no index, when memory is short.
bool qnCollisionMesh_BuildIndex(qnCollisionMesh *pCollisionMesh);
void qnCollisionMesh_FreeIndex(qnCollisionMesh *pCollisionMesh);
bool qnCollisionMesh_HasIndex(const qnCollisionMesh *pCollisionMesh);
uint32_t qnCollisionMesh_GetIndexSize(const qnCollisionMesh *pCollisionMesh); // bytes the index takes; 0 without one
uint32_t qnCollisionMesh_GetIndexSizeFor(const qnVector *pVerts, const qnCollisionTriangle *pTriangles,
                                         uint32_t numberOfTriangles); // bytes an index of such arrays takes (for tools)

// World queries over a whole mesh. Each looks at the triangles whose bounds meet the query's, in
// mesh order, and keeps nothing between calls.
// The first maxTriangles triangles, in mesh order, that meet the box (qnCollision_TriangleIntersectsBBox);
// returns how many were stored.
uint32_t qnCollisionMesh_GatherTriangles(const qnCollisionMesh *pCollisionMesh, const qnBBox *pBox,
                                         const qnCollisionTriangle **ppTriangles, uint32_t maxTriangles);
struct qnCollisionCast
{
    qnFixed fraction;                 // of the way from the start to the end, 0 .. 1.0
    qnVector point;                   // where the segment first meets the mesh
    qnVector normal;                  // of the triangle met, turned to face the start
    uint32_t triangleIndex;           // of the triangle met
};

bool qnCollisionMesh_CastSegment(const qnCollisionMesh *pCollisionMesh, const qnVector *pStart, const qnVector *pEnd,
                                 qnCollisionCast *pHit);      // first crossing of a triangle from either side; pHit may be null

// Inspection, for tests and tools.
uint32_t qnCollisionMeshManager_GetNumberOfFreeMeshes(void);  // records left in the pool; 0 when not started
