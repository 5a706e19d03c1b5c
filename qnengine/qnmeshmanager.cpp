/*
 * Keeps mesh geometries and the meshes that draw them in two fixed pools held by one static
 * struct, which Init has to create before anything else can succeed. A geometry is created, given
 * its arrays and then its primitive groups, and is attached to meshes, each attachment counting
 * one reference; the last release destroys it. Meshes are entities whose class table leads back to
 * the destroy and render functions here. Rendering picks the full or low-detail geometry by
 * distance, sets a modelling matrix and passes the arrays to the primitive groups. The arrays come
 * from the memory manager, so its pool must outlive this manager.
 */
#include "qnengine/qnmeshmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qnfreelistdirectory.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnprimgroup.h"
#include "qnengine/qnstring.h"

#include <cstring>

// Constants

#define MESHMANAGER_NO_LOD_DISTANCE 0x7FFFFFFF

// Records

struct qnMeshManager
{
    qnFreeListDirectory *pMeshGeoms;
    qnFreeList *pMeshes;
    // One threshold shared by all meshes and read at each render, so a change takes effect with
    // the next drawing.
    qnFixed lodDistance;
};

// Module globals

static qnMeshManager g_meshManager;

// Internal functions

static void qnMesh_DestroyEntity(qnEntity *pEntity)
{
    // The cast holds because entity is the first member of qnMesh, so both have the same address.
    // Moving that member would break this and the render callback.
    qnMesh_Destroy((qnMesh *)pEntity);
}

static void qnMesh_RenderEntity(qnEntity *pEntity)
{
    qnMesh_Render((qnMesh *)pEntity);
}

// The link from the entity code to this file: qnMesh_Create gives this table to each mesh's
// entity.
static constexpr qnEntityClass s_meshClass = {EntityClass_Mesh, qnMesh_DestroyEntity, nullptr, qnMesh_RenderEntity};

static void qnMesh_DestroyBlock(void *pBlock)
{
    // Gives qnMesh_Destroy the void pointer signature that the pool walk calls.
    qnMesh_Destroy((qnMesh *)pBlock);
}

static void qnMeshGeom_DestroyBlock(void *pBlock)
{
    qnMeshGeom_Destroy((qnMeshGeom *)pBlock);
}

// Allocates n elements of the given size, the size summed in 64 bits.
static void *qnMeshGeom_AllocateArray(uint32_t numberOfElements, uint32_t elementSize)
{
    // In 32 bits, 0x10000000 elements of 16 bytes would wrap to 0; here the sum is 0x100000000 and
    // is refused.
    uint64_t size = (uint64_t)numberOfElements * elementSize;
    if (size > UINT32_MAX)
        return nullptr;
    // qnMALLOC records the place where it is written, so any geometry array still held at memory
    // shutdown is reported with this line, not the caller's.
    return qnMALLOC((uint32_t)size);
}

// Operations

bool qnMeshManager_Init(void)
{
    // The largest 32-bit signed value, so meshes at any smaller distance keep their full geometry
    // until a distance is set.
    g_meshManager.lodDistance = MESHMANAGER_NO_LOD_DISTANCE;
    g_meshManager.pMeshGeoms = qnFreeListDirectory_Create(sizeof(qnMeshGeom), qnMESHMANAGER_MAX_MESH_GEOMS);
    if (!g_meshManager.pMeshGeoms)
        return false;
    // If this pool fails, the geometry pool stays in place; Shutdown tests each pointer and can
    // clean up after a half-finished Init.
    g_meshManager.pMeshes = qnFreeList_Create(sizeof(qnMesh), qnMESHMANAGER_MAX_MESHES);
    return g_meshManager.pMeshes != nullptr;
}

void qnMeshManager_Shutdown(void)
{
    // Meshes go first because destroying one releases its geometries, which must still be live
    // records. The pools go last, since both walks and the free calls need them.
    qnMeshManager_DestroyAllMeshes();
    qnMeshManager_DestroyAllMeshGeoms();
    if (g_meshManager.pMeshes)
        qnFreeList_Destroy(g_meshManager.pMeshes);
    if (g_meshManager.pMeshGeoms)
        qnFreeListDirectory_Destroy(g_meshManager.pMeshGeoms);
    g_meshManager.pMeshes = nullptr;
    g_meshManager.pMeshGeoms = nullptr;
}

