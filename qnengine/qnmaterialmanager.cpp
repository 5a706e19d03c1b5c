/*
 * Hands out materials from a fixed-size pool, each owning at most one texture handle. Creating
 * takes a block, setting stores a handle in it, applying turns that handle into the current
 * texture state, and destroying gives back both handle and block. The pool pointer is the shared
 * state: it is null before initialisation and after shutdown, and creating, counting and releasing
 * all materials check it first.
 */
#include "qnengine/qnmaterialmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qntexturemanager.h"

#include <cstdio>

// Records

struct qnMaterialManager
{
    qnFreeList *pMaterials;
};

// Module globals

static qnMaterialManager g_materialManager;

// Internal functions

static void qnMaterial_DestroyBlock(void *pBlock)
{
    qnMaterial_Destroy((qnMaterial *)pBlock);
}

// Operations

bool qnMaterialManager_Init(void)
{
    g_materialManager.pMaterials = qnFreeList_Create(sizeof(qnMaterial), qnMATERIAL_MAX_MATERIALS);
    return g_materialManager.pMaterials != nullptr;
}

void qnMaterialManager_Shutdown(void)
{
    if (!g_materialManager.pMaterials)
        return;
    // Materials go before the pool, because the handles to release are read out of its blocks.
    qnMaterialManager_ReleaseAll();
    qnFreeList_Destroy(g_materialManager.pMaterials);
    g_materialManager.pMaterials = nullptr;
}

void qnMaterialManager_ReleaseAll(void)
{
    if (g_materialManager.pMaterials)
        qnFreeList_ForEachAllocated(g_materialManager.pMaterials, qnMaterial_DestroyBlock);
}

uint32_t qnMaterialManager_GetNumberOfMaterials(void)
{
    if (!g_materialManager.pMaterials)
        return 0;
    return qnFreeList_GetNumberOfAllocatedBlocks(g_materialManager.pMaterials);
}

qnMaterial *qnMaterial_Create(void)
{
    qnMaterial *pMaterial =
        g_materialManager.pMaterials ? (qnMaterial *)qnFreeList_Allocate(g_materialManager.pMaterials) : nullptr;
    if (!pMaterial)
    {
        std::printf("\nqnMaterial_Create:\n\nUnable to create new material.\n");
        return nullptr;
    }
    // Cleared here because destroying and applying both test the handle, and a fresh block is not
    // relied on to be zero.
    pMaterial->pTexture = nullptr;
    return pMaterial;
}

void qnMaterial_Destroy(qnMaterial *pMaterial)
{
    qnASSERT(pMaterial);
    if (pMaterial->pTexture)
        qnTexture_Release(pMaterial->pTexture);
    pMaterial->pTexture = nullptr;
    qnFreeList_Free(g_materialManager.pMaterials, pMaterial);
}

void qnMaterial_SetTexture(qnMaterial *pMaterial, qnTextureInterface *pTexture)
{
    qnASSERT(pMaterial);
    pMaterial->pTexture = pTexture;
}

qnTextureInterface *qnMaterial_GetTexture(const qnMaterial *pMaterial)
{
    qnASSERT(pMaterial);
    return pMaterial->pTexture;
}

qnMaterial *qnMaterial_Copy(const qnMaterial *pMaterial)
{
    qnASSERT(pMaterial);
    qnMaterial *pCopy = qnMaterial_Create();
    // An untextured source needs nothing more, as the new record already has a null handle.
    if (!pCopy || !pMaterial->pTexture)
        return pCopy;
    // A plain texture gains a reference; an animated one is duplicated, so
    // that the copy runs its own animation. The duplicate may fail.
    pCopy->pTexture = qnTexture_Copy(pMaterial->pTexture);
    if (!pCopy->pTexture)
    {
        // The handle is still null, so this returns the record without releasing a texture.
        qnMaterial_Destroy(pCopy);
        return nullptr;
    }
    return pCopy;
}

void qnMaterial_Apply(const qnMaterial *pMaterial)
{
    qnASSERT(pMaterial);
    // Without the else branch an untextured material would be drawn with whatever texture was
    // bound before it.
    if (pMaterial->pTexture)
        qnTexture_Bind(pMaterial->pTexture);
    else
        qnGraphicsDevice_SetTexture(0);
}
