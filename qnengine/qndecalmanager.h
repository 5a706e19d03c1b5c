// Decals: entities that draw one textured, coloured quad in their own XY plane
// (the runners' ground shadows), always through the blended pass. A decal
// given a life counts it down in 33 ms steps as it is drawn, then fades one
// colour step per drawing and destroys itself in its own render once it is
// fully transparent; a decal of life 0 never fades.
#pragma once

#include "qnengine/qnentity.h"
#include "qnengine/qntypes.h"

struct qnTextureInterface;

#define qnDECAL_MAX_DECALS 128

enum qnDecalFlag : uint16_t
{
    DecalFlag_Billboard = 1  // face the camera
};

struct qnDecal
{
    qnEntity entity;               // class EntityClass_Decal
    qnTextureInterface *pTexture;  // owned
    qnFixed halfWidth, halfHeight; // 1.0 each after creation
    qnColour colour;               // of all four corners; opaque white after creation
    uint32_t srcBlend, destBlend;  // OpenGL blend factors
    int16_t life;                  // milliseconds before the fade; 0 permanent, negative fading
    uint16_t flags;                // qnDecalFlag bits
};

bool qnDecalManager_Init(void);                     // creates the pool of 128 decals
void qnDecalManager_Shutdown(void);                 // destroys every decal, then the pool
void qnDecalManager_DestroyAllDecals(void);         // destroys every live decal and resets the pool
uint32_t qnDecalManager_GetNumberOfDecals(void);    // decals alive

qnDecal *qnDecal_Create(const char *pTextureFileName);       // null when the pool is full or the texture fails
void qnDecal_Destroy(qnDecal *pDecal);                       // texture, entity, record
void qnDecal_SetSize(qnDecal *pDecal, qnFixed width, qnFixed height); // whole width and height
void qnDecal_SetColour(qnDecal *pDecal, qnColour colour);
void qnDecal_SetBlend(qnDecal *pDecal, uint32_t srcBlend, uint32_t destBlend);
void qnDecal_SetLife(qnDecal *pDecal, int16_t life);         // milliseconds; 0 permanent
void qnDecal_SetFlags(qnDecal *pDecal, uint16_t flags);
void qnDecal_Render(qnDecal *pDecal);                        // entity render: draws, then ages; may destroy the decal