// Geometries whose last reference was held by a mesh disappear here as well. One that was never
// attached to a mesh has count 0, is not released by anyone and stays.
void qnMeshManager_DestroyAllMeshes(void)
{
    if (!g_meshManager.pMeshes)
        return;
    // A mesh destroys its subtree, other meshes among it; the walk skips
    // blocks that have been freed meanwhile.
    qnFreeList_ForEachAllocated(g_meshManager.pMeshes, qnMesh_DestroyBlock);
    qnFreeList_Reset(g_meshManager.pMeshes);
}

// Reference counts are ignored, so a mesh still alive would keep a dangling pointer. Destroy the
// meshes first.
void qnMeshManager_DestroyAllMeshGeoms(void)
{
    if (!g_meshManager.pMeshGeoms)
        return;
    qnFreeListDirectory_ForEach(g_meshManager.pMeshGeoms, qnMeshGeom_DestroyBlock);
    qnFreeListDirectory_Reset(g_meshManager.pMeshGeoms);
}

void qnMeshManager_SetLodDistance(qnFixed lodDistance)
{
    g_meshManager.lodDistance = lodDistance;
}

qnFixed qnMeshManager_GetLodDistance(void)
{
    return g_meshManager.lodDistance;
}

// Walks the list from its first link and stops at the first match. Names are not checked for
// duplicates when set, so a later geometry of the same name stays hidden. The result carries no
// new reference; take one to keep it.
qnMeshGeom *qnMeshManager_FindMeshGeom(const char *pMeshGeomName)
{
    qnASSERT(pMeshGeomName);
    if (!g_meshManager.pMeshGeoms)
        return nullptr;
    for (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_meshManager.pMeshGeoms); pLink;
         pLink = pLink->pNext)
    {
        qnMeshGeom *pMeshGeom = (qnMeshGeom *)pLink->pBlock;
        if (qnString_CompareNoCase(pMeshGeom->name, pMeshGeomName) == 0)
            return pMeshGeom;
    }
    return nullptr;
}

uint32_t qnMeshManager_GetNumberOfMeshGeoms(void)
{
    return g_meshManager.pMeshGeoms ? qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_meshManager.pMeshGeoms) : 0;
}

uint32_t qnMeshManager_GetNumberOfMeshes(void)
{
    return g_meshManager.pMeshes ? qnFreeList_GetNumberOfAllocatedBlocks(g_meshManager.pMeshes) : 0;
}

qnMeshGeom *qnMeshGeom_Create(void)
{
    if (!g_meshManager.pMeshGeoms)
        return nullptr;
    qnMeshGeom *pMeshGeom = (qnMeshGeom *)qnFreeListDirectory_Allocate(g_meshManager.pMeshGeoms);
    // The zeroed pointers and counts are what lets the Create and Destroy functions for the arrays
    // run on a new geometry: freeing a null array does nothing.
    if (pMeshGeom)
        std::memset(pMeshGeom, 0, sizeof(*pMeshGeom));
    return pMeshGeom;
}

qnMeshGeom *qnMeshGeom_AddRef(qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    pMeshGeom->referenceCount += 1;
    return pMeshGeom;
}

// The pointer may be dead on return. A geometry with count 2 survives one call; one with count 1,
// or a new one with count 0, is destroyed by it.
void qnMeshGeom_Release(qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    pMeshGeom->referenceCount -= 1;
    if (pMeshGeom->referenceCount <= 0)
        qnMeshGeom_Destroy(pMeshGeom);
}

