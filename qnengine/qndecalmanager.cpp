/*
 * Keeps a fixed-size pool of decals, each a textured, tinted quad built around an entity. Creation
 * takes a block from the pool, starts the entity and loads a texture; the entity class then routes
 * destruction and drawing back here through callbacks. Ageing is part of drawing, so a decal that
 * is not rendered neither counts down nor fades, and one that has faded out destroys itself at the
 * end of its own render. The pool must be started before decals can be created.
 */
#include "qnengine/qndecalmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qntexturemanager.h"

#include <cstring>

// Constants

// A blend factor this small moves every non-zero channel down by exactly one.
#define DECAL_FADE_STEP 100

// Records

struct qnDecalManager
{
    qnFreeList *pDecalList;
};

// Module globals

static qnDecalManager g_decalManager;

// Internal functions

static void qnDecal_DestroyEntity(qnEntity *pEntity)
{
    // The cast holds only while the entity sits at the very start of qnDecal.
    qnDecal_Destroy((qnDecal *)pEntity);
}

static void qnDecal_RenderEntity(qnEntity *pEntity)
{
    qnDecal_Render((qnDecal *)pEntity);
}

static void qnDecal_DestroyBlock(void *pBlock)
{
    qnDecal_Destroy((qnDecal *)pBlock);
}

static constexpr qnEntityClass s_decalClass = {EntityClass_Decal, qnDecal_DestroyEntity, nullptr, qnDecal_RenderEntity};

// Operations

bool qnDecalManager_Init(void)
{
    // With the list pointer cleared first, a failed pool creation leaves the manager in its
    // not-started state.
    std::memset(&g_decalManager, 0, sizeof(g_decalManager));
    g_decalManager.pDecalList = qnFreeList_Create(sizeof(qnDecal), qnDECAL_MAX_DECALS);
    return g_decalManager.pDecalList != nullptr;
}

void qnDecalManager_Shutdown(void)
{
    if (g_decalManager.pDecalList)
    {
        // Decals go before the pool, since destroying one releases its texture and hands its block
        // back to the list.
        qnDecalManager_DestroyAllDecals();
        qnFreeList_Destroy(g_decalManager.pDecalList);
    }
    // Null marks the manager as stopped: later creates return null and the count reads 0.
    g_decalManager.pDecalList = nullptr;
}

void qnDecalManager_DestroyAllDecals(void)
{
    if (!g_decalManager.pDecalList)
        return;
    // The walk checks each block afresh, so decals destroyed with an earlier one's subtree are passed over.
    qnFreeList_ForEachAllocated(g_decalManager.pDecalList, qnDecal_DestroyBlock);
    qnFreeList_Reset(g_decalManager.pDecalList);
}

uint32_t qnDecalManager_GetNumberOfDecals(void)
{
    if (!g_decalManager.pDecalList)
        return 0;
    return qnFreeList_GetNumberOfAllocatedBlocks(g_decalManager.pDecalList);
}

qnDecal *qnDecal_Create(const char *pTextureFileName)
{
    qnASSERT(pTextureFileName);
    if (!g_decalManager.pDecalList)
        return nullptr;
    qnDecal *pDecal = (qnDecal *)qnFreeList_Allocate(g_decalManager.pDecalList);
    if (!pDecal)
        return nullptr;
    // Clearing also sets life to 0, which means the decal stays until something destroys it.
    std::memset(pDecal, 0, sizeof(*pDecal));
    qnEntity_Init(&pDecal->entity, &s_decalClass);
    pDecal->pTexture = qnTextureManager_Load(pTextureFileName);
    if (!pDecal->pTexture)
    {
        // Full destruction works here because the entity is already initialised and the null
        // texture is skipped.
        qnDecal_Destroy(pDecal);
        return nullptr;
    }
    pDecal->halfWidth = qnFIXED_ONE;
    pDecal->halfHeight = qnFIXED_ONE;
    pDecal->colour = qnColour_Make(255, 255, 255, 255);
    pDecal->srcBlend = qnBlendFactor_SrcAlpha;
    pDecal->destBlend = qnBlendFactor_OneMinusSrcAlpha;
    pDecal->entity.flags |= EntityFlag_AlphaSort;
    return pDecal;
}

