// Worlds: the root entity of a level. Besides everything placed in the level
// (its children) a world owns the level's sky mesh, collision mesh and
// navigation map. One world exists at a time.
//
// The world's render operation runs first in a level's render traversal and
// centres the sky on the camera; the sky is drawn by the blended pass that
// follows the traversal (qnAlphaSortManager_Render), before its blended
// entities and behind everything else, so the sky never hides anything.
#pragma once

#include "qnengine/qnentity.h"

struct qnCollisionMesh;
struct qnMesh;
struct qnNavigationMap;

#define qnWORLD_MAX_WORLDS 1

struct qnWorld
{
    qnEntity entity;                  // class EntityClass_World
    qnMesh *pSkyMesh;                 // owned; not a child in the tree; null for none
    qnCollisionMesh *pCollisionMesh;  // owned; null for none
    qnNavigationMap *pNavigationMap;  // owned; null for none
};

bool qnWorldManager_Init(void);                 // creates the pool of one world
void qnWorldManager_Shutdown(void);             // destroys every world, then the pool; safe if never started
void qnWorldManager_DestroyAllWorlds(void);     // destroys every live world and makes the pool whole

qnWorld *qnWorld_Create(void);                  // a cleared world entity; null when the pool is full
void qnWorld_Destroy(qnWorld *pWorld);          // navigation map, collision mesh, sky, then the children, then the block
void qnWorld_Render(qnWorld *pWorld);           // the sky around the camera, as the blended pass's background; nothing without a sky
void qnWorld_SetSkyMesh(qnWorld *pWorld, qnMesh *pSkyMesh);                          // takes ownership; an earlier sky is not destroyed
qnMesh *qnWorld_GetSkyMesh(const qnWorld *pWorld);
void qnWorld_SetCollisionMesh(qnWorld *pWorld, qnCollisionMesh *pCollisionMesh);     // likewise
qnCollisionMesh *qnWorld_GetCollisionMesh(const qnWorld *pWorld);
void qnWorld_SetNavigationMap(qnWorld *pWorld, qnNavigationMap *pNavigationMap);     // likewise
qnNavigationMap *qnWorld_GetNavigationMap(const qnWorld *pWorld);

// Inspection, for tests and tools.
uint32_t qnWorldManager_GetNumberOfWorlds(void);  // live worlds; 0 when not started
