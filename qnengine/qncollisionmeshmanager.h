// Collision meshes: a level's collision geometry as a plain list of world-space
// vertices and triangles, each triangle carrying its plane. The world that names
// a mesh owns it; every game-state change destroys all that remain.
#pragma once

#include "qnengine/qncollision.h"
#include "qnengine/qntypes.h"

#define qnCOLLISIONMESH_POOL_SIZE 16

struct qnCollisionMesh
{
    char name[qnNAME_LENGTH];         // empty for meshes read from scene files
    uint32_t numberOfVerts;
    uint32_t numberOfTriangles;
    qnVector *pVerts;                 // world space
    qnCollisionTriangle *pTriangles;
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

// World queries over a whole mesh. Each visits every triangle whose bounds meet the query's (no
// more than the mesh holds) and keeps nothing between calls.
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
