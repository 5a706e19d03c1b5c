/*
 * Keeps a fixed pool of sprites and a per-frame queue of requests to draw them. Drawing a sprite
 * only adds an entry to the queue; qnSpriteManager_Render later turns the entries into textured
 * quads, back layers first, and empties the queue. The pool and the queue live in one global
 * record, so qnSpriteManager_Init must succeed before a sprite is created. An entry points at its
 * sprite rather than copying it, so what is drawn follows the sprite's state at render time.
 */
#include "qnengine/qnspritemanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qnmath.h"
#include "qnengine/qntexturemanager.h"

#include <cstring>

// Records

struct qnSpriteQueueEntry
{
    // Not owned, and read again by qnSpriteManager_Render, so the sprite must stay alive until
    // then. One sprite queued twice in a frame with different source positions shows the later
    // position in both places.
    qnSprite *pSprite;
    qnFixed x, y;
    int32_t layer;
    int32_t bTinted;          // drawn in tint rather than the sprite's own colour
    qnColour tint;
    qnFixed scale;            // over the sprite's own, from (x, y)
};

struct qnSpriteManager
{
    qnFreeList *pSpritePool;
    qnSpriteQueueEntry queue[qnSPRITE_QUEUE_LENGTH];
    uint32_t numberOfQueueEntries;
};

// Module globals

static qnSpriteManager g_spriteManager;

// Internal functions

static void qnSpriteManager_DestroyCallback(void *pBlock)
{
    // Gives back the very block the pool walk is visiting, so qnFreeList_ForEachAllocated has to
    // allow that.
    qnSprite_Destroy((qnSprite *)pBlock);
}

static void qnSpriteManager_DrawSprite(const qnSprite *pSprite, qnFixed x, qnFixed y, qnColour colour, qnFixed scale)
{
    // The cut-out size serves twice: scaled, it gives the rectangle on screen; unscaled, the span
    // of texels taken from the texture.
    const qnFixed w = pSprite->width, h = pSprite->height;
    const qnFixed scaleX = qnFixed_Mul(pSprite->scaleX, scale), scaleY = qnFixed_Mul(pSprite->scaleY, scale);
    qnFixed x0 = x, y0 = y;
    // Moves the corner by half the size lost or gained, so the centre stays put. A width of 64 at
    // scale 0.5 shifts x by 16 and covers x+16 to x+48; at scale 2.0 it shifts by -32 and covers
    // x-32 to x+96. Both are centred on x+32. The scale here already includes the entry's own.
    if (pSprite->flags & SpriteFlag_Centred)
    {
        x0 = x + (qnFixed_Mul(qnFIXED_ONE - scaleX, w) >> 1);
        y0 = y + (qnFixed_Mul(qnFIXED_ONE - scaleY, h) >> 1);
    }
    const qnFixed x1 = x0 + qnFixed_Mul(scaleX, w);
    const qnFixed y1 = y0 + qnFixed_Mul(scaleY, h);
    // Strip order: top left, top right, bottom left, bottom right. The screen's y runs up while
    // the source position counts from the top, so the y1 corners take t0.
    const qnVector verts[4] = {{x0, y1, 0}, {x1, y1, 0}, {x0, y0, 0}, {x1, y0, 0}};
    const qnColour colours[4] = {colour, colour, colour, colour};

    const qnTextureInterface *pTexture = pSprite->pTexture;
    qnFixed inverseWidth = qnMath_Reciprocal(qnFixed_FromInt(pTexture->width));
    qnFixed inverseHeight = qnMath_Reciprocal(qnFixed_FromInt(pTexture->height));
    // Texels become fractions of the texture: a cut-out 32 wide from texel 64 of a 256-wide
    // texture spans 0.25 to 0.375.
    qnFixed u0 = qnFixed_Mul(pSprite->sourceX, inverseWidth);
    qnFixed u1 = u0 + qnFixed_Mul(w, inverseWidth);
    qnFixed t0 = qnFixed_Mul(pSprite->sourceY, inverseHeight);
    qnFixed t1 = t0 + qnFixed_Mul(h, inverseHeight);
    // Swapping the ends of the span mirrors the picture without moving the rectangle.
    if (pSprite->flags & SpriteFlag_FlipU)
    {
        qnFixed swap = u0;
        u0 = u1;
        u1 = swap;
    }
    if (pSprite->flags & SpriteFlag_FlipV)
    {
        qnFixed swap = t0;
        t0 = t1;
        t1 = swap;
    }
    const qnTextureCoord uvs[4] = {{u0, t0}, {u1, t0}, {u0, t1}, {u1, t1}};
    static const uint16_t indices[4] = {0, 1, 2, 3};

    qnTexture_Bind(pSprite->pTexture);
    if (pSprite->flags & SpriteFlag_Blend)
    {
        qnGraphicsDevice_Enable(qnRenderState_Blend);
        qnGraphicsDevice_SetAlphaFunc(qnCompareFunc_Greater, 6553);
        qnGraphicsDevice_Disable(qnRenderState_DepthTest);
        qnGraphicsDevice_SetBlendFunc((qnBlendFactor)pSprite->srcBlend, (qnBlendFactor)pSprite->destBlend);
    }
    qnGraphicsDevice_DrawPrimitives(verts, colours, uvs, indices, 4, qnPrimitiveType_TriangleStrip);
    // Depth testing ends up on and blending off whatever they were before, so the next unblended
    // sprite does not inherit this one's blending.
    if (pSprite->flags & SpriteFlag_Blend)
    {
        qnGraphicsDevice_Enable(qnRenderState_DepthTest);
        qnGraphicsDevice_Disable(qnRenderState_Blend);
    }
}