// Does not look at the count, so calling it directly is right just when no mesh uses the geometry.
// The record goes back to the pool last because the steps before it read its fields.
void qnMeshGeom_Destroy(qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    qnMeshGeom_DestroyVerts(pMeshGeom);
    qnMeshGeom_DestroyVertColours(pMeshGeom);
    qnMeshGeom_DestroyTextureCoords(pMeshGeom);
    qnPrimGroup_DestroyChain(pMeshGeom->pFirstPrimGroup);
    pMeshGeom->pFirstPrimGroup = nullptr;
    pMeshGeom->pLastPrimGroup = nullptr;
    qnFreeListDirectory_Free(g_meshManager.pMeshGeoms, pMeshGeom);
}

void qnMeshGeom_SetName(qnMeshGeom *pMeshGeom, const char *pName)
{
    qnASSERT(pMeshGeom && pName);
    size_t length = 0;
    while (length < qnNAME_LENGTH - 1 && pName[length])
    {
        pMeshGeom->name[length] = pName[length];
        ++length;
    }
    // Clears the rest of the field, which both terminates the name and wipes the tail of a longer
    // old one.
    std::memset(pMeshGeom->name + length, 0, qnNAME_LENGTH - length);
}

const char *qnMeshGeom_GetName(const qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return pMeshGeom->name;
}

// Meshes copy the box when the geometry is attached, so set it before qnMesh_SetMeshGeom; a later
// change does not reach them.
void qnMeshGeom_SetBBox(qnMeshGeom *pMeshGeom, const qnBBox *pBBox)
{
    qnASSERT(pMeshGeom && pBBox);
    pMeshGeom->bbox = *pBBox;
}

const qnBBox *qnMeshGeom_GetBBox(const qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return &pMeshGeom->bbox;
}

// The two flags act at different times: AlphaSort is copied into the mesh's entity on attachment,
// while Billboard is read from the geometry at each render.
void qnMeshGeom_SetFlags(qnMeshGeom *pMeshGeom, uint32_t flags)
{
    qnASSERT(pMeshGeom);
    pMeshGeom->flags = flags;
}

uint32_t qnMeshGeom_GetFlags(const qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return pMeshGeom->flags;
}

// The old array is freed before the new one is requested, so a failure leaves the geometry with no
// vertices and count 0. The new memory is not cleared; the caller fills it. Create the arrays
// before adding primitive groups, whose indices are checked just once, against the counts of that
// moment.
qnVector *qnMeshGeom_CreateVerts(qnMeshGeom *pMeshGeom, uint32_t numberOfVerts)
{
    qnASSERT(pMeshGeom && numberOfVerts);
    qnMeshGeom_DestroyVerts(pMeshGeom);
    pMeshGeom->pVerts = (qnVector *)qnMeshGeom_AllocateArray(numberOfVerts, sizeof(qnVector));
    if (pMeshGeom->pVerts)
        pMeshGeom->numberOfVerts = numberOfVerts;
    return pMeshGeom->pVerts;
}

// The count may differ from the number of vertices; AddPrimGroup then limits indices to the
// shorter array.
qnColour *qnMeshGeom_CreateVertColours(qnMeshGeom *pMeshGeom, uint32_t numberOfVertColours)
{
    qnASSERT(pMeshGeom && numberOfVertColours);
    qnMeshGeom_DestroyVertColours(pMeshGeom);
    pMeshGeom->pVertColours = (qnColour *)qnMeshGeom_AllocateArray(numberOfVertColours, sizeof(qnColour));
    if (pMeshGeom->pVertColours)
        pMeshGeom->numberOfVertColours = numberOfVertColours;
    return pMeshGeom->pVertColours;
}

qnTextureCoord *qnMeshGeom_CreateTextureCoords(qnMeshGeom *pMeshGeom, uint32_t numberOfTextureCoords)
{
    qnASSERT(pMeshGeom && numberOfTextureCoords);
    qnMeshGeom_DestroyTextureCoords(pMeshGeom);
    pMeshGeom->pTextureCoords =
        (qnTextureCoord *)qnMeshGeom_AllocateArray(numberOfTextureCoords, sizeof(qnTextureCoord));
    if (pMeshGeom->pTextureCoords)
        pMeshGeom->numberOfTextureCoords = numberOfTextureCoords;
    return pMeshGeom->pTextureCoords;
}

