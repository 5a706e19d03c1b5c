#include "qnengine/qnactormanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelistdirectory.h"

#include <cstring>

// Constants

// The creation block starts with the actor's local matrix: twelve 32-bit
// little-endian values, rows right, up, at, pos.
#define ACTOR_MATRIX_BYTES 48
static_assert(sizeof(qnMatrix) == ACTOR_MATRIX_BYTES);

// Records

struct qnActorManager
{
    qnFreeListDirectory *pClasses;  // blocks hold one class pointer each, in registration order
    qnFreeListDirectory *pActors;   // blocks of qnACTOR_BLOCK_SIZE, live actors in creation order
};

// Module globals

static qnActorManager g_actorManager;

// Internal functions

static void qnActor_DestroyEntity(qnEntity *pEntity)
{
    qnActor_Destroy((qnActor *)pEntity);
}

// The entity callbacks hand the class its actor; they are installed only for
// the operations a class has, so a class without one costs the traversal nothing.
static void qnActor_UpdateEntity(qnEntity *pEntity)
{
    qnActor *pActor = (qnActor *)pEntity;
    pActor->pActorClass->pUpdate(pActor);
}

static void qnActor_RenderEntity(qnEntity *pEntity)
{
    qnActor *pActor = (qnActor *)pEntity;
    pActor->pActorClass->pRender(pActor);
}

static constexpr qnEntityClass s_actorEntityClass = {EntityClass_Actor, qnActor_DestroyEntity, nullptr, nullptr};

static int32_t qnActor_ReadInt32(const uint8_t *pBytes)
{
    return (int32_t)((uint32_t)pBytes[0] | (uint32_t)pBytes[1] << 8 | (uint32_t)pBytes[2] << 16 |
                     (uint32_t)pBytes[3] << 24);
}

static void qnActor_ReadMatrix(const uint8_t *pBytes, qnMatrix *pMatrix)
{
    qnVector *rows[4] = {&pMatrix->right, &pMatrix->up, &pMatrix->at, &pMatrix->pos};
    for (qnVector *pRow : rows)
    {
        pRow->x = qnActor_ReadInt32(pBytes);
        pRow->y = qnActor_ReadInt32(pBytes + 4);
        pRow->z = qnActor_ReadInt32(pBytes + 8);
        pBytes += 12;
    }
}

// Class names may come from a 32-byte field of a file with no terminator, so
// the comparison never reads past the field. Registered names end within it,
// so this agrees with a comparison of whole strings.
static bool qnActor_NameEquals(const char *pClassName, const char *pName)
{
    for (int i = 0; i < qnNAME_LENGTH; ++i)
    {
        char a = pClassName[i];
        char b = pName[i];
        if (a >= 'a' && a <= 'z')
            a = (char)(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = (char)(b - 'a' + 'A');
        if (a != b)
            return false;
        if (!a)
            return true;
    }
    return true;
}

static const qnActorClass *qnActorManager_FindActorClass(const char *pClassName)
{
    for (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_actorManager.pClasses); pLink;
         pLink = pLink->pNext)
    {
        const qnActorClass *pActorClass = *(const qnActorClass **)pLink->pBlock;
        if (qnActor_NameEquals(pActorClass->name, pClassName))
            return pActorClass;
    }
    return nullptr;
}

// Operations

bool qnActorManager_Init(void)
{
    g_actorManager.pClasses = qnFreeListDirectory_Create(sizeof(const qnActorClass *), qnACTOR_MAX_CLASSES);
    if (!g_actorManager.pClasses)
        return false;
    g_actorManager.pActors = qnFreeListDirectory_Create(qnACTOR_BLOCK_SIZE, qnACTOR_MAX_ACTORS);
    return g_actorManager.pActors != nullptr;
}

void qnActorManager_Shutdown(void)
{
    if (g_actorManager.pActors)
    {
        qnActorManager_DestroyAllActors();
        qnFreeListDirectory_Destroy(g_actorManager.pActors);
        g_actorManager.pActors = nullptr;
    }
    if (g_actorManager.pClasses)
    {
        qnFreeListDirectory_Destroy(g_actorManager.pClasses);
        g_actorManager.pClasses = nullptr;
    }
}