// Operations

bool qnSpriteManager_Init(void)
{
    std::memset(&g_spriteManager, 0, sizeof(g_spriteManager));
    g_spriteManager.pSpritePool = qnFreeList_Create(sizeof(qnSprite), qnSPRITE_MAX_SPRITES);
    return g_spriteManager.pSpritePool != nullptr;
}

void qnSpriteManager_Shutdown(void)
{
    // The pool is null after a failed start or an earlier shutdown; then there is nothing to
    // destroy.
    if (g_spriteManager.pSpritePool)
    {
        qnFreeList_ForEachAllocated(g_spriteManager.pSpritePool, qnSpriteManager_DestroyCallback);
        qnFreeList_Destroy(g_spriteManager.pSpritePool);
    }
    std::memset(&g_spriteManager, 0, sizeof(g_spriteManager));
}

void qnSpriteManager_Render(void)
{
    // One pass over the queue per layer, so sprites in the same layer keep the order they were
    // queued in and later ones land on top.
    for (int32_t layer = qnSPRITE_LAYER_BACK; layer >= qnSPRITE_LAYER_FRONT; --layer)
    {
        for (uint32_t i = 0; i < g_spriteManager.numberOfQueueEntries; ++i)
        {
            const qnSpriteQueueEntry &entry = g_spriteManager.queue[i];
            if (entry.layer == layer)
                qnSpriteManager_DrawSprite(entry.pSprite, entry.x, entry.y,
                                           entry.bTinted ? entry.tint : entry.pSprite->colour, entry.scale);
        }
    }
    g_spriteManager.numberOfQueueEntries = 0;
}

uint32_t qnSpriteManager_GetNumberOfSprites(void)
{
    return g_spriteManager.pSpritePool ? qnFreeList_GetNumberOfAllocatedBlocks(g_spriteManager.pSpritePool) : 0;
}

uint32_t qnSpriteManager_GetNumberOfQueued(void)
{
    return g_spriteManager.numberOfQueueEntries;
}

// Entries are indexed in queueing order, not drawing order. When the index is past the end, the
// outputs are left untouched.
bool qnSpriteManager_GetQueued(uint32_t index, qnSprite **ppSprite, qnFixed *pX, qnFixed *pY, int32_t *pLayer)
{
    qnASSERT(ppSprite && pX && pY && pLayer);
    if (index >= g_spriteManager.numberOfQueueEntries)
        return false;
    const qnSpriteQueueEntry &entry = g_spriteManager.queue[index];
    *ppSprite = entry.pSprite;
    *pX = entry.x;
    *pY = entry.y;
    *pLayer = entry.layer;
    return true;
}