// Pointer and count are reset together, so a second call is harmless and an index limit taken
// afterwards is 0.
void qnMeshGeom_DestroyVerts(qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    qnFREE(pMeshGeom->pVerts);
    pMeshGeom->pVerts = nullptr;
    pMeshGeom->numberOfVerts = 0;
}

void qnMeshGeom_DestroyVertColours(qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    qnFREE(pMeshGeom->pVertColours);
    pMeshGeom->pVertColours = nullptr;
    pMeshGeom->numberOfVertColours = 0;
}

void qnMeshGeom_DestroyTextureCoords(qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    qnFREE(pMeshGeom->pTextureCoords);
    pMeshGeom->pTextureCoords = nullptr;
    pMeshGeom->numberOfTextureCoords = 0;
}

uint32_t qnMeshGeom_GetNumberOfVerts(const qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return pMeshGeom->numberOfVerts;
}

qnVector *qnMeshGeom_GetVerts(qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return pMeshGeom->pVerts;
}

uint32_t qnMeshGeom_GetNumberOfVertColours(const qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return pMeshGeom->numberOfVertColours;
}

qnColour *qnMeshGeom_GetVertColours(qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return pMeshGeom->pVertColours;
}

uint32_t qnMeshGeom_GetNumberOfTextureCoords(const qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return pMeshGeom->numberOfTextureCoords;
}

qnTextureCoord *qnMeshGeom_GetTextureCoords(qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return pMeshGeom->pTextureCoords;
}

bool qnMeshGeom_AddPrimGroup(qnMeshGeom *pMeshGeom, qnPrimGroup *pPrimGroup)
{
    qnASSERT(pMeshGeom && pPrimGroup);
    // Indices come from files, and the device reads all three arrays at
    // every index: each must be valid in every array present.
    uint32_t limit = pMeshGeom->numberOfVerts;
    if (pMeshGeom->pVertColours && pMeshGeom->numberOfVertColours < limit)
        limit = pMeshGeom->numberOfVertColours;
    if (pMeshGeom->pTextureCoords && pMeshGeom->numberOfTextureCoords < limit)
        limit = pMeshGeom->numberOfTextureCoords;
    // With 100 vertices, 80 colours and no texture coordinates the limit is 80: index 79 passes,
    // 80 is refused. A refused group has not been linked and still belongs to the caller.
    if (!qnPrimGroup_AreVertIndicesBelow(pPrimGroup, limit))
        return false;
    qnPrimGroup_AppendToChain(&pMeshGeom->pFirstPrimGroup, &pMeshGeom->pLastPrimGroup, pPrimGroup);
    return true;
}

qnPrimGroup *qnMeshGeom_GetFirstPrimGroup(const qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return pMeshGeom->pFirstPrimGroup;
}

// Counted along the chain on each call, not stored, so keep the result when looping.
uint32_t qnMeshGeom_GetNumberOfPrimGroups(const qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMeshGeom);
    return qnPrimGroup_GetChainLength(pMeshGeom->pFirstPrimGroup);
}

qnMesh *qnMesh_Create(void)
{
    if (!g_meshManager.pMeshes)
        return nullptr;
    qnMesh *pMesh = (qnMesh *)qnFreeList_Allocate(g_meshManager.pMeshes);
    if (!pMesh)
        return nullptr;
    // Clearing has to come before qnEntity_Init, or it would wipe what that sets up. Both geometry
    // pointers start null, and such a mesh draws nothing.
    std::memset(pMesh, 0, sizeof(*pMesh));
    qnEntity_Init(&pMesh->entity, &s_meshClass);
    return pMesh;
}

