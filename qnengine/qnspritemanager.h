// Sprites: textured rectangles on the 320 by 240 virtual screen (origin
// bottom-left, y up), queued during the frame and drawn once, back layer first.
#pragma once

#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qntypes.h"

#define qnSPRITE_MAX_SPRITES 1024
#define qnSPRITE_QUEUE_LENGTH 256
#define qnSPRITE_LAYER_FRONT 1
#define qnSPRITE_LAYER_BACK 10

struct qnTextureInterface;

enum qnSpriteFlag : int32_t
{
    SpriteFlag_FlipU = 1,     // mirror horizontally
    SpriteFlag_FlipV = 2,     // mirror vertically
    SpriteFlag_Centred = 4,   // scale about the centre of the unscaled rectangle
    SpriteFlag_Blend = 8,     // draw blended and alpha-tested
};

struct qnSprite
{
    qnTextureInterface *pTexture;
    qnFixed width, height;        // cut-out size in texels
    qnFixed sourceX, sourceY;     // top-left texel of the cut-out
    qnFixed scaleX, scaleY;       // drawn size = cut-out size * scale
    qnColour colour;
    int32_t srcBlend, destBlend;
    int32_t flags;
};

bool qnSpriteManager_Init(void);                     // creates the sprite pool
void qnSpriteManager_Shutdown(void);                 // destroys every sprite, then the pool
void qnSpriteManager_Render(void);                   // draws the queue, layer 10 first, and empties it
uint32_t qnSpriteManager_GetNumberOfSprites(void);   // sprites allocated
uint32_t qnSpriteManager_GetNumberOfQueued(void);    // entries waiting for this frame's draw
bool qnSpriteManager_GetQueued(uint32_t index, qnSprite **ppSprite, qnFixed *pX, qnFixed *pY, int32_t *pLayer); // one queue entry

qnSprite *qnSprite_Create(const char *pFileName);    // cut-out = the whole texture; null on failure
void qnSprite_Destroy(qnSprite *pSprite);
void qnSprite_SetSize(qnSprite *pSprite, qnFixed width, qnFixed height);
void qnSprite_SetSourcePosition(qnSprite *pSprite, qnFixed x, qnFixed y);
void qnSprite_SetScale(qnSprite *pSprite, qnFixed x, qnFixed y);
void qnSprite_SetColour(qnSprite *pSprite, qnColour colour);
void qnSprite_SetBlendFunc(qnSprite *pSprite, int32_t sourceFactor, int32_t destinationFactor);
void qnSprite_SetFlags(qnSprite *pSprite, int32_t flags);
int32_t qnSprite_GetFlags(const qnSprite *pSprite);
void qnSprite_SetDisplaySize(qnSprite *pSprite, qnFixed width, qnFixed height); // scale so the cut-out covers this size
bool qnSprite_Draw(qnSprite *pSprite, qnFixed x, qnFixed y, int32_t layer);    // queues; false when the queue is full
bool qnSprite_DrawTinted(qnSprite *pSprite, qnFixed x, qnFixed y, int32_t layer, qnColour tint,
                         qnFixed scale = qnFIXED_ONE); // the same, drawn in tint instead of its colour and scaled from (x, y) by this over its own scale