void qnActorManager_DestroyAllActors(void)
{
    if (!g_actorManager.pActors)
        return;
    // Always the oldest live actor: destroying one takes the actors below it
    // in the tree with it, so a next link read beforehand could already be free.
    while (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_actorManager.pActors))
        qnActor_Destroy((qnActor *)pLink->pBlock);
    qnFreeListDirectory_Reset(g_actorManager.pActors);
}

bool qnActorManager_RegisterActorClass(const qnActorClass *pActorClass)
{
    qnASSERT(pActorClass);
    if (!g_actorManager.pClasses || pActorClass->size > qnACTOR_BLOCK_SIZE)
        return false;
    const qnActorClass **ppEntry = (const qnActorClass **)qnFreeListDirectory_Allocate(g_actorManager.pClasses);
    if (!ppEntry)
        return false;
    *ppEntry = pActorClass;
    return true;
}

qnActor *qnActor_Create(const char *pName, const char *pClassName, const void *pCreationBlock)
{
    qnASSERT(pName && pClassName);
    if (!g_actorManager.pActors)
        return nullptr;
    const qnActorClass *pActorClass = qnActorManager_FindActorClass(pClassName);
    if (!pActorClass)
        return nullptr;
    qnActor *pActor = (qnActor *)qnFreeListDirectory_Allocate(g_actorManager.pActors);
    if (!pActor)
        return nullptr;

    // The whole block, so that the class's own fields start at zero.
    std::memset(pActor, 0, qnACTOR_BLOCK_SIZE);
    qnEntity_Init(&pActor->entity, &s_actorEntityClass);
    qnEntity_SetName(&pActor->entity, pName);
    qnEntity_SetUpdateCallback(&pActor->entity, pActorClass->pUpdate ? qnActor_UpdateEntity : nullptr);
    qnEntity_SetRenderCallback(&pActor->entity, pActorClass->pRender ? qnActor_RenderEntity : nullptr);
    pActor->pActorClass = pActorClass;

    if (pCreationBlock)
    {
        qnMatrix matrix;
        qnActor_ReadMatrix((const uint8_t *)pCreationBlock, &matrix);
        qnEntity_SetLocalTransformMatrix(&pActor->entity, &matrix);
    }
    if (pActorClass->pCreate && !pActorClass->pCreate(pActor, pCreationBlock))
    {
        qnActor_Destroy(pActor);
        return nullptr;
    }
    return pActor;
}

void qnActor_Destroy(qnActor *pActor)
{
    qnASSERT(pActor);
    if (pActor->pActorClass->pDestroy)
        pActor->pActorClass->pDestroy(pActor);
    qnEntity_Release(&pActor->entity);
    qnFreeListDirectory_Free(g_actorManager.pActors, pActor);
}

int32_t qnActor_SendMessage(qnActor *pActor, int32_t message, intptr_t parameter)
{
    qnASSERT(pActor);
    if (!pActor->pActorClass->pMessage)
        return 0;
    return pActor->pActorClass->pMessage(pActor, message, parameter);
}

const qnActorClass *qnActor_GetActorClass(const qnActor *pActor)
{
    qnASSERT(pActor);
    return pActor->pActorClass;
}

uint32_t qnActorManager_GetNumberOfActors(void)
{
    if (!g_actorManager.pActors)
        return 0;
    return qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_actorManager.pActors);
}

qnActor *qnActorManager_GetNextActor(const qnActor *pActor)
{
    if (!g_actorManager.pActors)
        return nullptr;
    const qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_actorManager.pActors);
    if (pActor)
    {
        // A block's link travels with it: link i is found by block i's index.
        const uint32_t index = qnFreeListDirectory_GetBlockIndex(g_actorManager.pActors, pActor);
        pLink = ((const qnFreeListLink *)qnFreeList_GetBlock(g_actorManager.pActors->pLinkList, index))->pNext;
    }
    return pLink ? (qnActor *)pLink->pBlock : nullptr;
}

uint32_t qnActorManager_GetNumberOfActorClasses(void)
{
    if (!g_actorManager.pClasses)
        return 0;
    return qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_actorManager.pClasses);
}