void qnMesh_Destroy(qnMesh *pMesh)
{
    qnASSERT(pMesh);
    // A geometry used for both detail levels holds two references, so each pointer is released on
    // its own.
    if (pMesh->pMeshGeom)
        qnMeshGeom_Release(pMesh->pMeshGeom);
    if (pMesh->pLodMeshGeom)
        qnMeshGeom_Release(pMesh->pLodMeshGeom);
    pMesh->pMeshGeom = nullptr;
    pMesh->pLodMeshGeom = nullptr;
    // The entity is part of the record, so it is released before the record returns to the pool.
    qnEntity_Release(&pMesh->entity);
    qnFreeList_Free(g_meshManager.pMeshes, pMesh);
}

qnMeshGeom *qnMesh_SetMeshGeom(qnMesh *pMesh, qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMesh && pMeshGeom);
    // The new reference is taken first: the old geometry may be the same one.
    qnMeshGeom_AddRef(pMeshGeom);
    // With the same geometry at count 1, the count goes to 2 and back to 1; in the other order it
    // would reach 0 and be destroyed while still needed.
    if (pMesh->pMeshGeom)
        qnMeshGeom_Release(pMesh->pMeshGeom);
    pMesh->pMeshGeom = pMeshGeom;
    // AlphaSort is passed on at its own bit position, so the geometry and entity flags have to
    // agree on that value.
    pMesh->entity.flags |= EntityFlag_Cull | (pMeshGeom->flags & MeshGeomFlag_AlphaSort);
    pMesh->entity.bbox = pMeshGeom->bbox;
    return pMeshGeom;
}

// Box and entity flags stay those of the main geometry, so visibility is judged by its box even
// when the low-detail one is drawn. The reference is taken before the old one is released, as in
// qnMesh_SetMeshGeom.
qnMeshGeom *qnMesh_SetLodMeshGeom(qnMesh *pMesh, qnMeshGeom *pMeshGeom)
{
    qnASSERT(pMesh && pMeshGeom);
    qnMeshGeom_AddRef(pMeshGeom);
    if (pMesh->pLodMeshGeom)
        qnMeshGeom_Release(pMesh->pLodMeshGeom);
    pMesh->pLodMeshGeom = pMeshGeom;
    return pMeshGeom;
}

qnMeshGeom *qnMesh_GetMeshGeom(const qnMesh *pMesh)
{
    qnASSERT(pMesh);
    return pMesh->pMeshGeom;
}

qnMeshGeom *qnMesh_GetLodMeshGeom(const qnMesh *pMesh)
{
    qnASSERT(pMesh);
    return pMesh->pLodMeshGeom;
}

void qnMesh_Render(qnMesh *pMesh)
{
    qnASSERT(pMesh);
    // The near-plane distance is the one the visibility test just left.
    const qnMeshGeom *pMeshGeom = pMesh->pMeshGeom;
    // The threshold itself counts as far: with lodDistance 500, distance 499 draws the full
    // geometry and 500 the low-detail one.
    if (pMesh->pLodMeshGeom && pMesh->entity.closestDistanceFromNearPlane >= g_meshManager.lodDistance)
        pMeshGeom = pMesh->pLodMeshGeom;
    // Leaves before the device's modelling matrix is touched.
    if (!pMeshGeom || !pMeshGeom->pVerts)
        return;

    // Read from the geometry chosen above, so the low-detail version can be a billboard while the
    // full one is not.
    if (pMeshGeom->flags & MeshGeomFlag_Billboard)
    {
        // The camera's axes at the entity's world position: square to the
        // screen, whatever rotation and scale the entity has.
        qnMatrix billboardMatrix = *qnGraphicsDevice_GetCameraMatrix();
        // Changes a local copy, so the device's camera matrix keeps its own position.
        billboardMatrix.pos = pMesh->entity.modellingMatrix.pos;
        qnGraphicsDevice_SetModellingMatrix(&billboardMatrix);
    }
    else
    {
        qnGraphicsDevice_SetModellingMatrix(&pMesh->entity.modellingMatrix);
    }
    // The matrix must be set by now, because the vertices are passed untransformed. Missing
    // colours or texture coordinates go along as null.
    qnPrimGroup_DrawChain(pMeshGeom->pFirstPrimGroup, pMeshGeom->pVerts, pMeshGeom->pVertColours,
                          pMeshGeom->pTextureCoords);
}