void qnDecal_Destroy(qnDecal *pDecal)
{
    qnASSERT(pDecal);
    if (pDecal->pTexture)
        qnTexture_Release(pDecal->pTexture);
    pDecal->pTexture = nullptr;
    // Running traversals and the blended pass forget the decal here, before its block is returned.
    qnEntity_Release(&pDecal->entity);
    qnFreeList_Free(g_decalManager.pDecalList, pDecal);
}

void qnDecal_SetSize(qnDecal *pDecal, qnFixed width, qnFixed height)
{
    qnASSERT(pDecal);
    // Halves are stored because the quad is centred on its origin; an odd raw width loses its
    // lowest bit, so 3 becomes a half of 1.
    pDecal->halfWidth = width >> 1;
    pDecal->halfHeight = height >> 1;
}

void qnDecal_SetColour(qnDecal *pDecal, qnColour colour)
{
    qnASSERT(pDecal);
    pDecal->colour = colour;
}

void qnDecal_SetBlend(qnDecal *pDecal, uint32_t srcBlend, uint32_t destBlend)
{
    qnASSERT(pDecal);
    pDecal->srcBlend = srcBlend;
    pDecal->destBlend = destBlend;
}

void qnDecal_SetLife(qnDecal *pDecal, int16_t life)
{
    qnASSERT(pDecal);
    // Positive counts down by frame time, 0 never expires, and negative starts fading at the next
    // render.
    pDecal->life = life;
}

void qnDecal_SetFlags(qnDecal *pDecal, uint16_t flags)
{
    qnASSERT(pDecal);
    pDecal->flags = flags;
}

// May destroy the decal, so a caller must not use the pointer afterwards.
void qnDecal_Render(qnDecal *pDecal)
{
    qnASSERT(pDecal);
    const qnFixed w = pDecal->halfWidth, h = pDecal->halfHeight;
    // Strip order: the triangles are corners 0, 1, 2 and 1, 2, 3.
    const qnVector verts[4] = {{-w, h, 0}, {w, h, 0}, {-w, -h, 0}, {w, -h, 0}};
    const qnColour colours[4] = {pDecal->colour, pDecal->colour, pDecal->colour, pDecal->colour};
    static constexpr qnTextureCoord s_textureCoords[4] = {{0, 0}, {qnFIXED_ONE, 0}, {0, qnFIXED_ONE},
                                                          {qnFIXED_ONE, qnFIXED_ONE}};
    static constexpr uint16_t s_vertIndices[4] = {0, 1, 2, 3};

    if (pDecal->flags & DecalFlag_Billboard)
    {
        // Square to the screen at the decal's place; its own rotation and scale are not used.
        qnMatrix billboardMatrix = *qnGraphicsDevice_GetCameraMatrix();
        billboardMatrix.pos = pDecal->entity.modellingMatrix.pos;
        qnGraphicsDevice_SetModellingMatrix(&billboardMatrix);
    }
    else
    {
        qnGraphicsDevice_SetModellingMatrix(&pDecal->entity.modellingMatrix);
    }
    qnTexture_Bind(pDecal->pTexture);
    qnGraphicsDevice_SetBlendFunc((qnBlendFactor)pDecal->srcBlend, (qnBlendFactor)pDecal->destBlend);
    qnGraphicsDevice_DrawPrimitives(verts, colours, s_textureCoords, s_vertIndices, 4, qnPrimitiveType_TriangleStrip);

    if (pDecal->life > 0)
    {
        // With a life of 20 and frames of 16, it goes to 4, then -12, which is stored as -1;
        // stopping at exactly 0 would make the decal permanent.
        pDecal->life = (int16_t)(pDecal->life - (int16_t)qnEngine_GetFrameTime());
        if (pDecal->life <= 0)
            pDecal->life = -1;
    }
    else if (pDecal->life < 0)
    {
        // All four channels head for zero, so the decal lasts until its largest one gets there.
        // The new colour shows from the next render, as this one is already drawn.
        qnColour colour = qnColour_Lerp(pDecal->colour, qnColour_Make(0, 0, 0, 0), DECAL_FADE_STEP);
        pDecal->colour = colour;
        // Last thing: nothing of the decal may be touched once it is gone.
        if ((colour.r | colour.g | colour.b | colour.a) == 0)
            qnDecal_Destroy(pDecal);
    }
}
