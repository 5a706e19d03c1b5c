#include "qnengine/qnalphasortmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfreelistdirectory.h"
#include "qnengine/qngraphicsdevice_opengl.h"

// Records

struct qnAlphaSortManager
{
    qnFreeListDirectory *pEntityList;  // blocks hold one entity pointer each, in insertion order
    qnEntity *pBackground;             // drawn first in the pass; null for none
};

// Module globals

static qnAlphaSortManager g_alphaSortManager;

// Operations

bool qnAlphaSortManager_Init(void)
{
    g_alphaSortManager.pEntityList = qnFreeListDirectory_Create(sizeof(qnEntity *), qnALPHASORT_MAX_ENTITIES);
    return g_alphaSortManager.pEntityList != nullptr;
}

void qnAlphaSortManager_Shutdown(void)
{
    if (g_alphaSortManager.pEntityList)
        qnFreeListDirectory_Destroy(g_alphaSortManager.pEntityList);
    g_alphaSortManager.pEntityList = nullptr;
}

void qnAlphaSortManager_Add(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    if (!g_alphaSortManager.pEntityList)
        return;
    qnEntity **ppEntry = (qnEntity **)qnFreeListDirectory_Allocate(g_alphaSortManager.pEntityList);
    if (ppEntry)
        *ppEntry = pEntity;
}

void qnAlphaSortManager_Remove(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    if (g_alphaSortManager.pBackground == pEntity)
        g_alphaSortManager.pBackground = nullptr;
    if (!g_alphaSortManager.pEntityList)
        return;
    // The entry stays taken until the list is emptied: the pass may be walking it.
    for (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_alphaSortManager.pEntityList); pLink;
         pLink = pLink->pNext)
    {
        qnEntity **ppEntry = (qnEntity **)pLink->pBlock;
        if (*ppEntry == pEntity)
            *ppEntry = nullptr;
    }
}

void qnAlphaSortManager_SetBackground(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    g_alphaSortManager.pBackground = pEntity;
}

void qnAlphaSortManager_Render(void)
{
    // Every fragment of the background lies at the far end, where only the cleared depth
    // passes the test (less or equal): it shows exactly where nothing was drawn, and a blended
    // entity drawn next blends with it as with a background drawn first.
    if (qnEntity *pBackground = g_alphaSortManager.pBackground)
    {
        g_alphaSortManager.pBackground = nullptr;
        qnGraphicsDevice_SetDepthRange(qnFIXED_ONE, qnFIXED_ONE);
        qnGraphicsDevice_SetDepthMask(0);
        qnEntity_Render(pBackground);
        qnGraphicsDevice_SetDepthMask(1);
        qnGraphicsDevice_SetDepthRange(0, qnFIXED_ONE);
    }
    if (!g_alphaSortManager.pEntityList)
        return;
    qnGraphicsDevice_Enable(qnRenderState_Blend);
    qnGraphicsDevice_SetDepthMask(0);
    qnGraphicsDevice_SetBlendFunc(qnBlendFactor_SrcAlpha, qnBlendFactor_OneMinusSrcAlpha);
    // No entry is released during the pass, so a link stays valid across a
    // render operation even when that operation destroys its entity (Remove
    // only clears entries).
    for (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_alphaSortManager.pEntityList); pLink;
         pLink = pLink->pNext)
    {
        qnEntity *pEntity = *(qnEntity **)pLink->pBlock;
        if (pEntity)
            qnEntity_Render(pEntity);
    }
    qnGraphicsDevice_SetDepthMask(1);
    qnGraphicsDevice_Disable(qnRenderState_Blend);
    qnAlphaSortManager_Clear();
}

void qnAlphaSortManager_Clear(void)
{
    g_alphaSortManager.pBackground = nullptr;
    if (g_alphaSortManager.pEntityList)
        qnFreeListDirectory_Reset(g_alphaSortManager.pEntityList);
}

uint32_t qnAlphaSortManager_GetNumberOfEntities(void)
{
    if (!g_alphaSortManager.pEntityList)
        return 0;
    return qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_alphaSortManager.pEntityList);
}