qnSprite *qnSprite_Create(const char *pFileName)
{
    qnSprite *pSprite = (qnSprite *)qnFreeList_Allocate(g_spriteManager.pSpritePool);
    if (!pSprite)
        return nullptr;
    // Clearing leaves the source position at the texture's top-left texel and no flags set, so the
    // blend factors below have no effect until SpriteFlag_Blend is set.
    std::memset(pSprite, 0, sizeof(*pSprite));
    pSprite->pTexture = qnTextureManager_Load(pFileName);
    if (!pSprite->pTexture)
    {
        qnFreeList_Free(g_spriteManager.pSpritePool, pSprite);
        return nullptr;
    }
    pSprite->width = qnFixed_FromInt(pSprite->pTexture->width);
    pSprite->height = qnFixed_FromInt(pSprite->pTexture->height);
    pSprite->scaleX = qnFIXED_ONE;
    pSprite->scaleY = qnFIXED_ONE;
    pSprite->colour = qnColour_Make(255, 255, 255, 255);
    pSprite->srcBlend = qnBlendFactor_SrcAlpha;
    pSprite->destBlend = qnBlendFactor_OneMinusSrcAlpha;
    return pSprite;
}

void qnSprite_Destroy(qnSprite *pSprite)
{
    qnASSERT(pSprite);
    if (pSprite->pTexture)
        qnTexture_Release(pSprite->pTexture);
    qnFreeList_Free(g_spriteManager.pSpritePool, pSprite);
}

// The scale is kept, so the size on screen changes along with the cut-out.
void qnSprite_SetSize(qnSprite *pSprite, qnFixed width, qnFixed height)
{
    qnASSERT(pSprite);
    pSprite->width = width;
    pSprite->height = height;
}

void qnSprite_SetSourcePosition(qnSprite *pSprite, qnFixed x, qnFixed y)
{
    qnASSERT(pSprite);
    pSprite->sourceX = x;
    pSprite->sourceY = y;
}

void qnSprite_SetScale(qnSprite *pSprite, qnFixed x, qnFixed y)
{
    qnASSERT(pSprite);
    pSprite->scaleX = x;
    pSprite->scaleY = y;
}

void qnSprite_SetColour(qnSprite *pSprite, qnColour colour)
{
    qnASSERT(pSprite);
    pSprite->colour = colour;
}

void qnSprite_SetBlendFunc(qnSprite *pSprite, int32_t sourceFactor, int32_t destinationFactor)
{
    qnASSERT(pSprite);
    pSprite->srcBlend = sourceFactor;
    pSprite->destBlend = destinationFactor;
}

// Replaces the whole set; to add one flag, combine it with qnSprite_GetFlags.
void qnSprite_SetFlags(qnSprite *pSprite, int32_t flags)
{
    qnASSERT(pSprite);
    pSprite->flags = flags;
}

int32_t qnSprite_GetFlags(const qnSprite *pSprite)
{
    qnASSERT(pSprite);
    return pSprite->flags;
}

// Works from the current cut-out, so call it after qnSprite_SetSize: a cut-out 64 wide shown 160
// wide gets a scale of 2.5.
void qnSprite_SetDisplaySize(qnSprite *pSprite, qnFixed width, qnFixed height)
{
    qnASSERT(pSprite);
    pSprite->scaleX = qnFixed_Mul(width, qnMath_Reciprocal(pSprite->width));
    pSprite->scaleY = qnFixed_Mul(height, qnMath_Reciprocal(pSprite->height));
}

static bool qnSpriteManager_Queue(qnSprite *pSprite, qnFixed x, qnFixed y, int32_t layer, bool bTinted, qnColour tint,
                                  qnFixed scale)
{
    if (g_spriteManager.numberOfQueueEntries >= qnSPRITE_QUEUE_LENGTH)
        return false;
    // qnSpriteManager_Render visits just the layers from front to back, so an entry outside them
    // would never be drawn. Layer 0 becomes 1 and layer 15 becomes 10.
    if (layer < qnSPRITE_LAYER_FRONT)
        layer = qnSPRITE_LAYER_FRONT;
    if (layer > qnSPRITE_LAYER_BACK)
        layer = qnSPRITE_LAYER_BACK;
    g_spriteManager.queue[g_spriteManager.numberOfQueueEntries++] = {pSprite, x, y, layer, bTinted, tint, scale};
    return true;
}

bool qnSprite_Draw(qnSprite *pSprite, qnFixed x, qnFixed y, int32_t layer)
{
    qnASSERT(pSprite);
    // The colour passed here is a filler: with bTinted false, rendering reads the sprite's colour
    // afresh.
    return qnSpriteManager_Queue(pSprite, x, y, layer, false, pSprite->colour, qnFIXED_ONE);
}

bool qnSprite_DrawTinted(qnSprite *pSprite, qnFixed x, qnFixed y, int32_t layer, qnColour tint, qnFixed scale)
{
    qnASSERT(pSprite);
    return qnSpriteManager_Queue(pSprite, x, y, layer, true, tint, scale);
}
