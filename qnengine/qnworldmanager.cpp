#include "qnengine/qnworldmanager.h"

#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnnavigationmanager.h"

#include <cstring>

// Records

// Constants

// The level's leading meshes drawn nearest first; any more are drawn in the tree's order.
#define qnWORLD_MAX_SORTED_MESHES 256

// Records

struct qnWorldManager
{
    qnFreeList *pWorlds;
    bool bTreeOrder;   // the level drawn in the tree's order, for comparing
};

struct qnWorldDrawnMesh
{
    qnEntity *pEntity;
    qnFixed nearest, farthest;   // of its box from the near plane
};

// Module globals

static qnWorldManager g_worldManager;

// Internal functions

static void qnWorld_DestroyEntity(qnEntity *pEntity)
{
    qnWorld_Destroy((qnWorld *)pEntity);
}

static void qnWorld_RenderEntity(qnEntity *pEntity)
{
    qnWorld_Render((qnWorld *)pEntity);
}

static void qnWorld_DestroyBlock(void *pBlock)
{
    qnWorld_Destroy((qnWorld *)pBlock);
}

static constexpr qnEntityClass s_worldClass = {EntityClass_World, qnWorld_DestroyEntity, nullptr,
                                               qnWorld_RenderEntity};

// Whether every fragment of the mesh behind lies deeper than every fragment of the mesh in front
// by more than the depth buffer can tell apart: then the two may be drawn in either order with
// the same picture, since neither ever draws over the other at an equal depth. With the near
// plane at n, a point at view depth z is stored as about 1 - n / z, so the two are apart when
// n (z2 - z1) / (z1 z2) exceeds a few steps of 16 bits (four, for the rounding of both).
static bool qnWorld_IsWhollyBehind(const qnWorldDrawnMesh &behind, const qnWorldDrawnMesh &front, qnFixed nearZ)
{
    // Depths past this (2,048 units) are taken as this, which only makes the test stricter
    // (the behind mesh nearer), and keeps the products within 64 bits.
    static constexpr int64_t kDeepest = (int64_t)1 << 27;
    const int64_t z1 = (int64_t)front.farthest + nearZ;
    int64_t z2 = (int64_t)(behind.nearest > 0 ? behind.nearest : 0) + nearZ;
    z2 = z2 > kDeepest ? kDeepest : z2;
    if (z1 <= 0 || z1 > kDeepest || z2 <= z1)
        return false;
    return (int64_t)nearZ * (z2 - z1) * qnFIXED_ONE > 4 * z1 * z2;
}

// Operations

bool qnWorldManager_Init(void)
{
    g_worldManager.pWorlds = qnFreeList_Create(sizeof(qnWorld), qnWORLD_MAX_WORLDS);
    return g_worldManager.pWorlds != nullptr;
}

void qnWorldManager_Shutdown(void)
{
    if (!g_worldManager.pWorlds)
        return;
    qnWorldManager_DestroyAllWorlds();
    qnFreeList_Destroy(g_worldManager.pWorlds);
    g_worldManager.pWorlds = nullptr;
}

void qnWorldManager_DestroyAllWorlds(void)
{
    if (!g_worldManager.pWorlds)
        return;
    qnFreeList_ForEachAllocated(g_worldManager.pWorlds, qnWorld_DestroyBlock);
    qnFreeList_Reset(g_worldManager.pWorlds);
}

qnWorld *qnWorld_Create(void)
{
    if (!g_worldManager.pWorlds)
        return nullptr;
    qnWorld *pWorld = (qnWorld *)qnFreeList_Allocate(g_worldManager.pWorlds);
    if (!pWorld)
        return nullptr;
    std::memset(pWorld, 0, sizeof(*pWorld));
    qnEntity_Init(&pWorld->entity, &s_worldClass);
    return pWorld;
}

void qnWorld_Destroy(qnWorld *pWorld)
{
    qnASSERT(pWorld);
    // Each owned part is let go of before it is destroyed, so nothing can reach it twice.
    if (qnNavigationMap *pNavigationMap = pWorld->pNavigationMap)
    {
        pWorld->pNavigationMap = nullptr;
        qnNavigationMap_Destroy(pNavigationMap);
    }
    if (qnCollisionMesh *pCollisionMesh = pWorld->pCollisionMesh)
    {
        pWorld->pCollisionMesh = nullptr;
        qnCollisionMesh_Destroy(pCollisionMesh);
    }
    if (qnMesh *pSkyMesh = pWorld->pSkyMesh)
    {
        pWorld->pSkyMesh = nullptr;
        qnMesh_Destroy(pSkyMesh);
    }
    qnEntity_Release(&pWorld->entity);
    qnFreeList_Free(g_worldManager.pWorlds, pWorld);
}

