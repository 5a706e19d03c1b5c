/*
 * Builds, links, checks and draws groups of indexed primitives. A loader creates a group, fills
 * its indices, sets type and material, and then appends it to a geometry's chain. Drawing,
 * counting and destruction walk that chain along pNext and take a null first group as an empty
 * chain. Header and indices share one block, so one free releases both.
 */
#include "qnengine/qnprimgroup.h"

#include "qnengine/qnassert.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmemorymanager.h"

#include <cstring>

// Internal functions

static const uint16_t *qnPrimGroup_GetIndices(const qnPrimGroup *pPrimGroup)
{
    // Adding 1 to the pointer steps over a whole header, not one byte, and so lands on the first
    // index. Fields added to qnPrimGroup move the indices along by themselves.
    return (const uint16_t *)(pPrimGroup + 1);
}

// Operations

qnPrimGroup *qnPrimGroup_Create(uint32_t numberOfVertIndices)
{
    // The count comes from files: a block beyond 32 bits fails instead of wrapping.
    uint64_t size = sizeof(qnPrimGroup) + (uint64_t)numberOfVertIndices * sizeof(uint16_t);
    if (size > UINT32_MAX)
        return nullptr;
    // With 8-byte pointers the header takes 32 bytes, so a group of 6 indices asks for 32 + 12 =
    // 44 bytes.
    qnPrimGroup *pPrimGroup = (qnPrimGroup *)qnMALLOC((uint32_t)size);
    if (!pPrimGroup)
        return nullptr;
    // The zeroes make the material and both links null, which qnPrimGroup_Destroy,
    // qnPrimGroup_SetNext and qnPrimGroup_SetPrev test for. The count is set afterwards, or this
    // would wipe it.
    std::memset(pPrimGroup, 0, (size_t)size);
    pPrimGroup->numberOfVertIndices = numberOfVertIndices;
    return pPrimGroup;
}

void qnPrimGroup_Destroy(qnPrimGroup *pPrimGroup)
{
    qnASSERT(pPrimGroup);
    if (pPrimGroup->pMaterial)
        qnMaterial_Destroy(pPrimGroup->pMaterial);
    qnFREE(pPrimGroup);
}

uint32_t qnPrimGroup_GetNumberOfVertIndices(const qnPrimGroup *pPrimGroup)
{
    qnASSERT(pPrimGroup);
    return pPrimGroup->numberOfVertIndices;
}

uint16_t *qnPrimGroup_GetVertIndices(qnPrimGroup *pPrimGroup)
{
    qnASSERT(pPrimGroup);
    return (uint16_t *)(pPrimGroup + 1);
}

void qnPrimGroup_SetPrimitiveType(qnPrimGroup *pPrimGroup, uint32_t primitiveType)
{
    qnASSERT(pPrimGroup);
    pPrimGroup->primitiveType = primitiveType;
}

uint32_t qnPrimGroup_GetPrimitiveType(const qnPrimGroup *pPrimGroup)
{
    qnASSERT(pPrimGroup);
    return pPrimGroup->primitiveType;
}

void qnPrimGroup_SetMaterial(qnPrimGroup *pPrimGroup, qnMaterial *pMaterial)
{
    qnASSERT(pPrimGroup);
    pPrimGroup->pMaterial = pMaterial;
}

qnMaterial *qnPrimGroup_GetMaterial(const qnPrimGroup *pPrimGroup)
{
    qnASSERT(pPrimGroup);
    return pPrimGroup->pMaterial;
}

void qnPrimGroup_SetNext(qnPrimGroup *pPrimGroup, qnPrimGroup *pNext)
{
    qnASSERT(pPrimGroup && !pPrimGroup->pNext);
    pPrimGroup->pNext = pNext;
}

void qnPrimGroup_SetPrev(qnPrimGroup *pPrimGroup, qnPrimGroup *pPrev)
{
    qnASSERT(pPrimGroup && !pPrimGroup->pPrev);
    pPrimGroup->pPrev = pPrev;
}

qnPrimGroup *qnPrimGroup_GetNext(const qnPrimGroup *pPrimGroup)
{
    qnASSERT(pPrimGroup);
    return pPrimGroup->pNext;
}

qnPrimGroup *qnPrimGroup_GetPrev(const qnPrimGroup *pPrimGroup)
{
    qnASSERT(pPrimGroup);
    return pPrimGroup->pPrev;
}

// The limit is a vertex count: with 4 vertices index 3 passes and index 4 fails. A group without
// indices passes for every limit.
bool qnPrimGroup_AreVertIndicesBelow(const qnPrimGroup *pPrimGroup, uint32_t limit)
{
    qnASSERT(pPrimGroup);
    const uint16_t *pIndices = qnPrimGroup_GetIndices(pPrimGroup);
    for (uint32_t i = 0; i < pPrimGroup->numberOfVertIndices; ++i)
    {
        if (pIndices[i] >= limit)
            return false;
    }
    return true;
}

void qnPrimGroup_AppendToChain(qnPrimGroup **ppFirst, qnPrimGroup **ppLast, qnPrimGroup *pPrimGroup)
{
    qnASSERT(ppFirst && ppLast && pPrimGroup);
    if (*ppLast)
    {
        // The new group must come without a next link of its own, or *ppLast would no longer be
        // the end of the chain.
        qnPrimGroup_SetNext(*ppLast, pPrimGroup);
        qnPrimGroup_SetPrev(pPrimGroup, *ppLast);
    }
    else
    {
        *ppFirst = pPrimGroup;
    }
    *ppLast = pPrimGroup;
}

void qnPrimGroup_DestroyChain(qnPrimGroup *pFirst)
{
    qnPrimGroup *pPrimGroup = pFirst;
    while (pPrimGroup)
    {
        // Fetched before the group is destroyed, because the link lies in the block that is freed.
        qnPrimGroup *pNext = pPrimGroup->pNext;
        qnPrimGroup_Destroy(pPrimGroup);
        pPrimGroup = pNext;
    }
}

uint32_t qnPrimGroup_GetChainLength(const qnPrimGroup *pFirst)
{
    uint32_t length = 0;
    for (const qnPrimGroup *pPrimGroup = pFirst; pPrimGroup; pPrimGroup = pPrimGroup->pNext)
        ++length;
    return length;
}

void qnPrimGroup_DrawChain(const qnPrimGroup *pFirst, const qnVector *pVerts, const qnColour *pVertColours,
                           const qnTextureCoord *pTextureCoords)
{
    // Every group binds its texture again: there is no state caching.
    for (const qnPrimGroup *pPrimGroup = pFirst; pPrimGroup; pPrimGroup = pPrimGroup->pNext)
    {
        // A group without a material sets texture 0, so that the texture of the group drawn before
        // it does not carry over.
        if (pPrimGroup->pMaterial)
            qnMaterial_Apply(pPrimGroup->pMaterial);
        else
            qnGraphicsDevice_SetTexture(0);
        qnGraphicsDevice_DrawPrimitives(pVerts, pVertColours, pTextureCoords, qnPrimGroup_GetIndices(pPrimGroup),
                                        pPrimGroup->numberOfVertIndices, (qnPrimitiveType)pPrimGroup->primitiveType);
    }
}
