// The scene-graph node at the start of every mesh, skin, particle emitter,
// decal, spline, actor and world record: name, class, callbacks, local and
// modelling transforms, a bounding box with a view-frustum test, tree links,
// flags, and the update and render traversals.
//
// Traversals and destruction. A callback run by a traversal may destroy any
// entity, its own included (an actor collected in its own update, a decal
// that has faded out in its render), or detach one from its parent. The rule:
// an entity destroyed during a traversal is never touched again by it, and
// one detached is not visited from its old place (attached again where the
// traversal has yet to go, it is visited there). Each level of a running
// traversal keeps, on the stack, the entity it visits and the next child it
// will go to; qnEntity_Release and qnEntity_RemoveChild correct those records
// at once, so that a destroyed entity's subtree is abandoned and a departing
// next child is stepped over. An entity attached during a traversal may or may
// not be visited by it. Nothing is allocated.
#pragma once

#include "qnengine/qntypes.h"

struct qnEntity;

typedef void (*qnEntityOperation)(qnEntity *pEntity);

// Class ids of the engine's entity kinds.
enum EntityClass
{
    EntityClass_Mesh = 1,
    EntityClass_Skin = 2,
    EntityClass_ParticleEmitter = 3,
    EntityClass_Decal = 4,
    EntityClass_Spline = 5,
    EntityClass_Actor = 6,
    EntityClass_World = 7
};

// Flag bits; they only steer the entity's own rendering, never the descent to
// its children, and never the update traversal.
enum EntityFlag
{
    EntityFlag_AlphaSort = 1,  // drawn later by the blended pass
    EntityFlag_Cull = 2,       // not drawn when its box lies outside the view frustum
    EntityFlag_Hidden = 4      // not drawn
};

// One static record per kind.
struct qnEntityClass
{
    int32_t classId;
    qnEntityOperation pDestroy;  // frees the kind's resources, qnEntity_Release, returns the block; never null
    qnEntityOperation pUpdate;   // default update operation or null
    qnEntityOperation pRender;   // default render operation or null
};

struct qnEntity
{
    char name[qnNAME_LENGTH];           // first field: the entity's address is its name's
    const qnEntityClass *pEntityClass;  // never null
    qnEntityOperation pUpdateCallback;  // run by the update traversal, null for none
    qnEntityOperation pRenderCallback;  // run by the render traversal, null for none
    qnMatrix localTransformMatrix;      // relative to the parent
    qnMatrix modellingMatrix;           // entity space to world space
    qnBBox bbox;                        // in entity space, maximum then minimum
    qnFixed closestDistanceFromNearPlane; // left by the last visibility test
    qnEntity *pParent;
    qnEntity *pFirstChild;
    qnEntity *pLastChild;
    qnEntity *pPrevSibling;
    qnEntity *pNextSibling;
    uint32_t flags;                     // EntityFlag bits
};

void qnEntity_Init(qnEntity *pEntity, const qnEntityClass *pEntityClass);  // zeroes, sets class and callbacks, identity matrices
void qnEntity_Destroy(qnEntity *pEntity);                                  // the class's destroy operation
void qnEntity_Release(qnEntity *pEntity);                                  // destroys the children, then leaves the parent
void qnEntity_SetName(qnEntity *pEntity, const char *pName);               // at most 31 characters, always terminated
const char *qnEntity_GetName(const qnEntity *pEntity);
int32_t qnEntity_GetClassId(const qnEntity *pEntity);                      // the class's classId
void qnEntity_SetUpdateCallback(qnEntity *pEntity, qnEntityOperation pUpdate); // null for none; the class is unchanged
void qnEntity_SetRenderCallback(qnEntity *pEntity, qnEntityOperation pRender); // null for none; the class is unchanged
void qnEntity_Update(qnEntity *pEntity);                                   // the update callback, if any
void qnEntity_Render(qnEntity *pEntity);                                   // the render callback, if any
void qnEntity_SetLocalTransformMatrix(qnEntity *pEntity, const qnMatrix *pMatrix); // and the modelling matrices of the subtree
const qnMatrix *qnEntity_GetLocalTransformMatrix(const qnEntity *pEntity);
const qnMatrix *qnEntity_GetModellingMatrix(const qnEntity *pEntity);     // world transform
void qnEntity_UpdateModellingMatrix(qnEntity *pEntity);                    // modelling = local x parent's modelling, down the subtree
void qnEntity_SetBBox(qnEntity *pEntity, const qnBBox *pBBox);
const qnBBox *qnEntity_GetBBox(const qnEntity *pEntity);
qnFixed qnEntity_GetClosestDistanceFromNearPlane(const qnEntity *pEntity); // from the last visibility test
void qnEntity_SetFlags(qnEntity *pEntity, uint32_t flags);                 // the whole word
uint32_t qnEntity_GetFlags(const qnEntity *pEntity);
qnEntity *qnEntity_GetParent(const qnEntity *pEntity);
qnEntity *qnEntity_GetFirstChild(const qnEntity *pEntity);
qnEntity *qnEntity_GetNextSibling(const qnEntity *pEntity);
void qnEntity_AddChild(qnEntity *pEntity, qnEntity *pChildEntity);         // appends as last child, leaving any old parent
void qnEntity_RemoveChild(qnEntity *pEntity, qnEntity *pChildEntity);      // unlinks a child of this entity
void qnEntity_UpdateTree(qnEntity *pEntity);                               // update callbacks, pre-order, depth first
void qnEntity_RenderTree(qnEntity *pEntity);                               // render callbacks or the blended pass, pre-order
bool qnEntity_IsVisible(qnEntity *pEntity);                                // box against the view frustum; refreshes the near distance
void qnEntity_GetDistanceRange(const qnEntity *pEntity, const qnPlane *pPlane, qnFixed *pNearest,
                               qnFixed *pFarthest);                         // of its box's corners from a world-space plane