void qnWorld_RenderTree(qnWorld *pWorld)
{
    qnASSERT(pWorld);
    if (g_worldManager.bTreeOrder)
    {
        qnEntity_RenderTree(&pWorld->entity);
        return;
    }
    qnPlane frustum[qnFrustumPlane_Max];
    qnGraphicsDevice_GetViewFrustum(frustum);
    const qnFixed nearZ = g_graphicsDevice.frustumPlanes[qnFrustumPlane_Near].distance;
    // The leading plain meshes in view, each moved in front of those before it in the tree that
    // lie wholly behind it.
    qnWorldDrawnMesh meshes[qnWORLD_MAX_SORTED_MESHES];
    uint32_t count = 0;
    for (qnEntity *pChild = qnEntity_GetFirstChild(&pWorld->entity); pChild && count < qnWORLD_MAX_SORTED_MESHES;
         pChild = qnEntity_GetNextSibling(pChild))
    {
        if (qnEntity_GetClassId(pChild) != EntityClass_Mesh || qnEntity_GetFirstChild(pChild))
            break;
        const uint32_t flags = qnEntity_GetFlags(pChild);
        if ((flags & (EntityFlag_Hidden | EntityFlag_AlphaSort)) || !(flags & EntityFlag_Cull) || !qnEntity_IsVisible(pChild))
            continue;
        qnWorldDrawnMesh mesh = {pChild, 0, 0};
        qnEntity_GetDistanceRange(pChild, &frustum[qnFrustumPlane_Near], &mesh.nearest, &mesh.farthest);
        uint32_t i = count++;
        for (; i > 0 && qnWorld_IsWhollyBehind(meshes[i - 1], mesh, nearZ); --i)
            meshes[i] = meshes[i - 1];
        meshes[i] = mesh;
    }
    // Drawn, then hidden from the traversal that draws the rest.
    for (uint32_t i = 0; i < count; ++i)
    {
        qnEntity_Render(meshes[i].pEntity);
        qnEntity_SetFlags(meshes[i].pEntity, qnEntity_GetFlags(meshes[i].pEntity) | EntityFlag_Hidden);
    }
    qnEntity_RenderTree(&pWorld->entity);
    for (uint32_t i = 0; i < count; ++i)
        qnEntity_SetFlags(meshes[i].pEntity, qnEntity_GetFlags(meshes[i].pEntity) & ~(uint32_t)EntityFlag_Hidden);
}

void qnWorld_SetFrontToBack(bool bFrontToBack)
{
    g_worldManager.bTreeOrder = !bFrontToBack;
}

void qnWorld_Render(qnWorld *pWorld)
{
    qnASSERT(pWorld);
    qnMesh *pSkyMesh = pWorld->pSkyMesh;
    if (!pSkyMesh)
        return;

    // Centred on the camera, keeping its own orientation: the sky never comes nearer.
    qnMatrix skyMatrix;
    qnMatrix_Identity(&skyMatrix);
    skyMatrix.pos = qnGraphicsDevice_GetCameraMatrix()->pos;
    qnEntity_SetLocalTransformMatrix(&pSkyMesh->entity, &skyMatrix);

    // Its own render operation only: whatever hangs below it is not drawn, and its frustum
    // culling does not apply. It is the background of the blended pass: drawn behind
    // everything, as if first, but only where the level leaves the picture empty.
    qnAlphaSortManager_SetBackground(&pSkyMesh->entity);
}

void qnWorld_SetSkyMesh(qnWorld *pWorld, qnMesh *pSkyMesh)
{
    qnASSERT(pWorld && pSkyMesh);
    pWorld->pSkyMesh = pSkyMesh;
}

qnMesh *qnWorld_GetSkyMesh(const qnWorld *pWorld)
{
    qnASSERT(pWorld);
    return pWorld->pSkyMesh;
}

void qnWorld_SetCollisionMesh(qnWorld *pWorld, qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pWorld && pCollisionMesh);
    pWorld->pCollisionMesh = pCollisionMesh;
}

qnCollisionMesh *qnWorld_GetCollisionMesh(const qnWorld *pWorld)
{
    qnASSERT(pWorld);
    return pWorld->pCollisionMesh;
}

void qnWorld_SetNavigationMap(qnWorld *pWorld, qnNavigationMap *pNavigationMap)
{
    qnASSERT(pWorld && pNavigationMap);
    pWorld->pNavigationMap = pNavigationMap;
}

qnNavigationMap *qnWorld_GetNavigationMap(const qnWorld *pWorld)
{
    qnASSERT(pWorld);
    return pWorld->pNavigationMap;
}

uint32_t qnWorldManager_GetNumberOfWorlds(void)
{
    if (!g_worldManager.pWorlds)
        return 0;
    return qnFreeList_GetNumberOfAllocatedBlocks(g_worldManager.pWorlds);
}
