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

struct qnWorldManager
{
    qnFreeList *pWorlds;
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
