// Worlds: the root entity of a level. Besides everything placed in the level
// (its children) a world owns the level's sky mesh, collision mesh and
// navigation map. One world exists at a time.
//
// The world's render operation runs first in a level's render traversal and
// centres the sky on the camera; the sky is drawn by the blended pass that
// follows the traversal (qnAlphaSortManager_Render), before its blended
// entities and behind everything else, so the sky never hides anything.
//
// A level is drawn with qnWorld_RenderTree: the render traversal, but the plain meshes that the
// world's children begin with (the level's own geometry, as the scene reader lays it out before
// its actors) are drawn first, those in view nearest first, so that the depth test turns away
// what lies behind them before it is textured; everything else follows in the tree's order. The
// picture is the one the tree's order draws: these meshes are the level's separate regions, which
// never lie over one another.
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
void qnWorld_RenderTree(qnWorld *pWorld);       // the level's render traversal, its leading meshes nearest first
void qnWorld_SetFrontToBack(bool bFrontToBack); // false: qnWorld_RenderTree draws in the tree's order (for comparing); true at start
void qnWorld_SetSkyMesh(qnWorld *pWorld, qnMesh *pSkyMesh);                          // takes ownership; an earlier sky is not destroyed
qnMesh *qnWorld_GetSkyMesh(const qnWorld *pWorld);
void qnWorld_SetCollisionMesh(qnWorld *pWorld, qnCollisionMesh *pCollisionMesh);     // likewise
qnCollisionMesh *qnWorld_GetCollisionMesh(const qnWorld *pWorld);
void qnWorld_SetNavigationMap(qnWorld *pWorld, qnNavigationMap *pNavigationMap);     // likewise
qnNavigationMap *qnWorld_GetNavigationMap(const qnWorld *pWorld);

// Inspection, for tests and tools.
uint32_t qnWorldManager_GetNumberOfWorlds(void);  // live worlds; 0 when not started
