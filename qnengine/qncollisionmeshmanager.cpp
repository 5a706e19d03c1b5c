#include "qnengine/qncollisionmeshmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"

#include <cstring>

// Records

struct qnCollisionMeshManager
{
    qnFreeList *pCollisionMeshList;
};

// Module globals

static qnCollisionMeshManager g_collisionMeshManager;

// Internal functions

static void qnCollisionMeshManager_DestroyBlock(void *pBlock)
{
    qnCollisionMesh_Destroy((qnCollisionMesh *)pBlock);
}

// One array of count * elementSize bytes, or null when the size does not fit
// the allocator's 32 bits or the pool has no room.
static void *qnCollisionMeshManager_AllocateArray(uint32_t count, uint32_t elementSize)
{
    uint64_t size = (uint64_t)count * elementSize;
    if (size > UINT32_MAX)
        return nullptr;
    return qnMALLOC((uint32_t)size);
}

// Operations: manager

bool qnCollisionMeshManager_Init(void)
{
    std::memset(&g_collisionMeshManager, 0, sizeof(g_collisionMeshManager));
    g_collisionMeshManager.pCollisionMeshList = qnFreeList_Create(sizeof(qnCollisionMesh), qnCOLLISIONMESH_POOL_SIZE);
    return g_collisionMeshManager.pCollisionMeshList != nullptr;
}

void qnCollisionMeshManager_Shutdown(void)
{
    if (!g_collisionMeshManager.pCollisionMeshList)
        return;
    qnCollisionMeshManager_DestroyAllCollisionMeshes();
    qnFreeList_Destroy(g_collisionMeshManager.pCollisionMeshList);
    g_collisionMeshManager.pCollisionMeshList = nullptr;
}

void qnCollisionMeshManager_DestroyAllCollisionMeshes(void)
{
    qnFreeList *pList = g_collisionMeshManager.pCollisionMeshList;
    if (!pList)
        return;
    qnFreeList_ForEachAllocated(pList, qnCollisionMeshManager_DestroyBlock);
    qnFreeList_Reset(pList);
}

uint32_t qnCollisionMeshManager_GetNumberOfFreeMeshes(void)
{
    qnFreeList *pList = g_collisionMeshManager.pCollisionMeshList;
    return pList ? qnFreeList_GetNumberOfFreeBlocks(pList) : 0;
}

// Operations: meshes

qnCollisionMesh *qnCollisionMesh_Create(void)
{
    qnCollisionMesh *pCollisionMesh = (qnCollisionMesh *)qnFreeList_Allocate(g_collisionMeshManager.pCollisionMeshList);
    if (!pCollisionMesh)
        return nullptr;
    std::memset(pCollisionMesh, 0, sizeof(*pCollisionMesh));
    return pCollisionMesh;
}

void qnCollisionMesh_Destroy(qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    qnCollisionMesh_FreeVerts(pCollisionMesh);
    qnCollisionMesh_FreeTriangles(pCollisionMesh);
    qnFreeList_Free(g_collisionMeshManager.pCollisionMeshList, pCollisionMesh);
}

qnVector *qnCollisionMesh_AllocateVerts(qnCollisionMesh *pCollisionMesh, uint32_t numberOfVerts)
{
    qnASSERT(pCollisionMesh && numberOfVerts);
    qnCollisionMesh_FreeVerts(pCollisionMesh);
    pCollisionMesh->pVerts = (qnVector *)qnCollisionMeshManager_AllocateArray(numberOfVerts, sizeof(qnVector));
    if (pCollisionMesh->pVerts)
        pCollisionMesh->numberOfVerts = numberOfVerts;
    return pCollisionMesh->pVerts;
}

qnCollisionTriangle *qnCollisionMesh_AllocateTriangles(qnCollisionMesh *pCollisionMesh, uint32_t numberOfTriangles)
{
    qnASSERT(pCollisionMesh && numberOfTriangles);
    qnCollisionMesh_FreeTriangles(pCollisionMesh);
    pCollisionMesh->pTriangles =
        (qnCollisionTriangle *)qnCollisionMeshManager_AllocateArray(numberOfTriangles, sizeof(qnCollisionTriangle));
    if (pCollisionMesh->pTriangles)
        pCollisionMesh->numberOfTriangles = numberOfTriangles;
    return pCollisionMesh->pTriangles;
}

void qnCollisionMesh_FreeVerts(qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    if (pCollisionMesh->pVerts)
        qnFREE(pCollisionMesh->pVerts);
    pCollisionMesh->pVerts = nullptr;
    pCollisionMesh->numberOfVerts = 0;
}

void qnCollisionMesh_FreeTriangles(qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    if (pCollisionMesh->pTriangles)
        qnFREE(pCollisionMesh->pTriangles);
    pCollisionMesh->pTriangles = nullptr;
    pCollisionMesh->numberOfTriangles = 0;
}

void qnCollisionMesh_SetName(qnCollisionMesh *pCollisionMesh, const char *pName)
{
    qnASSERT(pCollisionMesh && pName);
    std::strncpy(pCollisionMesh->name, pName, qnNAME_LENGTH - 1);
    pCollisionMesh->name[qnNAME_LENGTH - 1] = '\0';
}

const char *qnCollisionMesh_GetName(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->name;
}

uint32_t qnCollisionMesh_GetNumberOfVerts(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->numberOfVerts;
}

qnVector *qnCollisionMesh_GetVerts(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->pVerts;
}

uint32_t qnCollisionMesh_GetNumberOfTriangles(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->numberOfTriangles;
}

qnCollisionTriangle *qnCollisionMesh_GetTriangles(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->pTriangles;
}

bool qnCollisionMesh_CastSegment(const qnCollisionMesh *pCollisionMesh, const qnVector *pStart, const qnVector *pEnd,
                                 qnCollisionCast *pHit)
{
    qnASSERT(pCollisionMesh && pStart && pEnd);
    const qnCollisionTriangle *pTriangles = pCollisionMesh->pTriangles;
    const qnVector *pVerts = pCollisionMesh->pVerts;
    bool bHit = false;
    qnFixed nearest = qnFIXED_ONE;
    uint32_t nearestIndex = 0;
    for (uint32_t i = 0; i < pCollisionMesh->numberOfTriangles; ++i)
    {
        qnFixed fraction;
        if (qnCollision_SegmentIntersectsTriangle(pStart, pEnd, &pTriangles[i], pVerts, &fraction) &&
            (!bHit || fraction < nearest))
        {
            bHit = true;
            nearest = fraction;
            nearestIndex = i;
        }
    }
    if (bHit && pHit)
    {
        const qnCollisionTriangle &triangle = pTriangles[nearestIndex];
        pHit->fraction = nearest;
        pHit->point = qnVector_Add(*pStart, qnVector_Scale(qnVector_Sub(*pEnd, *pStart), nearest));
        const bool bBehind = qnVector_Dot(triangle.normal, *pStart) < triangle.distance;
        pHit->normal = bBehind ? qnVector_Make(-triangle.normal.x, -triangle.normal.y, -triangle.normal.z) : triangle.normal;
        pHit->triangleIndex = nearestIndex;
    }
    return bHit;
}
