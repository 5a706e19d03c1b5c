// Static geometry. A mesh geometry is a named set of vertex arrays with a
// chain of primitive groups, shared by name between the meshes that use it and
// counted by them; a mesh is a scene entity that draws one geometry with its
// own modelling matrix, switching to a low-detail geometry from lodDistance
// on (using the near-plane distance its visibility test left), or turned to
// face the camera as a billboard. Vertices are never transformed on the CPU.
//
// Pools: 256 geometries and 256 meshes, created by qnMeshManager_Init; a full
// pool makes a create return null.
#pragma once

#include "qnengine/qnentity.h"
#include "qnengine/qntypes.h"

struct qnPrimGroup;

enum MeshGeomFlag
{
    MeshGeomFlag_AlphaSort = 1,  // meshes using it are drawn by the blended pass
    MeshGeomFlag_Billboard = 2   // drawn facing the camera
};

struct qnMeshGeom
{
    char name[qnNAME_LENGTH];       // lookup key, compared ignoring letter case
    int32_t referenceCount;         // meshes using it; 0 after creation
    qnBBox bbox;                    // in the geometry's own space, maximum then minimum
    uint32_t flags;                 // MeshGeomFlag bits
    uint32_t numberOfVerts;
    uint32_t numberOfVertColours;
    uint32_t numberOfTextureCoords;
    qnVector *pVerts;               // owned; the three arrays share the vertex index
    qnColour *pVertColours;         // owned, may be null
    qnTextureCoord *pTextureCoords; // owned, may be null
    qnPrimGroup *pFirstPrimGroup;   // owned, drawing order
    qnPrimGroup *pLastPrimGroup;
};

struct qnMesh
{
    qnEntity entity;                // first: a mesh is an entity of class EntityClass_Mesh
    qnMeshGeom *pMeshGeom;          // one reference held
    qnMeshGeom *pLodMeshGeom;       // low detail, one reference held; may be null
};

#define qnMESHMANAGER_MAX_MESH_GEOMS 256
#define qnMESHMANAGER_MAX_MESHES 256

// Manager
bool qnMeshManager_Init(void);                         // lodDistance at its maximum; creates both pools
void qnMeshManager_Shutdown(void);                     // every mesh, every geometry, then the pools
void qnMeshManager_DestroyAllMeshes(void);             // qnMesh_Destroy on every live mesh; run when a level is left
void qnMeshManager_DestroyAllMeshGeoms(void);          // every geometry whatever its count
void qnMeshManager_SetLodDistance(qnFixed lodDistance); // near-plane distance from which low detail is drawn
qnFixed qnMeshManager_GetLodDistance(void);
qnMeshGeom *qnMeshManager_FindMeshGeom(const char *pMeshGeomName); // oldest geometry of that name, ignoring case; null if none
uint32_t qnMeshManager_GetNumberOfMeshGeoms(void);     // live geometries, for tests and tools
uint32_t qnMeshManager_GetNumberOfMeshes(void);        // live meshes, for tests and tools

// Geometry
qnMeshGeom *qnMeshGeom_Create(void);                                   // zeroed, count 0; null when full
qnMeshGeom *qnMeshGeom_AddRef(qnMeshGeom *pMeshGeom);                  // count + 1; returns the geometry
void qnMeshGeom_Release(qnMeshGeom *pMeshGeom);                        // count - 1; destroyed when it is not positive
void qnMeshGeom_Destroy(qnMeshGeom *pMeshGeom);                        // arrays, groups and the record
void qnMeshGeom_SetName(qnMeshGeom *pMeshGeom, const char *pName);     // at most 31 characters kept
const char *qnMeshGeom_GetName(const qnMeshGeom *pMeshGeom);
void qnMeshGeom_SetBBox(qnMeshGeom *pMeshGeom, const qnBBox *pBBox);
const qnBBox *qnMeshGeom_GetBBox(const qnMeshGeom *pMeshGeom);
void qnMeshGeom_SetFlags(qnMeshGeom *pMeshGeom, uint32_t flags);
uint32_t qnMeshGeom_GetFlags(const qnMeshGeom *pMeshGeom);
qnVector *qnMeshGeom_CreateVerts(qnMeshGeom *pMeshGeom, uint32_t numberOfVerts);  // replaces the array; null when memory runs out
qnColour *qnMeshGeom_CreateVertColours(qnMeshGeom *pMeshGeom, uint32_t numberOfVertColours);
qnTextureCoord *qnMeshGeom_CreateTextureCoords(qnMeshGeom *pMeshGeom, uint32_t numberOfTextureCoords);
void qnMeshGeom_DestroyVerts(qnMeshGeom *pMeshGeom);                   // frees the array, count 0
void qnMeshGeom_DestroyVertColours(qnMeshGeom *pMeshGeom);
void qnMeshGeom_DestroyTextureCoords(qnMeshGeom *pMeshGeom);
uint32_t qnMeshGeom_GetNumberOfVerts(const qnMeshGeom *pMeshGeom);
qnVector *qnMeshGeom_GetVerts(qnMeshGeom *pMeshGeom);
uint32_t qnMeshGeom_GetNumberOfVertColours(const qnMeshGeom *pMeshGeom);
qnColour *qnMeshGeom_GetVertColours(qnMeshGeom *pMeshGeom);
uint32_t qnMeshGeom_GetNumberOfTextureCoords(const qnMeshGeom *pMeshGeom);
qnTextureCoord *qnMeshGeom_GetTextureCoords(qnMeshGeom *pMeshGeom);
bool qnMeshGeom_AddPrimGroup(qnMeshGeom *pMeshGeom, qnPrimGroup *pPrimGroup); // appends and takes it; false (group not taken) when an index is outside an array
qnPrimGroup *qnMeshGeom_GetFirstPrimGroup(const qnMeshGeom *pMeshGeom);
uint32_t qnMeshGeom_GetNumberOfPrimGroups(const qnMeshGeom *pMeshGeom);

// Meshes
qnMesh *qnMesh_Create(void);                                           // an entity of the mesh class; null when full
void qnMesh_Destroy(qnMesh *pMesh);                                    // releases its geometries, destroys its subtree, returns the record
qnMeshGeom *qnMesh_SetMeshGeom(qnMesh *pMesh, qnMeshGeom *pMeshGeom);  // takes a reference; culled, alpha-sorted as the geometry says, its box
qnMeshGeom *qnMesh_SetLodMeshGeom(qnMesh *pMesh, qnMeshGeom *pMeshGeom); // takes a reference
qnMeshGeom *qnMesh_GetMeshGeom(const qnMesh *pMesh);
qnMeshGeom *qnMesh_GetLodMeshGeom(const qnMesh *pMesh);
void qnMesh_Render(qnMesh *pMesh);                                     // the entity's render operation
