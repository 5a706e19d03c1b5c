// Skins: characters drawn from a skeleton's pose.
//
// A skin geometry is a named set of vertex arrays, each vertex moved by
// exactly one bone, with primitive groups and a rest-pose hierarchy; it is
// shared by name and counted by the skins that use it. A skin is a scene
// entity with its own clone of that hierarchy: posing turns the bones' key
// frames into one matrix per bone, and drawing moves every vertex by its
// bone's matrix on the CPU into a buffer the skin allocated once. A geometry
// whose bone links do not form one tree over all its bones, or whose vertex
// names a bone it does not have, is refused.
//
// Pools, created by qnSkinManager_Init: 64 skin geometries and 32 skins for
// the whole program; a full pool makes a create return null. The same start-up
// creates the animation pools (qnanimation.h), and the shutdown destroys them.
#pragma once

#include "qnengine/qnanimation.h"
#include "qnengine/qnentity.h"
#include "qnengine/qntypes.h"

struct qnPrimGroup;

// A vertex of a skin geometry, in its bone's space; the same 16 bytes as in scene files.
struct qnSkinVert
{
    qnVector pos;       // relative to the bone
    int32_t boneIndex;  // the one bone that moves it
};
static_assert(sizeof(qnSkinVert) == 16);

struct qnSkinGeom
{
    char name[qnNAME_LENGTH];        // lookup key, compared ignoring letter case
    int32_t referenceCount;          // skins using it
    uint32_t flags;                  // kept for the scene file; no effect here
    uint32_t numberOfVerts;
    uint32_t numberOfVertColours;
    uint32_t numberOfTextureCoords;
    qnSkinVert *pVerts;              // owned; the three arrays share the vertex index
    qnColour *pVertColours;          // owned, may be null
    qnTextureCoord *pTextureCoords;  // owned, may be null
    qnPrimGroup *pFirstPrimGroup;    // owned, drawing order
    qnPrimGroup *pLastPrimGroup;
    qnAnimHierarchy *pAnimHierarchy; // rest pose, owned
};

struct qnSkin
{
    qnEntity entity;                  // first: a skin is an entity of class EntityClass_Skin
    qnSkinGeom *pSkinGeom;            // one reference held
    qnVector *pVerts;                 // deformed positions, one per geometry vertex, in the skin's space
    uint32_t numberOfBones;
    qnMatrix *pBoneModellingMatrices; // one per bone, in the skin's space; the block also holds the walk that computes them
    qnAnimHierarchy *pAnimHierarchy;  // the skin's own pose, a clone of the geometry's; owned
};

#define qnSKINMANAGER_MAX_SKIN_GEOMS 64
#define qnSKINMANAGER_MAX_SKINS 32

// Manager
bool qnSkinManager_Init(void);      // creates the pools, then the animation pools; false as soon as one fails
void qnSkinManager_Shutdown(void);  // destroys what is left (skins, geometries), the pools, then the animation pools
void qnSkinManager_DestroyAllSkins(void);                          // qnSkin_Destroy on every live skin; run when a level is left
qnSkinGeom *qnSkinManager_FindSkinGeom(const char *pSkinGeomName); // oldest geometry of that name, ignoring case; null if none
uint32_t qnSkinManager_GetNumberOfSkinGeoms(void);                 // live counts, for tests and tools
uint32_t qnSkinManager_GetNumberOfSkins(void);

// Skin geometry
qnSkinGeom *qnSkinGeom_Create(void);                                   // zeroed, count 0; null when full
qnSkinGeom *qnSkinGeom_AddRef(qnSkinGeom *pSkinGeom);                  // count + 1; returns the geometry
void qnSkinGeom_Release(qnSkinGeom *pSkinGeom);                        // count - 1; destroyed when it is not positive
void qnSkinGeom_Destroy(qnSkinGeom *pSkinGeom);                        // arrays, groups, hierarchy and the record
void qnSkinGeom_SetName(qnSkinGeom *pSkinGeom, const char *pName);     // at most 31 characters kept
const char *qnSkinGeom_GetName(const qnSkinGeom *pSkinGeom);
void qnSkinGeom_SetFlags(qnSkinGeom *pSkinGeom, uint32_t flags);
uint32_t qnSkinGeom_GetFlags(const qnSkinGeom *pSkinGeom);
qnSkinVert *qnSkinGeom_CreateVerts(qnSkinGeom *pSkinGeom, uint32_t numberOfVerts);  // replaces the array; null when memory runs out
qnColour *qnSkinGeom_CreateVertColours(qnSkinGeom *pSkinGeom, uint32_t numberOfVertColours);
qnTextureCoord *qnSkinGeom_CreateTextureCoords(qnSkinGeom *pSkinGeom, uint32_t numberOfTextureCoords);
uint32_t qnSkinGeom_GetNumberOfVerts(const qnSkinGeom *pSkinGeom);
qnSkinVert *qnSkinGeom_GetVerts(qnSkinGeom *pSkinGeom);
uint32_t qnSkinGeom_GetNumberOfVertColours(const qnSkinGeom *pSkinGeom);
qnColour *qnSkinGeom_GetVertColours(qnSkinGeom *pSkinGeom);            // the runner rewrites alphas for ghosts
uint32_t qnSkinGeom_GetNumberOfTextureCoords(const qnSkinGeom *pSkinGeom);
qnTextureCoord *qnSkinGeom_GetTextureCoords(qnSkinGeom *pSkinGeom);
bool qnSkinGeom_AddPrimGroup(qnSkinGeom *pSkinGeom, qnPrimGroup *pPrimGroup); // appends and takes it; false (group not taken) when an index is outside an array
qnPrimGroup *qnSkinGeom_GetFirstPrimGroup(const qnSkinGeom *pSkinGeom);
uint32_t qnSkinGeom_GetNumberOfPrimGroups(const qnSkinGeom *pSkinGeom);
bool qnSkinGeom_SetAnimHierarchy(qnSkinGeom *pSkinGeom, qnAnimHierarchy *pAnimHierarchy); // takes it; false (not taken) unless its links are one tree over every bone and every vertex's bone exists
qnAnimHierarchy *qnSkinGeom_GetAnimHierarchy(const qnSkinGeom *pSkinGeom);

// Skins
qnSkin *qnSkin_Create(void);                                   // an entity of the skin class; null when full
void qnSkin_Destroy(qnSkin *pSkin);                            // its hierarchy, buffers and geometry reference, its subtree, the record
bool qnSkin_SetSkinGeom(qnSkin *pSkin, qnSkinGeom *pSkinGeom); // buffers, own hierarchy, rest-pose matrices; takes no reference (the caller added it); false on failure
qnSkinGeom *qnSkin_GetSkinGeom(const qnSkin *pSkin);
qnAnimHierarchy *qnSkin_GetAnimHierarchy(const qnSkin *pSkin); // the skin's own pose
void qnSkin_UpdateBoneMatrices(qnSkin *pSkin, const qnAnimHierarchy *pAnimHierarchy); // bone matrices from that hierarchy's pose
void qnSkin_Deform(qnSkin *pSkin);                             // every vertex by its bone's matrix into pVerts
void qnSkin_Render(qnSkin *pSkin);                             // the entity's render operation: deforms, then draws
